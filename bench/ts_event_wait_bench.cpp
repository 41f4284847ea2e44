// Signal-to-wake latency of the thread-safe library's event wait against a
// raw poll: a peer in its own process answers each one-byte trigger with a
// commit signal (byte 14).  The library side writes the trigger on its
// session's connection and waits in TwkTsWaitForEvent until the signal has
// woken it; the baseline writes the same trigger on a raw socket to the same
// peer, polls the socket and reads the byte.  Both run alternately, several
// times; the median of the per-run time ratios library / raw is printed.
// The peer records nothing.
//
//   ts_event_wait_bench        (not run by the test suite)
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_loopback.h"
#include "ts_session.h"
#include "twk_ts.h"

namespace {

constexpr int kWakes = 5000;  // per run
constexpr int kRepeats = 9;
constexpr uint8_t kCommitSignal = 14;

// The peer process: one thread per connection, answering every byte it
// reads with one signal byte, until its client closes.
[[noreturn]] void servePeer(int listenFd) {
  for (;;) {
    const int fd = accept(listenFd, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread([fd] {
      uint8_t trigger;
      const uint8_t signal = kCommitSignal;
      while (BenchReadExact(fd, &trigger, 1) && BenchWriteAll(fd, &signal, 1)) {
      }
      close(fd);
    }).detach();
  }
}

[[noreturn]] void die(const char *what) {
  fprintf(stderr, "ts_event_wait_bench: %s\n", what);
  exit(1);
}

double runLibrary(TwkSession *s, int fd) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kWakes; i++) {
    const uint8_t trigger = 1;
    if (!BenchWriteAll(fd, &trigger, 1)) die("trigger");
    TwkErrorSType err;
    memset(&err, 0, sizeof err);
    int32_t event = -1;
    if (TwkTsWaitForEvent(s, 0, &event, &err) != 1 || event != 2) die("wait");
  }
  return BenchSecondsSince(start);
}

double runRaw(int fd) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kWakes; i++) {
    const uint8_t trigger = 1;
    if (!BenchWriteAll(fd, &trigger, 1)) die("trigger");
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, -1) != 1) die("poll");
    uint8_t byte;
    if (recv(fd, &byte, 1, 0) != 1 || byte != kCommitSignal) die("raw read");
  }
  return BenchSecondsSince(start);
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  setenv("TARNWELL_LIB", TW_BENCH_LIB_DIR, 0);
  uint16_t port = 0;
  const int listenFd = BenchListenLoopback(8, &port);
  if (listenFd < 0) die("listen");
  const pid_t child = fork();
  if (child < 0) die("fork");
  if (child == 0) servePeer(listenFd);
  close(listenFd);

  const int sessionFd = BenchConnectLoopback(port, true);
  const int rawFd = BenchConnectLoopback(port, true);
  if (sessionFd < 0 || rawFd < 0) die("connect");
  // The session takes its descriptor over; the triggers go out on a copy,
  // since the wait never writes.
  const int triggerFd = dup(sessionFd);
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  TwkSession *s = TsAttachConnectedSession(sessionFd, 0, 0, &err);
  if (s == nullptr || triggerFd < 0) die("session");

  std::vector<double> ratios;
  std::vector<double> lib;
  std::vector<double> raw;
  for (int r = 0; r < kRepeats; r++) {
    // The side that runs first alternates.
    double l;
    double w;
    if (r % 2 == 0) {
      l = runLibrary(s, triggerFd);
      w = runRaw(rawFd);
    } else {
      w = runRaw(rawFd);
      l = runLibrary(s, triggerFd);
    }
    lib.push_back(l);
    raw.push_back(w);
    ratios.push_back(l / w);
  }
  printf(
      "signal to wake: library %.1f us, raw poll %.1f us (medians); median time ratio "
      "library/raw %.3f\n",
      BenchMedian(lib) * 1e6 / kWakes, BenchMedian(raw) * 1e6 / kWakes, BenchMedian(ratios));
  TsDetachSession(s, &err);
  close(triggerFd);
  close(rawFd);
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  return 0;
}
