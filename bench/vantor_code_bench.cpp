// vantor's code commands against the stand-in's code model, each next to a
// C program doing the same work through the library with the same stand-in
// (in its own process):
//   - FILEOUT CLASS: of a class of 5,000 methods to a file, against the
//     file-out String fetched through the exports in the pieces vantor
//     asks for and written with fwrite;
//   - 20 LISTs of a 100 KB method, against 20 single fetches of its source.
// Start-up and login are counted on neither side: vantor starts a process
// and loads the library before it logs in, which the library's side does
// not do, and the commands' work is too small to drown that.  So each
// round also times vantor over the login lines alone and the library's
// login alone, and compares what the commands add to each.  The two sides
// alternate; the median of the ratios is printed for each.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "bench_measure.h"
#include "bench_vantor.h"
#include "twk_err_jump.h"
#include "twk_login.h"
#include "twk_messages.h"
#include "twk_object.h"
#include "twk_symbols.h"

namespace {

constexpr int kRounds = 15;
constexpr int kLists = 20;
// The pieces vantor asks for when it prints a String.
constexpr int64_t kFetch = 256 * 1024;
constexpr uint64_t kNil = 0x14;
constexpr uint64_t kFalse = 0x0C;

OopType send(OopType receiver, const char *selector, std::vector<OopType> args) {
  return TwkPerformNoDebug_(receiver, selector, args.data(), static_cast<int32_t>(args.size()), 1,
                            0);
}

// The class named Big, as the tool finds it.
OopType bigClass() {
  OopType name = TwkNewString("Big");
  OopType assoc = TwkResolveSymbolToAssoc(name, kNil);
  return TwkFetchOop(assoc, 2);
}

bool fileOutWithLibrary(const std::string &service, const std::string &path) {
  if (!BenchLibraryLogin(service)) return false;
  OopType header = TwkNewString("fileformat 8bit\nset sourcestringclass String\n\n");
  OopType text = send(bigClass(), "_vantorFileoutClass:asUtf8:env:", {header, kFalse, 2});
  FILE *f = std::fopen(path.c_str(), "wb");
  std::vector<uint8_t> buffer(kFetch);
  int64_t pos = 1;
  while (f != nullptr) {
    int64_t n = TwkFetchBytes_(text, pos, buffer.data(), kFetch);
    if (n > 0) std::fwrite(buffer.data(), 1, size_t(n), f);
    if (n < kFetch) break;
    pos += n;
  }
  if (f != nullptr) std::fclose(f);
  TwkLogout();
  return f != nullptr && !TwkErr(nullptr);
}

bool listWithLibrary(const std::string &service) {
  if (!BenchLibraryLogin(service)) return false;
  OopType cls = bigClass();
  std::vector<uint8_t> buffer(200000);
  for (int i = 0; i < kLists; ++i) {
    OopType sel = TwkNewString("huge");
    OopType method = send(cls, "_vantorMethodAt:env:", {sel, 2});
    OopType source = send(method, "_sourceStringWithFileName", {});
    if (TwkFetchBytes_(source, 1, buffer.data(), int64_t(buffer.size())) < 100000) return false;
  }
  TwkLogout();
  return !TwkErr(nullptr);
}

}  // namespace

int main() {
  BenchVantorRig rig(VANTOR_PATH, STAND_IN_PATH, TW_BENCH_LIB_DIR);
  if (!rig.begin("vantor_code_bench")) return 1;
  if (!rig.startStandIn({"--flags", "0x230", "--connections", std::to_string(8 * kRounds), "--code",
                         "big=5000,huge=100000"},
                        "/dev/null")) {
    return 1;
  }
  const std::string service = rig.service();
  std::string lists = rig.loginLines() + "LOOKUP Big >> m0\n";
  for (int i = 0; i < kLists; ++i) lists += "LIST huge\n";
  bool ok = rig.writeFile("fileout.vtr", rig.loginLines() +
                                             "LOOKUP Big >> m0\nFILEOUT CLASS: Big TOFILE: "
                                             "tool.gs FORMAT: 8BIT\n") &&
            rig.writeFile("list.vtr", lists);

  std::vector<double> fileOutRatios, listRatios;
  for (int round = 0; round < kRounds && ok; ++round) {
    ok =
        rig.compareWork(
            round, "FILEOUT ", "fileout.vtr",
            [&] { return fileOutWithLibrary(service, rig.dir() + "/lib.gs"); }, &fileOutRatios) &&
        rig.compareWork(
            round, "LIST ", "list.vtr", [&] { return listWithLibrary(service); }, &listRatios);
  }
  if (rig.finish(ok) != 0) return 1;
  std::printf("median ratio FILEOUT vantor / library: %.2f\n", BenchMedian(fileOutRatios));
  std::printf("median ratio LIST vantor / library: %.2f\n", BenchMedian(listRatios));
  return 0;
}
