// vantor making 100 password logins (LOGIN, LOGOUT) from a script against
// the stand-in session process, next to a C program making the same 100
// logins (TwkLoginEx, TwkLogout) through the library with the same stand-in
// (in its own process).  Logins are what is measured, and start-up is part
// of what a login from a script costs: so the C program too is started as a
// process of its own for each run (bench_login_program), loading the
// library and calling TwkInit as vantor does.  The two alternate; the
// median of the ratios is printed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "bench_measure.h"
#include "bench_programs.h"
#include "bench_vantor.h"

namespace {

constexpr int kLogins = 100;
constexpr int kRounds = 15;

}  // namespace

int main() {
  BenchVantorRig rig(VANTOR_PATH, STAND_IN_PATH, TW_BENCH_LIB_DIR);
  if (!rig.begin("vantor_login_bench")) return 1;
  if (!rig.startStandIn({"--flags", "0x230", "--connections", std::to_string(2 * kRounds * kLogins)},
                        "/dev/null")) {
    return 1;
  }
  const std::string service = rig.service();
  std::string script = rig.netLines();
  for (int i = 0; i < kLogins; ++i) {
    script += "LOGIN\nLOGOUT\n";
  }
  bool ok = rig.writeFile("logins.vtr", script);
  std::vector<double> ratios;
  for (int round = 0; round < kRounds && ok; ++round) {
    double tool = 0, base = 0;
    ok = BenchTimeBoth(
        round, [&] { return rig.runVantor("logins.vtr"); },
        [&] {
          return BenchRunProgram(LOGIN_PROGRAM_PATH, rig.dir(),
                                 {service, std::to_string(kLogins)});
        },
        &tool, &base);
    std::printf("round %d: vantor %.3f s, C program %.3f s\n", round, tool, base);
    ratios.push_back(tool / base);
  }
  if (rig.finish(ok) != 0) return 1;
  std::printf("median ratio vantor / C program: %.2f\n", BenchMedian(ratios));
  return 0;
}
