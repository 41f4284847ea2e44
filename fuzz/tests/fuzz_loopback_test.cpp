// The loopback pair under the signal libFuzzer sends for its time-out: a
// SIGALRM from a handler installed without SA_RESTART.  Every pair must
// still be made and carry its bytes; a set-up step that an alarm
// interrupts would abort the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "fuzz_loopback.h"

namespace {

std::atomic<int> gAlarms{0};

void onAlarm(int) { gAlarms.fetch_add(1, std::memory_order_relaxed); }

// Reads until the far end's shutdown; an alarm here is the test's own
// business, not the pair's, so it is retried.
std::vector<uint8_t> readAll(int fd) {
  std::vector<uint8_t> got;
  uint8_t buf[512];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

TEST(FuzzLoopback, PairsAreMadeWhileAlarmsInterrupt) {
  struct sigaction alarm{}, before{};
  alarm.sa_handler = onAlarm;  // no SA_RESTART, as libFuzzer installs it
  sigemptyset(&alarm.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &alarm, &before), 0);
  const itimerval often{{0, 200}, {0, 200}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &often, nullptr), 0);

  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  int wrong = 0;
  int pairs = 0;
  // Enough pairs that alarms land inside their set-up many times over
  // (without the alarm held back, one connect in twenty or so fails here),
  // and at least a few alarms seen whatever the machine's speed.
  while (pairs < 3000 || gAlarms.load() < 20) {
    const size_t size = static_cast<size_t>(pairs) % bytes.size();
    fuzz_loopback::Pair pair(bytes.data(), size);
    const std::vector<uint8_t> got = readAll(pair.client);
    close(pair.client);
    if (got != std::vector<uint8_t>(bytes.begin(), bytes.begin() + size)) ++wrong;
    ++pairs;
  }

  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(gAlarms.load(), 20);
}

}  // namespace
