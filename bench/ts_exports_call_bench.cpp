// The thread-safe library through its exports, as an application calls
// them: N threads, each logged in (TwkTsLogin) to a bench_stand_in of its
// own (launcher and session process, pinned to the thread's peer CPU, that
// record nothing), make small calls (TwkTsPerform of a Symbol, one OOP
// back).  Next to them, in the same run: N threads writing the very same
// request bytes on the library's own session sockets (the same peers, the
// same socket buffers), and one thread doing one thread's share through the
// library (N x one thread's work in one thread's time: 1.00).  Sides
// alternated; every reply checked.
//
//   ts_exports_call_bench [runs]   (default 7; not run by the test suite)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bench_loopback.h"
#include "bench_measure.h"
#include "bench_placement.h"
#include "bench_programs.h"
#include "peer_writer.h"
#include "twk_login.h"
#include "twk_ts.h"

namespace {

const char *kUser = "DataCurator";
const char *kPassword = "swordfish";
constexpr uint64_t kReceiver = 0x4401;
constexpr uint64_t kSelector = 0x7701;
constexpr uint64_t kAnswer = 0x3a01;  // what bench_stand_in answers
constexpr int kCalls = 5000;          // per thread and run

std::atomic<int> gFailures{0};

[[noreturn]] void die(const char *what) {
  fprintf(stderr, "ts_exports_call_bench: %s\n", what);
  exit(1);
}

std::vector<uint8_t> requestBytes() {
  peer::PeerWriter w;
  w.command(1, 112);
  w.oop(kReceiver);
  w.oop(kSelector);
  w.emptyArray();
  w.int32(0);
  w.uint32(0);
  return w.take();
}

std::vector<uint8_t> replyBytes() {
  peer::PeerWriter w;
  w.oop(kAnswer);
  return w.take();
}

double libraryRun(const std::vector<TwkSession *> &sessions) {
  return BenchTimedThreads(static_cast<int>(sessions.size()), [&](int i) {
    for (int k = 0; k < kCalls; k++) {
      TwkErrorSType err;
      memset(&err, 0, sizeof err);
      if (TwkTsPerform(sessions[i], kReceiver, kSelector, nullptr, nullptr, 0, 0, 0, &err) !=
          kAnswer) {
        gFailures++;
        return;
      }
    }
  });
}

double rawRun(const std::vector<int> &fds, const std::vector<uint8_t> &request,
              const std::vector<uint8_t> &expected) {
  return BenchTimedThreads(static_cast<int>(fds.size()), [&](int i) {
    std::vector<uint8_t> reply(expected.size());
    for (int k = 0; k < kCalls; k++) {
      if (!BenchWriteAll(fds[i], request.data(), request.size()) ||
          !BenchReadExact(fds[i], reply.data(), reply.size()) || reply != expected) {
        gFailures++;
        return;
      }
    }
  });
}

struct Peers {
  std::vector<pid_t> children;
  std::vector<TwkSession *> sessions;
  std::vector<int> fds;
  ~Peers() {
    for (TwkSession *s : sessions) {
      TwkErrorSType err;
      memset(&err, 0, sizeof err);
      TwkTsLogout(s, &err);
    }
    for (pid_t c : children) {
      kill(c, SIGTERM);
      waitpid(c, nullptr, 0);
    }
  }
  // Thread i's peer on pair i's peer CPU, its session, and the session's
  // socket (the one that the login added).
  void open(int n) {
    for (int i = 0; i < n; i++) {
      pid_t child = 0;
      const uint16_t port = BenchStartLauncherStandIn(
          TW_BENCH_STAND_IN, {"--user", kUser, "--password", kPassword, "--client", "ts"}, &child,
          i);
      if (port == 0) die("the stand-in did not start");
      children.push_back(child);
      const std::string service = "!@127.0.0.1#nexil:" + std::to_string(port) + "!vellnetobject";
      const std::set<int> before = BenchConnectedSockets();
      TwkErrorSType err;
      memset(&err, 0, sizeof err);
      TwkSession *s = TwkTsLogin(nullptr, nullptr, nullptr, nullptr, service.c_str(), kUser,
                                 kPassword, TWK_LOGIN_QUIET, 0xffffffffu, nullptr, &err);
      if (s == nullptr) die(err.message);
      sessions.push_back(s);
      // The first call hands the connection to the peer's lean loop.
      if (TwkTsPerform(s, kReceiver, kSelector, nullptr, nullptr, 0, 0, 0, &err) != kAnswer) {
        die("TwkTsPerform");
      }
      int added = -1, count = 0;
      for (int fd : BenchConnectedSockets()) {
        if (before.count(fd) == 0) {
          added = fd;
          count++;
        }
      }
      if (count != 1) die("no single session socket");
      fds.push_back(added);
    }
  }
};

}  // namespace

int main(int argc, char **argv) {
  const int runs = BenchRuns(argc, argv, 7);
  signal(SIGPIPE, SIG_IGN);
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 0);
  const std::vector<uint8_t> request = requestBytes();
  const std::vector<uint8_t> reply = replyBytes();
  std::vector<BenchRow> rows, scaling;
  for (const BenchPlacement &p : BenchPlacements()) {
    for (int n : {1, 2, 4, 8}) {
      // N up to half the CPUs: beyond that the threads share CPUs and
      // scaling measures the scheduler.
      if (2 * static_cast<size_t>(n) > BenchCpus().size() && n > 1) continue;
      if (!BenchPlace(p, 0, n)) continue;
      Peers peers;
      peers.open(n);
      const int before = gFailures.load();
      BenchSide lib{[&] { libraryRun(peers.sessions); },
                    [&] { return gFailures.load() == before; }};
      BenchSide raw{[&] { rawRun(peers.fds, request, reply); },
                    [&] { return gFailures.load() == before; }};
      char name[64];
      snprintf(name, sizeof name, "N=%d threads x %d TwkTsPerform", n, kCalls);
      rows.push_back(BenchMeasure(BenchPlacedName(name, p), runs, 1, lib, raw));
      if (n == 1) continue;
      const std::vector<TwkSession *> one = {peers.sessions[0]};
      BenchSide single{[&] { libraryRun(one); }, [&] { return gFailures.load() == before; }};
      snprintf(name, sizeof name, "N=%d threads against 1", n);
      scaling.push_back(BenchMeasure(BenchPlacedName(name, p), runs, 1, lib, single));
    }
  }
  printf("libtwkts exports: small calls against raw bytes on the same sessions' sockets, pinned\n");
  bool ok = BenchPrintTable(rows, runs);
  printf("\nlibtwkts exports: N threads on N sessions against one thread's time\n");
  ok = BenchPrintTable(scaling, runs, "1 thread") && ok;
  if (gFailures.load() != 0) fprintf(stderr, "%d calls failed\n", gFailures.load());
  return ok ? 0 : 1;
}
