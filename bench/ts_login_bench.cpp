// Login latency of the thread-safe library next to the classic library's,
// in the same run: each round logs in and out ten times with TwkTsLogin /
// TwkTsLogout and ten times with TwkLogin / TwkLogout, each against a
// stand-in launcher and session process of its own (tw_stand_in, each in a
// process of its own, keeping TLS after the login).  The side that runs
// first alternates; the median of the per-round time ratios thread-safe /
// classic is printed.
//
//   ts_login_bench [rounds]       (not run by the test suite)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "bench_programs.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_settings.h"
#include "twk_ts.h"

namespace {

const char *kUser = "DataCurator";
const char *kPassword = "swordfish";
constexpr int kLoginsPerRound = 10;

[[noreturn]] void die(const char *what) {
  fprintf(stderr, "ts_login_bench: %s\n", what);
  exit(1);
}

// Starts tw_stand_in for the given client kind ("ts" for the thread-safe
// library's quiet logins; tw_stand_in takes no other --client, and the
// classic library's logins are its default); answers its launcher's port.
uint16_t startStandIn(const char *client, pid_t *child) {
  std::vector<std::string> args = {"--user",        kUser,     "--password", kPassword,
                                   "--connections", "1000000", "--keep-tls", "1"};
  if (std::string(client) == "ts") {
    args.push_back("--client");
    args.push_back("ts");
  }
  const uint16_t port = BenchStartLauncherStandIn(TW_BENCH_STAND_IN, args, child);
  if (port == 0) die("the stand-in did not start");
  return port;
}

std::string serviceFor(uint16_t launcherPort) {
  return "!@127.0.0.1#nexil:" + std::to_string(launcherPort) + "!vellnetobject";
}

double classicRound() {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLoginsPerRound; i++) {
    if (!TwkLogin(kUser, kPassword)) die("TwkLogin");
    TwkLogout();
  }
  return BenchSecondsSince(start);
}

double threadSafeRound(const std::string &service) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLoginsPerRound; i++) {
    TwkErrorSType err;
    memset(&err, 0, sizeof err);
    TwkSession *s = TwkTsLogin(nullptr, nullptr, nullptr, nullptr, service.c_str(), kUser,
                               kPassword, TWK_LOGIN_QUIET, 0xffffffffu, nullptr, &err);
    if (s == nullptr) die(err.message);
    if (!TwkTsLogout(s, &err)) die(err.message);
  }
  return BenchSecondsSince(start);
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 9;
  signal(SIGPIPE, SIG_IGN);
  pid_t classicChild = 0;
  pid_t tsChild = 0;
  const uint16_t classicPort = startStandIn("classic", &classicChild);
  const uint16_t tsPort = startStandIn("ts", &tsChild);
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 0);
  if (!TwkInit()) die("TwkInit");
  TwkSetLogger(nullptr);
  char text[1024];
  if (!TwkSetNetEx_(nullptr, nullptr, nullptr, serviceFor(classicPort).c_str(), 0, text,
                    sizeof text)) {
    die(text);
  }
  const std::string tsService = serviceFor(tsPort);

  std::vector<double> ts;
  std::vector<double> classic;
  std::vector<double> ratios;
  for (int r = 0; r < rounds; r++) {
    double t;
    double c;
    if (r % 2 == 0) {
      t = threadSafeRound(tsService);
      c = classicRound();
    } else {
      c = classicRound();
      t = threadSafeRound(tsService);
    }
    ts.push_back(t);
    classic.push_back(c);
    ratios.push_back(t / c);
  }
  printf(
      "login and logout: thread-safe %.1f us, classic %.1f us (medians); median time ratio "
      "thread-safe/classic %.3f\n",
      BenchMedian(ts) * 1e6 / kLoginsPerRound, BenchMedian(classic) * 1e6 / kLoginsPerRound,
      BenchMedian(ratios));
  kill(classicChild, SIGTERM);
  kill(tsChild, SIGTERM);
  waitpid(classicChild, nullptr, 0);
  waitpid(tsChild, nullptr, 0);
  return 0;
}
