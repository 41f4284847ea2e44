// vantor running 10,000 one-line RUN commands from a script against the
// stand-in session process, next to a C program making the same 10,000
// executions through the library with the same stand-in (in its own
// process): each a String of the block, its text appended, the execution
// and the release of the previous String, as vantor sends them.  The two alternate; the median of
// the ratios is printed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "bench_programs.h"
#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_object.h"
#include "twk_settings.h"

namespace {

constexpr int kRuns = 10000;
constexpr int kRounds = 5;

bool runLibrary(const std::string &service) {
  char errorText[1024];
  if (!TwkSetNetEx_("tarnwell", nullptr, nullptr, service.c_str(), 0, errorText,
                    sizeof errorText)) {
    return false;
  }
  TwkSetCacheName_("VantorR");
  if (!TwkLoginEx("DataCurator", "swordfish", 0x30, -1)) {
    return false;
  }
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
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 1);
  char tmpl[] = "/tmp/vantor_run_bench_XXXXXX";
  if (mkdtemp(tmpl) == nullptr || TwkInit() != 1) {
    return 1;
  }
  std::string dir = tmpl;
  int port = 0;
  pid_t peer = BenchStartStandIn(STAND_IN_PATH, dir,
                                 {"--flags", "0x230", "--connections", std::to_string(2 * kRounds)},
                                 false, &port);
  if (peer < 0) {
    std::fprintf(stderr, "the stand-in did not start\n");
    return 1;
  }
  std::string service = "!@127.0.0.1#nexil:" + std::to_string(port) + "!vellnetobject";
  {
    std::string script =
        "SET TARNWELL: tarnwell USERNAME: DataCurator PASSWORD: swordfish\n"
        "SET VELLNETID: " +
        service + "\nLOGIN\n";
    for (int i = 0; i < kRuns; ++i) {
      script += "RUN\n3 + 4\n%\n";
    }
    FILE *f = std::fopen((dir + "/runs.vtr").c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  std::vector<double> ratios;
  bool ok = true;
  for (int round = 0; round < kRounds && ok; ++round) {
    auto start = std::chrono::steady_clock::now();
    ok = BenchRunVantor(VANTOR_PATH, dir, "runs.vtr");
    double tool = BenchSecondsSince(start);
    start = std::chrono::steady_clock::now();
    ok = ok && runLibrary(service);
    double base = BenchSecondsSince(start);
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
  std::printf("median ratio vantor / library: %.2f\n", BenchMedian(ratios));
  return 0;
}
