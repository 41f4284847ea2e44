// Clocks and sleeps.
#include "host_time.h"

#include <cerrno>
#include <climits>
#include <ctime>

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kNanosPerMilli = 1000000;

}  // namespace

// Wall-clock seconds; the sub-second part, cut down to 0..999 ms, goes to milliseconds when given.
int64_t HostFtime(uint16_t *milliseconds) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  if (milliseconds != nullptr) *milliseconds = static_cast<uint16_t>(ts.tv_nsec / kNanosPerMilli);
  return static_cast<int64_t>(ts.tv_sec);
}

int64_t HostFtimeMillisecs() {
  uint16_t ms = 0;
  const int64_t s = HostFtime(&ms);
  // Whole milliseconds since the epoch: 12 s and 345 ms give 12345.
  return s * 1000 + ms;
}

uint64_t HostFtimeMicrosecs() {
  // Only millisecond precision, so the last three digits are always zero.
  return static_cast<uint64_t>(HostFtimeMillisecs()) * 1000;
}

int64_t HostRoundedSeconds(int64_t seconds, unsigned milliseconds) {
  // Half a second or more rounds up: 499 ms keeps the second, 500 ms adds one.
  return milliseconds >= 500 ? seconds + 1 : seconds;
}

int64_t HostTime() {
  uint16_t ms = 0;
  const int64_t s = HostFtime(&ms);
  return HostRoundedSeconds(s, ms);
}

int64_t HostNanoClock() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

uint64_t HostProcessCpuNanos() {
  struct timespec ts;
  // Answers 0 when the process CPU clock cannot be read.
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * kNanosPerSecond + static_cast<uint64_t>(ts.tv_nsec);
}

double HostGetCpuTime() {
  return static_cast<double>(HostProcessCpuNanos()) / 1e9;
}

void HostMilliSleep(int64_t milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec want;
  // time_t is 32 bits on some x86 builds: a longer sleep is cut to its range.
  const int64_t seconds = milliseconds / 1000;
  want.tv_sec = seconds > INT32_MAX ? INT32_MAX : static_cast<time_t>(seconds);
  // 2500 ms gives 2 s and 500000000 ns.
  want.tv_nsec = static_cast<long>((milliseconds % 1000) * kNanosPerMilli);
  // A sleep broken by a signal goes on for only the time left, so the total stays as asked.
  struct timespec left;
  while (nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
}

void HostNanoSleep(int64_t nanoseconds) {
  if (nanoseconds <= 0) return;
  const int64_t ms = nanoseconds / kNanosPerMilli;
  // Cut down to whole milliseconds, but any positive request sleeps at least 1 ms: 1999999 ns
  // sleeps 1 ms.
  HostMilliSleep(ms > 0 ? ms : 1);
}

void HostSleep(int64_t seconds) {
  if (seconds <= 0) return;
  // Clamped so the multiplication cannot overflow.
  HostMilliSleep(seconds > INT64_MAX / 1000 ? INT64_MAX : seconds * 1000);
}
