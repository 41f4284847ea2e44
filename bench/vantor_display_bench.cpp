// vantor showing objects into an OUTPUT file (OBJ1 of a 10,000-element
// Array, OBJECT of a 10 MB String) against the stand-in session process,
// next to a C program fetching the same elements and bytes through the
// library's exports from the same stand-in (in its own process).  The two
// alternate; the median of the ratios is printed, and the requests each
// side makes per element, counted by the stand-in.  Both sides read the
// String's text in chunks of 16,384 bytes through TwkFetchUtf8Bytes_, as the
// tool does.  Start-up and login are counted on neither side in the ratios
// (the rig's compareWork); the request counts are of whole sessions.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "bench_vantor.h"
#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_login.h"
#include "twk_object.h"
#include "twk_symbols.h"

namespace {

constexpr int kElements = 10000;
constexpr int64_t kStringSize = 10 * 1024 * 1024;
constexpr int kRounds = 15;

// The requests the stand-in served, from the report it wrote to its
// standard error when it ended.
long requestsOf(const std::string &errorOutput) {
  FILE *f = std::fopen(errorOutput.c_str(), "r");
  long n = -1;
  char line[4096];
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
    std::sscanf(line, "requests: %ld", &n);
  }
  if (f != nullptr) std::fclose(f);
  return n;
}

bool runLibrary(const std::string &service, bool array, bool string) {
  if (!BenchLibraryLogin(service)) return false;
  bool ok = true;
  if (array) {
    OopType a = TwkExecuteStr("big10k", 0x14);
    for (int j = 1; j <= kElements && ok; ++j) {
      ok = TwkFetchOop(a, j) == (static_cast<OopType>(j) << 3 | 2);
    }
  }
  if (string) {
    OopType s = TwkExecuteStr("bigString", 0x14);
    std::vector<uint8_t> chunk(16384);
    int64_t total = 0;
    OopType copy = OOP_NIL;
    for (int64_t n = 1; n > 0; total += n) {
      n = TwkFetchUtf8Bytes_(s, total + 1, chunk.data(), static_cast<int64_t>(chunk.size()), &copy,
                             3);
    }
    ok = ok && total == kStringSize;
  }
  TwkLogout();
  return ok && !TwkErr(nullptr);
}

std::string showScript(const BenchVantorRig &rig, const std::string &body) {
  return rig.loginLines() + "OUTPUT PUSH shown.txt ONLY\n" + body + "OUTPUT POP\nEXIT 0\n";
}

}  // namespace

int main() {
  BenchVantorRig rig(VANTOR_PATH, STAND_IN_PATH, TW_BENCH_LIB_DIR);
  if (!rig.begin("vantor_display_bench")) return 1;
  const std::string errorOutput = rig.dir() + "/stand_in.err";
  bool ok = true;
  // Requests per element: one counted session of each side, the Array only.
  long counts[2] = {-1, -1};
  for (int side = 0; side < 2 && ok; ++side) {
    ok = rig.startStandIn({"--flags", "0x230", "--connections", "1", "--big-objects", "1"},
                          errorOutput.c_str()) &&
         rig.writeFile("count.vtr", showScript(rig, "OBJ1 big10k\n")) &&
         (side == 0 ? rig.runVantor("count.vtr") : runLibrary(rig.service(), true, false));
    rig.endStandIn(ok);
    counts[side] = requestsOf(errorOutput);
  }
  ok = ok && rig.startStandIn({"--flags", "0x230", "--connections", std::to_string(4 * kRounds),
                               "--big-objects", "1"},
                              errorOutput.c_str());
  if (!ok) {
    std::fprintf(stderr, "the stand-in did not start or a counted run failed\n");
    return 1;
  }
  const std::string service = rig.service();
  ok = rig.writeFile("show.vtr", showScript(rig, "OBJ1 big10k\nOBJECT bigString\n"));
  std::vector<double> ratios;
  for (int round = 0; round < kRounds && ok; ++round) {
    ok = rig.compareWork(
        round, "", "show.vtr", [&] { return runLibrary(service, true, true); }, &ratios);
  }
  if (rig.finish(ok) != 0) return 1;
  std::printf("requests per element of OBJ1 big10k: vantor %.3f, library %.3f (whole sessions)\n",
              counts[0] / double(kElements), counts[1] / double(kElements));
  std::printf("median ratio vantor / library: %.2f\n", BenchMedian(ratios));
  return 0;
}
