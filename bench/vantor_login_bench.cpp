// vantor making 100 password logins (LOGIN, LOGOUT) from a script against
// the stand-in launcher and session process, next to the bare library
// making the same 100 logins (TwkLoginEx, TwkLogout) with the same stand-in
// (in its own process).  The two alternate; the median of the ratios is
// printed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "bench_vantor.h"
#include "twk_err_jump.h"
#include "twk_login.h"

namespace {

constexpr int kLogins = 100;
constexpr int kRounds = 5;

bool runLibrary(const std::string &service) {
  if (!BenchLibrarySetNet(service)) return false;
  for (int i = 0; i < kLogins; ++i) {
    if (!TwkLoginEx("DataCurator", "swordfish", 0x30, -1)) {
      return false;
    }
    TwkLogout();
  }
  return !TwkErr(nullptr);
}

}  // namespace

int main() {
  BenchVantorRig rig(VANTOR_PATH, STAND_IN_PATH, TW_BENCH_LIB_DIR);
  if (!rig.begin("vantor_login_bench")) return 1;
  if (!rig.startStandIn(
          {"--flags", "0x230", "--connections", std::to_string(2 * kRounds * kLogins)})) {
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
    ok = rig.compare(
        round, "", "logins.vtr", [&] { return runLibrary(service); }, &ratios);
  }
  if (rig.finish(ok) != 0) return 1;
  std::printf("median ratio vantor / library: %.2f\n", BenchMedian(ratios));
  return 0;
}
