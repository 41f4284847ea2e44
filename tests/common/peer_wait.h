// How long a test waits for the other end (the stand-in peer for the client,
// the peer for the client, one end of a socket pair for the other, a program
// under test for the file it leaves) to do what it is bound to do.  Far
// beyond any step's time on a loaded machine under emulation: only a step
// that never comes meets it, and a test never waits it out when all goes well.
//
// The guard is a time on the steady clock, never a count of pauses: on a
// loaded machine or under emulation a pause of 1 ms lasts several, and a
// count of them would stretch a 30 s guard into minutes.
#ifndef TW_TESTS_PEER_WAIT_H
#define TW_TESTS_PEER_WAIT_H

#include <chrono>
#include <thread>

namespace peer_wait {

inline constexpr int kMs = 30000;

// The clock a wait reads and the pause it takes between two looks.  A test
// of the wait itself gives one of its own, whose pauses last as long as it
// likes.
struct SteadyPace {
  std::chrono::milliseconds step{1};

  std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }
  void pause() const {
    if (step.count() > 0) std::this_thread::sleep_for(step);
  }
};

// Looks at done() until it holds or guard has passed on pace's clock, with
// one of pace's pauses between two looks; answers whether done() holds.
// done() is looked at once more after the guard's last pause.
template <typename Pace, typename Done>
bool UntilOn(Pace &pace, std::chrono::milliseconds guard, Done done) {
  const auto deadline = pace.now() + guard;
  while (!done()) {
    if (pace.now() >= deadline) return false;
    pace.pause();
  }
  return true;
}

// Waits, pauseMs at a time (0: done() waits itself, as a poll with a
// time-out does) and at most guardMs, until done() holds; answers whether
// it does.
template <typename Done>
bool Until(Done done, int guardMs = kMs, int pauseMs = 1) {
  SteadyPace pace{std::chrono::milliseconds(pauseMs)};
  return UntilOn(pace, std::chrono::milliseconds(guardMs), done);
}

// The guard of a wait that a test writes as a loop of its own (one that
// asserts at each round, or waits in a call with a time-out of its own):
// passed() once guardMs have gone by on the steady clock since it was made.
class Deadline {
 public:
  explicit Deadline(int guardMs = kMs)
      : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs)) {}
  bool passed() const { return std::chrono::steady_clock::now() >= end_; }

 private:
  std::chrono::steady_clock::time_point end_;
};

}  // namespace peer_wait

#endif  // TW_TESTS_PEER_WAIT_H
