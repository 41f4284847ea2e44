// Breaks from another thread while the owner changes what a break reads: a
// nested context made current and freed, the table grown past its slots and
// shrunk again, the current session's transport freed (as a fatal error
// ends a session).  Run under the sanitizers, this is the test that no break
// reads any of it after it is gone.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "rpc_session_table.h"
#include "support/rpc_peer_rig.h"
#include "twk_execute.h"

namespace break_race_test {

constexpr int kRounds = 300;
constexpr int kGrownSessions = 2 * TWK_SLOT_GROWTH;

// A session on one end of a socket pair, made current; the other end is
// answered in the test's fds (never read: breaks go out only while it
// takes them).
int attachPaired(std::vector<int> &fds) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  fds.push_back(pair[1]);
  return TwkSupAttachConnectedSession(pair[0], 0, 0);
}

TEST(BreakRaceTest, BreaksNeverReadAContextTableOrTransportThatIsGone) {
  rpc_test::ResetCallState();
  std::vector<int> fds;
  const int home = attachPaired(fds);
  ASSERT_GT(home, 0);

  std::atomic<bool> stop{false}, pause{false}, parked{false};
  std::atomic<long> breaks{0};
  // The owner keeps a session current whenever the breaker runs, so that no
  // break takes the no-session path (it raises on the calling thread).
  std::thread breaker([&] {
    while (!stop.load()) {
      if (pause.load()) {
        parked = true;
        while (pause.load() && !stop.load()) std::this_thread::yield();
        parked = false;
        continue;
      }
      if (breaks.fetch_add(1) % 2 == 0) {
        TwkHardBreak();
      } else {
        TwkSoftBreak();
      }
      std::this_thread::yield();
    }
  });

  // Whatever ends the body, the breaker is stopped and joined first.
  struct Joiner {
    std::atomic<bool> &stop;
    std::thread &t;
    ~Joiner() {
      stop = true;
      if (t.joinable()) t.join();
    }
  } joiner{stop, breaker};

  for (int round = 0; round < kRounds && !HasFailure(); round++) {
    // A nested context, current for a moment and then freed.
    auto nested = std::make_unique<TwkCallContext>();
    nested->flags = TWK_CTX_REMOTE;
    nested->sessionIndex = home;
    nested->catchTop = -1;
    nested->catchHighest = -1;
    TwkCallContext *outer = TwkSupSwapContext(nested.get());
    std::this_thread::yield();
    TwkSupSwapContext(outer);
    nested.reset();

    // The table grows (the old one is freed) while the new sessions are
    // made current one after another, then they are released while
    // current: the transport a break may be using is freed.
    std::vector<int> made;
    for (int i = 0; i < kGrownSessions; i++) {
      const int id = attachPaired(fds);
      ASSERT_GT(id, 0);
      made.push_back(id);
    }
    for (int id : made) {
      TwkSupSetCurrentSession(id);
      TwkSupReleaseSession(id);
    }
    TwkSupSetCurrentSession(home);
    for (size_t i = 1; i < fds.size(); i++) close(fds[i]);
    fds.resize(1);
    // Back to the static slots, so that the next round grows it again.
    if (round % 10 == 9) {
      pause = true;
      while (!parked.load()) std::this_thread::yield();
      TwkSupReleaseSession(home);
      rpc_test::ResetCallState();
      close(fds[0]);
      fds.clear();
      const int again = attachPaired(fds);
      pause = false;
      ASSERT_EQ(again, home);
    }
  }
  const long seen = breaks.load();
  while (breaks.load() < seen + 20) std::this_thread::yield();
  stop = true;
  breaker.join();
  EXPECT_GT(breaks.load(), 0);
  rpc_test::ResetCallState();
  for (int fd : fds) close(fd);
}

}  // namespace break_race_test
