// Message sends through the thread-safe library's exports on one thread
// and on 8 threads with a session each: TwkTsPerform of a Symbol without
// arguments (request 112) against the shared responder (a process of its
// own, a process per connection) answering every request with a fixed OOP.  Next to each run, as
// many threads on raw sockets send the very same request bytes (written with the peer's own codec)
// to the same peer.  Library and raw runs alternate, several times; the rates from the median
// times, the median ratio library / raw, and how 8 threads scale against 1 on either side are
// printed.  The peer records nothing.
//
//   ts_exports_threads_bench      (not run by the test suite)
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_loopback.h"
#include "bench_measure.h"
#include "bench_responder.h"
#include "bench_ts_connections.h"
#include "peer_writer.h"
#include "ts_session.h"
#include "twk_ts.h"

namespace {

constexpr uint8_t kPerformSymbol = 112;
constexpr uint64_t kReceiver = 0x4401;
constexpr uint64_t kSelector = 0x7701;
constexpr uint64_t kAnswer = 0x3a01;
constexpr int kCallsPerThread = 10000;
constexpr int kRepeats = 7;

std::vector<uint8_t> requestBytes() {
  peer::PeerWriteMode mode;
  mode.swapped = false;
  peer::PeerWriter w(mode);
  w.command(1, kPerformSymbol);
  w.oop(kReceiver);
  w.oop(kSelector);
  w.emptyArray();
  w.int32(0);
  w.uint32(0);
  return w.take();
}

std::atomic<int> gFailures{0};

double libraryRun(const std::vector<TwkSession *> &sessions) {
  return BenchTimedThreads(static_cast<int>(sessions.size()), [&](int i) {
    for (int k = 0; k < kCallsPerThread; k++) {
      TwkErrorSType err;
      memset(&err, 0, sizeof err);
      if (TwkTsPerform(sessions[i], kReceiver, kSelector, nullptr, nullptr, 0, 0, 0, &err) !=
          kAnswer) {
        gFailures++;
      }
    }
  });
}

double rawRun(const std::vector<int> &fds, const std::vector<uint8_t> &request) {
  const size_t replySize = BenchOopReply(kAnswer).size();
  return BenchTimedThreads(static_cast<int>(fds.size()), [&](int i) {
    uint8_t reply[64];
    for (int k = 0; k < kCallsPerThread; k++) {
      if (!BenchWriteAll(fds[i], request.data(), request.size()) ||
          !BenchReadExact(fds[i], reply, replySize)) {
        gFailures++;
        return;
      }
    }
  });
}

// The bytes the library sends for the same send, taken from a socket pair
// (a non-blocking send does not wait for the reply).
std::vector<uint8_t> libraryRequestBytes() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  TwkSession *s = TsAttachConnectedSession(fds[0], 0, 0, &err);
  std::vector<uint8_t> got;
  if (s != nullptr &&
      TwkTsNbPerform(s, kReceiver, kSelector, nullptr, nullptr, 0, 0, 0, &err) == 1) {
    uint8_t buf[256];
    const ssize_t n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) got.assign(buf, buf + n);
  }
  if (s != nullptr) TsDetachSession(s, &err);
  close(fds[1]);
  return got;
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 0);
  const std::vector<uint8_t> request = requestBytes();
  // The baseline must move the very bytes the library moves.
  if (libraryRequestBytes().size() != request.size()) {
    fprintf(stderr, "the library sends %zu bytes where the baseline sends %zu\n",
            libraryRequestBytes().size(), request.size());
    return 1;
  }
  const std::vector<uint8_t> reply = BenchOopReply(kAnswer);
  BenchResponder responder;
  if (!BenchStartResponder(&responder)) {
    perror("listen");
    return 1;
  }

  double libRate[2] = {0, 0};
  double rawRate[2] = {0, 0};
  const int counts[2] = {1, 8};
  for (int c = 0; c < 2; c++) {
    const int n = counts[c];
    BenchTsConnections conns;
    if (!conns.open(responder, n, request.size(), reply)) {
      BenchStopResponder(&responder);
      return 1;
    }
    std::vector<double> ratios, libTimes, rawTimes;
    for (int r = 0; r < kRepeats; r++) {
      double lib;
      double raw;
      if (r % 2 == 0) {
        lib = libraryRun(conns.sessions);
        raw = rawRun(conns.fds, request);
      } else {
        raw = rawRun(conns.fds, request);
        lib = libraryRun(conns.sessions);
      }
      libTimes.push_back(lib);
      rawTimes.push_back(raw);
      ratios.push_back(lib / raw);
    }
    libRate[c] = n * kCallsPerThread / BenchMedian(libTimes);
    rawRate[c] = n * kCallsPerThread / BenchMedian(rawTimes);
    printf(
        "%d thread(s): sends per second library %.0f, raw %.0f; median time ratio "
        "library/raw %.3f\n",
        n, libRate[c], rawRate[c], BenchMedian(ratios));
    fflush(stdout);
  }
  printf("8 threads against 1: library x%.2f, raw x%.2f\n", libRate[1] / libRate[0],
         rawRate[1] / rawRate[0]);
  BenchStopResponder(&responder);
  if (gFailures.load() != 0) {
    fprintf(stderr, "%d sends failed\n", gFailures.load());
    return 1;
  }
  return 0;
}
