// The tests' wait for the other end (tests/common/peer_wait.h): its guard is
// a time on the clock, whatever a pause lasts.
#include "common/peer_wait.h"

#include <gtest/gtest.h>

#include <chrono>

namespace peer_wait_test {
namespace {

using std::chrono::milliseconds;

// A clock that moves only while the wait pauses, each pause lasting
// `lasts`: a pause asked for 1 ms that lasts ten times as long stands for a
// loaded machine or an emulator.
struct SlowPauses {
  milliseconds lasts;
  std::chrono::steady_clock::time_point at{};
  int pauses = 0;

  std::chrono::steady_clock::time_point now() const { return at; }
  void pause() {
    at += lasts;
    pauses++;
  }
};

// A step that never comes: the wait gives up at the first look past its
// guard, however long each pause lasted, and never before it.
TEST(PeerWait, TheGuardIsATimeOnTheClockNotACountOfPauses) {
  const milliseconds guard(peer_wait::kMs);
  for (const milliseconds lasts : {milliseconds(1), milliseconds(10), milliseconds(7000)}) {
    SCOPED_TRACE(lasts.count());
    SlowPauses pace{lasts};
    const auto start = pace.now();
    EXPECT_FALSE(peer_wait::UntilOn(pace, guard, [] { return false; }));
    const milliseconds waited = std::chrono::duration_cast<milliseconds>(pace.at - start);
    EXPECT_GE(waited, guard);
    EXPECT_LT(waited, guard + lasts) << "the wait went on past its guard";
    EXPECT_EQ(pace.pauses, (guard.count() + lasts.count() - 1) / lasts.count());
  }
}

// A step that comes ends the wait at the next look, one that comes during
// the last pause before the guard included; one that comes later is not
// waited for.
TEST(PeerWait, AStepThatComesWithinTheGuardEndsTheWaitAtTheNextLook) {
  const struct {
    const char *what;
    milliseconds comesAfter;
    bool seen;
    int pauses;
  } cases[] = {
      {"there at once", milliseconds(0), true, 0},
      {"after two and a half pauses", milliseconds(250), true, 3},
      {"during the last pause", milliseconds(950), true, 10},
      {"after the guard", milliseconds(1050), false, 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SlowPauses pace{milliseconds(100)};
    const auto start = pace.now();
    EXPECT_EQ(peer_wait::UntilOn(pace, milliseconds(1000),
                                 [&] { return pace.at - start >= c.comesAfter; }),
              c.seen);
    EXPECT_EQ(pace.pauses, c.pauses);
  }
}

// On the steady clock, a wait for a step that never comes lasts its guard
// at least (its end is a matter of the machine, and not checked).
TEST(PeerWait, TheSteadyClocksWaitLastsItsGuard) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(peer_wait::Until([] { return false; }, 20));
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(20));
}

}  // namespace
}  // namespace peer_wait_test
