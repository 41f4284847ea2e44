// vantor running 10,000 one-line RUN commands from a script against the
// stand-in session process, next to a C program making the same 10,000
// executions through the library with the same stand-in (in its own
// process): each a String of the block, its text appended, the execution
// and the release of the previous String, as vantor sends them.  Start-up
// and login are counted on neither side (the rig's compareWork).  The two
// alternate; the median of the ratios is printed.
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

constexpr int kRuns = 10000;
constexpr int kRounds = 15;

bool runLibrary(const std::string &service) {
  if (!BenchLibraryLogin(service)) return false;
  // The requests vantor makes for each RUN: a String of the block, its
  // text appended, the execution, and the previous String given up.
  bool ok = true;
  OopType previous = OOP_NIL;
  static const char kBlock[] = "3 + 4\n";
  for (int i = 0; i < kRuns; ++i) {
    if (previous != OOP_NIL) {
      TwkReleaseOops(&previous, 1);
    }
    OopType source = TwkNewOop(74753);
    TwkAppendBytes(source, sizeof kBlock - 1, reinterpret_cast<const uint8_t *>(kBlock));
    previous = source;
    if (TwkExecuteDbg_(source, 0x14, 1, 0) != 7 * 8 + 2) {
      ok = false;
      break;
    }
  }
  TwkLogout();
  return ok && !TwkErr(nullptr);
}

}  // namespace

int main() {
  BenchVantorRig rig(VANTOR_PATH, STAND_IN_PATH, TW_BENCH_LIB_DIR);
  if (!rig.begin("vantor_run_bench")) return 1;
  if (!rig.startStandIn({"--flags", "0x230", "--connections", std::to_string(4 * kRounds)},
                         "/dev/null")) {
    return 1;
  }
  const std::string service = rig.service();
  std::string script = rig.loginLines();
  for (int i = 0; i < kRuns; ++i) {
    script += "RUN\n3 + 4\n%\n";
  }
  bool ok = rig.writeFile("runs.vtr", script);
  std::vector<double> ratios;
  for (int round = 0; round < kRounds && ok; ++round) {
    ok = rig.compareWork(
        round, "", "runs.vtr", [&] { return runLibrary(service); }, &ratios);
  }
  if (rig.finish(ok) != 0) return 1;
  std::printf("median ratio vantor / library: %.2f\n", BenchMedian(ratios));
  return 0;
}
