// Per-call cost of the thread-safe library: N threads, each with a session of
// its own, make small round trips (one OOP out, one OOP back) against a peer
// in its own process; next to them, N threads on N raw sockets exchange the
// very same bytes with the same peer.  Both run alternately, several times,
// for N = 1, 2, 4 and 8; the median of the ratios library / raw is printed.
// The peer records nothing: it reads a request of fixed size and answers a
// fixed reply.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_loopback.h"
#include "peer_writer.h"
#include "plx_wire.h"
#include "ts_session.h"

namespace {

constexpr int kCode = 50;
constexpr size_t kRequestSize = 16;  // command header and one OOP item
constexpr int kRoundTrips = 20000;   // per thread and run
constexpr int kRepeats = 9;
constexpr uint64_t kAnswer = 0x3a01;

std::vector<uint8_t> replyBytes() {
  peer::PeerWriteMode mode;
  mode.swapped = false;
  peer::PeerWriter w(mode);
  w.oop(kAnswer);
  return w.take();
}

// The peer process: one thread per connection, each answering every request
// with the fixed reply until its client closes.
[[noreturn]] void servePeer(int listenFd) {
  const std::vector<uint8_t> reply = replyBytes();
  for (;;) {
    const int fd = accept(listenFd, nullptr, nullptr);
    if (fd < 0) continue;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread([fd, &reply] {
      uint8_t request[kRequestSize];
      while (BenchReadExact(fd, request, sizeof request) &&
             BenchWriteAll(fd, reply.data(), reply.size())) {
      }
      close(fd);
    }).detach();
  }
}

// Runs `work(i)` on n threads at once; answers the wall time in seconds.
template <class Work>
double timed(int n, Work work) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; i++) {
    threads.emplace_back([&, i] {
      ready++;
      while (!go.load()) std::this_thread::yield();
      work(i);
    });
  }
  while (ready.load() < n) std::this_thread::yield();
  const auto t0 = std::chrono::steady_clock::now();
  go = true;
  for (std::thread &t : threads) t.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::atomic<int> gFailures{0};

double libraryRun(const std::vector<TwkSession *> &sessions) {
  return timed(static_cast<int>(sessions.size()), [&](int i) {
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
  const size_t replySize = replyBytes().size();
  return timed(static_cast<int>(fds.size()), [&](int i) {
    uint8_t reply[64];
    for (int k = 0; k < kRoundTrips; k++) {
      if (!BenchWriteAll(fds[i], request.data(), request.size()) ||
          !BenchReadExact(fds[i], reply, replySize)) {
        gFailures++;
        return;
      }
    }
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

int main() {
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 0);
  uint16_t port = 0;
  const int listenFd = BenchListenLoopback(64, &port);
  if (listenFd < 0) {
    perror("listen");
    return 1;
  }
  const pid_t child = fork();
  if (child == 0) servePeer(listenFd);
  close(listenFd);
  const std::vector<uint8_t> request = requestBytes();

  for (int n : {1, 2, 4, 8}) {
    std::vector<TwkSession *> sessions;
    std::vector<int> fds;
    for (int i = 0; i < n; i++) {
      TwkErrorSType err{};
      sessions.push_back(TsAttachConnectedSession(BenchConnectLoopback(port, true), 0, 0, &err));
      fds.push_back(BenchConnectLoopback(port, true));
      if (sessions.back() == nullptr || fds.back() < 0) {
        fprintf(stderr, "no session or connection: %d %s\n", err.number, err.message);
        kill(child, SIGKILL);
        return 1;
      }
    }
    std::vector<double> ratios, libTimes, rawTimes;
    for (int r = 0; r < kRepeats; r++) {
      // Alternating, and in turn each side first: each pair of runs sees the
      // same machine, and neither always follows the other.
      double lib, raw;
      if (r % 2 == 0) {
        lib = libraryRun(sessions);
        raw = rawRun(fds, request);
      } else {
        raw = rawRun(fds, request);
        lib = libraryRun(sessions);
      }
      libTimes.push_back(lib);
      rawTimes.push_back(raw);
      ratios.push_back(lib / raw);
    }
    // Rates from the median times, beside the median of the paired ratios.
    const double libRate = n * kRoundTrips / BenchMedian(libTimes);
    const double rawRate = n * kRoundTrips / BenchMedian(rawTimes);
    std::sort(ratios.begin(), ratios.end());
    printf(
        "N=%d: round trips per second library %.0f, raw %.0f; median time ratio library/raw %.3f\n",
        n, libRate, rawRate, ratios[ratios.size() / 2]);
    fflush(stdout);
    for (TwkSession *s : sessions) {
      TwkErrorSType err{};
      TsDetachSession(s, &err);
    }
    for (int fd : fds) close(fd);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  if (gFailures.load() != 0) {
    fprintf(stderr, "%d round trips failed\n", gFailures.load());
    return 1;
  }
  return 0;
}
