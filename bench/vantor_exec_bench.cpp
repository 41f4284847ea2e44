// vantor's execution commands against the same work done from C through the
// library, both with the stand-in session process (in its own process):
// - RUN of a 10 MB block read from an INPUT file, against building the same
//   String with TwkNewOop and TwkAppendBytes (pieces of 64,997 bytes) and
//   executing it;
// - 1,000 RUN commands whose results are objects (each execution gives up
//   the previous source and result, 100 references a release request),
//   against the same executions and releases from C.
// Start-up and login are counted on neither side (the rig's compareWork).
// The two sides alternate; the median of the ratios is printed for each.
#include <algorithm>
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

namespace {

constexpr int kRounds = 15;
constexpr size_t kBigBlock = 10 * 1024 * 1024;
constexpr size_t kPiece = 64997;
constexpr int kObjectRuns = 1000;
constexpr OopType kString = 74753;

OopType stringOf(const std::string &text) {
  OopType s = TwkNewOop(kString);
  for (size_t at = 0; at < text.size(); at += kPiece) {
    size_t n = std::min(kPiece, text.size() - at);
    TwkAppendBytes(s, static_cast<int64_t>(n), reinterpret_cast<const uint8_t *>(text.data() + at));
  }
  return s;
}

bool bigBlockFromC(const std::string &service, const std::string &block) {
  if (!BenchLibraryLogin(service)) return false;
  OopType source = stringOf(block);
  OopType result = TwkExecuteDbg_(source, OOP_NIL, 1, 0);
  TwkReleaseOops(&source, 1);
  TwkLogout();
  return result == 7 * 8 + 2 && !TwkErr(nullptr);
}

bool objectRunsFromC(const std::string &service) {
  if (!BenchLibraryLogin(service)) return false;
  std::vector<OopType> pending;
  OopType lastText = OOP_NIL;
  OopType lastResult = OOP_NIL;
  bool ok = true;
  for (int i = 0; i < kObjectRuns && ok; ++i) {
    // As vantor does: the previous source and result are given up before
    // the next execution.
    for (OopType old : {lastText, lastResult}) {
      if (old != OOP_NIL) pending.push_back(old);
    }
    if (!pending.empty()) {
      TwkReleaseOops(pending.data(), static_cast<int32_t>(pending.size()));
      pending.clear();
    }
    lastText = stringOf("object\n");
    lastResult = TwkExecuteDbg_(lastText, OOP_NIL, 1, 0);
    ok = (lastResult & 1) != 0 && lastResult != OOP_ILLEGAL;
  }
  TwkLogout();
  return ok && !TwkErr(nullptr);
}

}  // namespace

int main() {
  BenchVantorRig rig(VANTOR_PATH, STAND_IN_PATH, TW_BENCH_LIB_DIR);
  if (!rig.begin("vantor_exec_bench")) return 1;
  if (!rig.startStandIn({"--flags", "0x230", "--connections", std::to_string(8 * kRounds)},
                        "/dev/null")) {
    return 1;
  }
  const std::string service = rig.service();
  // The block: blank lines of 100 bytes up to 10 MB, then the expression.
  std::string block;
  while (block.size() + 101 < kBigBlock) block += std::string(100, ' ') + "\n";
  block += "3 + 4\n";
  std::string objects;
  for (int i = 0; i < kObjectRuns; ++i) objects += "RUN\nobject\n%\n";
  bool ok = rig.writeFile("block.vtr", "RUN\n" + block + "%\n") &&
            rig.writeFile("big.vtr", rig.loginLines() + "INPUT block.vtr\nEXIT 0\n") &&
            rig.writeFile("objects.vtr", rig.loginLines() + objects + "EXIT 0\n");
  std::vector<double> bigRatios, objectRatios;
  for (int round = 0; round < kRounds && ok; ++round) {
    ok = rig.compareWork(
             round, "10 MB block, ", "big.vtr", [&] { return bigBlockFromC(service, block); },
             &bigRatios) &&
         rig.compareWork(
             round, "1,000 object results, ", "objects.vtr",
             [&] { return objectRunsFromC(service); }, &objectRatios);
  }
  if (rig.finish(ok) != 0) return 1;
  std::printf("median ratio vantor / library, 10 MB block: %.2f\n", BenchMedian(bigRatios));
  std::printf("median ratio vantor / library, object results: %.2f\n", BenchMedian(objectRatios));
  return 0;
}
