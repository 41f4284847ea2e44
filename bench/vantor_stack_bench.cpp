// STACK of a 200-frame stack with 10 temporaries a frame, shown into an
// OUTPUT file by vantor, against the same sends and fetches made from C
// through the library's exports (the frame contents, the names and their
// bytes, the frame descriptions and step points), written to a file the
// same way; both with the stand-in session process in its own process.
// Start-up and login are counted on neither side (the rig's compareWork).
// The two sides alternate; the median of the ratios is printed.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "bench_vantor.h"
#include "twk_err_jump.h"
#include "twk_login.h"
#include "twk_messages.h"
#include "twk_object.h"

namespace {

constexpr int kRounds = 15;
constexpr OopType kScheduler = 116481;

OopType smallInt(int64_t v) {
  return static_cast<OopType>(v) * 8 + 2;
}

OopType send(OopType receiver, const char *selector, std::vector<OopType> args) {
  return TwkPerformNoDebug_(receiver, selector, args.empty() ? nullptr : args.data(),
                            static_cast<int32_t>(args.size()), 0, 0);
}

std::vector<OopType> elements(OopType array, int64_t most) {
  int64_t size = std::min(TwkFetchVaryingSize_(array), most);
  std::vector<OopType> out(static_cast<size_t>(std::max<int64_t>(0, size)));
  if (!out.empty()) TwkFetchVaryingOops(array, 1, out.data(), static_cast<int32_t>(out.size()));
  return out;
}

std::string text(OopType string) {
  std::string out(static_cast<size_t>(std::max<int64_t>(0, TwkFetchSize_(string))), '\0');
  if (!out.empty()) {
    int64_t got = TwkFetchBytes_(string, 1, reinterpret_cast<uint8_t *>(out.data()),
                                 static_cast<int64_t>(out.size()));
    out.resize(static_cast<size_t>(std::max<int64_t>(0, got)));
  }
  return out;
}

std::string valueText(OopType v) {
  if ((v & 7) == 2) return std::to_string(static_cast<int64_t>(v) >> 3);
  if (v == 0x14) return "nil";
  char buf[64];
  std::snprintf(buf, sizeof buf, "anObject, oop = %" PRIu64, static_cast<uint64_t>(v));
  return buf;
}

// The work of THREADS, THREAD 0 and STACK, from C.
bool stackFromC(const std::string &service, const std::string &path) {
  if (!BenchLibraryLogin(service)) return false;
  FILE *out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  std::vector<OopType> release;
  OopType list = send(kScheduler, "vantorAllProcesses", {});
  std::vector<OopType> processes = elements(list, 1000);
  release.push_back(list);
  bool ok = !processes.empty();
  const OopType p = ok ? processes[0] : 0x14;
  for (int level = 1; ok; ++level) {
    OopType contents = send(p, "_frameContentsAt:", {smallInt(level)});
    if (contents == 0x14) break;
    OopType descr = send(p, "_vantorDescrForFrame:padTo:", {smallInt(level), smallInt(0)});
    std::vector<OopType> parts = elements(descr, 2);
    std::string line = std::to_string(level) + " " + text(parts.at(1)) + " ";
    OopType step = send(p, "_stepPointStringAt:", {smallInt(level)});
    line += text(step);
    std::fprintf(out, "%s\n", line.c_str());
    std::vector<OopType> head = elements(contents, 10);
    int64_t size = TwkFetchVaryingSize_(contents);
    std::vector<OopType> names = elements(head.at(8), size - 10);
    std::vector<OopType> all(10 + names.size());
    TwkFetchVaryingOops(contents, 1, all.data(), static_cast<int32_t>(all.size()));
    std::fprintf(out, "    receiver %s\n", valueText(head.at(9)).c_str());
    for (size_t i = 0; i < names.size(); ++i) {
      std::fprintf(out, "    %s %s\n", text(names[i]).c_str(), valueText(all[10 + i]).c_str());
    }
    release.insert(release.end(), {contents, descr, step, head.at(8)});
    if (release.size() >= 100) {
      TwkReleaseOops(release.data(), static_cast<int32_t>(release.size()));
      release.clear();
    }
    ok = !TwkErr(nullptr);
  }
  if (!release.empty()) TwkReleaseOops(release.data(), static_cast<int32_t>(release.size()));
  std::fclose(out);
  TwkLogout();
  return ok && !TwkErr(nullptr);
}

}  // namespace

int main() {
  BenchVantorRig rig(VANTOR_PATH, STAND_IN_PATH, TW_BENCH_LIB_DIR);
  if (!rig.begin("vantor_stack_bench")) return 1;
  if (!rig.startStandIn({"--flags", "0x230", "--connections", std::to_string(4 * kRounds),
                         "--processes", "1", "--frames", "200", "--temps", "10"},
                        "/dev/null")) {
    return 1;
  }
  const std::string service = rig.service();
  bool ok = rig.writeFile("stack.vtr", rig.loginLines() +
                                           "THREADS\nTHREAD 0\nOUTPUT PUSH stack.out ONLY\nSTACK\n"
                                           "OUTPUT POP\nEXIT 0\n");
  std::vector<double> ratios;
  for (int round = 0; round < kRounds && ok; ++round) {
    ok = rig.compareWork(
        round, "STACK of 200 frames, ", "stack.vtr",
        [&] { return stackFromC(service, rig.dir() + "/c.out"); }, &ratios);
  }
  if (rig.finish(ok) != 0) return 1;
  std::printf("median ratio vantor / library, STACK of 200 frames: %.2f\n", BenchMedian(ratios));
  return 0;
}
