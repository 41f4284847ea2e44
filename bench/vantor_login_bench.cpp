// vantor making 100 password logins (LOGIN, LOGOUT) from a script against
// the stand-in launcher and session process, next to the bare library
// making the same 100 logins (TwkLoginEx, TwkLogout) with the same stand-in
// (in its own process).  The two alternate; the median of the ratios is
// printed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "twk_err_jump.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_settings.h"

namespace {

constexpr int kLogins = 100;
constexpr int kRounds = 5;

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

pid_t startStandIn(const std::string &dir, int connections, int *port) {
  std::string portFile = dir + "/port";
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    std::string n = std::to_string(connections);
    if (freopen("/dev/null", "w", stdout) == nullptr) {
      _exit(126);
    }
    execl(STAND_IN_PATH, STAND_IN_PATH, "--port-file", portFile.c_str(), "--flags", "0x230",
          "--connections", n.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 60000 && access(portFile.c_str(), R_OK) != 0; ++i) {
    usleep(1000);
  }
  FILE *f = std::fopen(portFile.c_str(), "r");
  if (f == nullptr || std::fscanf(f, "%d", port) != 1) {
    return -1;
  }
  std::fclose(f);
  return pid;
}

bool runVantor(const std::string &dir) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || freopen("/dev/null", "r", stdin) == nullptr ||
        freopen("/dev/null", "w", stdout) == nullptr) {
      _exit(126);
    }
    setenv("HOME", dir.c_str(), 1);
    execl(VANTOR_PATH, VANTOR_PATH, "-q", "-i", "-S", "logins.vtr", static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runLibrary(const std::string &service) {
  char errorText[1024];
  if (!TwkSetNetEx_("tarnwell", nullptr, nullptr, service.c_str(), 0, errorText,
                    sizeof errorText)) {
    return false;
  }
  TwkSetCacheName_("VantorR");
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
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 1);
  char tmpl[] = "/tmp/vantor_login_bench_XXXXXX";
  if (mkdtemp(tmpl) == nullptr || TwkInit() != 1) {
    return 1;
  }
  std::string dir = tmpl;
  int port = 0;
  pid_t peer = startStandIn(dir, 2 * kRounds * kLogins, &port);
  if (peer < 0) {
    std::fprintf(stderr, "the stand-in did not start\n");
    return 1;
  }
  std::string service = "!@127.0.0.1#nexil:" + std::to_string(port) + "!vellnetobject";
  {
    std::string script =
        "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\n"
        "SET VELLNETID: " +
        service + "\n";
    for (int i = 0; i < kLogins; ++i) {
      script += "LOGIN\nLOGOUT\n";
    }
    FILE *f = std::fopen((dir + "/logins.vtr").c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  std::vector<double> ratios;
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    auto start = std::chrono::steady_clock::now();
    ok = runVantor(dir);
    double tool = seconds(start);
    start = std::chrono::steady_clock::now();
    ok = ok && runLibrary(service);
    double base = seconds(start);
    std::printf("round %d: vantor %.3f s, library %.3f s\n", round, tool, base);
    ratios.push_back(tool / base);
  }
  int status = 0;
  waitpid(peer, &status, 0);
  std::string cleanup = "rm -rf '" + dir + "'";
  (void)!std::system(cleanup.c_str());
  if (!ok) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("median ratio vantor / library: %.2f\n", ratios[ratios.size() / 2]);
  return 0;
}
