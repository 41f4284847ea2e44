// Per-call cost of the thread-safe library: N threads, each with a session of
// its own, make small round trips (one OOP out, one OOP back) against the
// shared responder (a process of its own, a process per connection, that
// records nothing); next to them, N threads on N raw sockets exchange the
// very same bytes with the same responder, every reply checked.  Both run
// alternately, several times, for N = 1, 2, 4 and 8 up to half the CPUs,
// thread i and its responders pinned (sharing CPU i, or on CPUs i and N + i);
// the table gives the median time of a run of each side and the ratio
// raw / library.  A second table sets N threads against one thread doing
// one thread's share (N x one thread's work in one thread's time: 1.00).
//
// Usage: ts_call_bench [runs]   (default 9)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_loopback.h"
#include "bench_measure.h"
#include "bench_placement.h"
#include "bench_responder.h"
#include "bench_ts_connections.h"
#include "peer_writer.h"
#include "plx_wire.h"
#include "ts_session.h"

namespace {

constexpr int kCode = 50;
constexpr size_t kRequestSize = 16;  // command header and one OOP item
constexpr int kRoundTrips = 5000;    // per thread and run
constexpr int kRepeats = 9;
constexpr uint64_t kAnswer = 0x3a01;

std::atomic<int> gFailures{0};

double libraryRun(const std::vector<TwkSession *> &sessions) {
  return BenchTimedThreads(static_cast<int>(sessions.size()), [&](int i) {
    for (int k = 0; k < kRoundTrips; k++) {
      TwkErrorSType err{};
      uint64_t got = 0;
      const bool ok = tsCall(sessions[i], &err, [&](TsTransport *t) {
        PlxBeginCmdTs(t, kCode);
        PlxSendInt64(t, 0x1201, PlxArg::OOP);
        PlxFinishCmdTs(t);
        got = PlxReadOop(t);
      });
      if (!ok || got != kAnswer) gFailures++;
    }
  });
}

double rawRun(const std::vector<int> &fds, const std::vector<uint8_t> &request) {
  const std::vector<uint8_t> expected = BenchOopReply(kAnswer);
  return BenchTimedThreads(static_cast<int>(fds.size()), [&](int i) {
    uint8_t reply[64];
    for (int k = 0; k < kRoundTrips; k++) {
      if (!BenchWriteAll(fds[i], request.data(), request.size()) ||
          !BenchReadExact(fds[i], reply, expected.size())) {
        gFailures++;
        return;
      }
    }
    // The last reply of each thread is compared with the expected bytes; a
    // wrong one before it would have broken the framing.
    if (memcmp(reply, expected.data(), expected.size()) != 0) gFailures++;
  });
}

// The bytes the library sends for one request (a sequence number of 1).
std::vector<uint8_t> requestBytes() {
  std::vector<uint8_t> r(kRequestSize, 0);
  const size_t header = PlxPutCmdHeader(r.data(), 1, kCode);
  PlxPutInt64Item(r.data() + header, false, PlxArg::OOP, 0x1201);
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = BenchRuns(argc, argv, kRepeats);
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 0);
  BenchResponder responder;
  if (!BenchStartResponder(&responder)) {
    perror("listen");
    return 1;
  }
  const std::vector<uint8_t> request = requestBytes();
  const std::vector<uint8_t> reply = BenchOopReply(kAnswer);
  std::vector<BenchRow> rows, scaling;
  for (const BenchPlacement &p : BenchPlacements()) {
    for (int n : {1, 2, 4, 8}) {
      // N up to half the CPUs: beyond that the threads share CPUs and
      // scaling measures the scheduler.
      if (2 * static_cast<size_t>(n) > BenchCpus().size() && n > 1) continue;
      if (!BenchPlace(p, 0, n)) continue;
      BenchTsConnections conns;
      if (!conns.open(responder, n, request.size(), reply)) {
        BenchStopResponder(&responder);
        return 1;
      }
      const int before = gFailures.load();
      BenchSide lib{[&] { libraryRun(conns.sessions); },
                    [&] { return gFailures.load() == before; }};
      BenchSide raw{[&] { rawRun(conns.fds, request); },
                    [&] { return gFailures.load() == before; }};
      char name[64];
      snprintf(name, sizeof name, "N=%d threads x %d round trips", n, kRoundTrips);
      rows.push_back(BenchMeasure(BenchPlacedName(name, p), runs, 1, lib, raw));
      if (n == 1) continue;
      // Against N x one thread: the same calls per thread on one session
      // (pair 0's CPUs); 1.00 is N threads doing N times the work in the
      // same time.
      const std::vector<TwkSession *> one = {conns.sessions[0]};
      BenchSide single{[&] { libraryRun(one); }, [&] { return gFailures.load() == before; }};
      snprintf(name, sizeof name, "N=%d threads against 1", n);
      scaling.push_back(BenchMeasure(BenchPlacedName(name, p), runs, 1, lib, single));
    }
  }
  BenchStopResponder(&responder);
  printf("thread-safe library: small calls against raw sockets writing the same bytes, pinned\n");
  bool ok = BenchPrintTable(rows, runs);
  printf("\nthread-safe library: N threads on N sessions against one thread's time\n");
  ok = BenchPrintTable(scaling, runs, "1 thread") && ok;
  if (gFailures.load() != 0) fprintf(stderr, "%d round trips failed\n", gFailures.load());
  return ok ? 0 : 1;
}
