// Waits, cancels, breaks and non-blocking calls from many threads at once on
// sessions made by real logins that keep TLS, ended by logouts that find a
// thread still waiting.  Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ts_login_rig.h"
#include "ts_session.h"
#include "twk_login.h"
#include "twk_oop.h"
#include "twk_ts.h"

namespace ts_events_threads_test {

using ts_test::TsLoginRig;
using ts_test::TsLoginRigOptions;

constexpr int kSessions = 3;
constexpr int kRounds = 40;

TwkErrorSType emptyRecord() {
  TwkErrorSType e;
  memset(&e, 0, sizeof e);
  e.category = OOP_NIL;
  return e;
}

TEST(TsEventsThreadsTest, WaitsCancelsBreaksAndNonBlockingCallsOverTls) {
  std::vector<std::unique_ptr<TsLoginRig>> rigs;
  std::vector<TwkSession *> sessions;
  for (int i = 0; i < kSessions; i++) {
    TsLoginRigOptions o;
    o.login.flags |= TWK_LOGIN_QUIET;
    auto rig = std::make_unique<TsLoginRig>(o);
    // Every reply carries a signal from another session before its result.
    rig->session.on(peer::kPeerExecuteStrFromContext, 7,
                    [](const peer::PeerCommand &cmd, peer::PeerReply &r) {
                      r.out.signal(12);
                      r.out.oop(cmd.items[0].scalar + 0x100);
                    });
    const std::string nrs = rig->serviceNrs();
    TwkErrorSType err = emptyRecord();
    TwkSession *s = TwkTsLogin(nullptr, nullptr, nullptr, nullptr, nrs.c_str(), "tarnwell",
                               "swordfish", TWK_LOGIN_QUIET, 0xffffffffu, nullptr, &err);
    ASSERT_NE(s, nullptr) << err.message;
    ASSERT_EQ(s->transport.netConnection.sslOn, 1);
    sessions.push_back(s);
    rigs.push_back(std::move(rig));
  }

  std::atomic<int> wrong{0};
  // Owners that have reached their last round; the canceller stops once all
  // have, so that the last round's signal meets a waiter nobody cancels.
  std::atomic<int> ownersAtLastRound{0};
  std::atomic<bool> cancellerStopped{false};
  // Set while a cancel is under way: a waiter woken by it stays out of the
  // wait until the cancel has seen it leave (a waiter that went straight
  // back in would keep the cancel waiting for its full second).
  std::atomic<bool> cancelling{false};
  std::vector<std::thread> threads;
  std::vector<std::future<int>> waiters;
  for (int i = 0; i < kSessions; i++) {
    TwkSession *s = sessions[i];
    // The waiter: until its session is logged out (4100) or disconnected.
    waiters.push_back(std::async(std::launch::async, [s, &wrong, &cancelling] {
      int events = 0;
      for (;;) {
        TwkErrorSType err = emptyRecord();
        int32_t event = -1;
        const int answer = TwkTsWaitForEvent(s, 0, &event, &err);
        if (answer == -1) {
          if (err.number != 4100) wrong++;
          return events;
        }
        if (answer == 1 && event == 6) return events;
        if (answer == 0) {
          while (cancelling.load()) std::this_thread::yield();
        }
        if (answer == 1 && event != 4) wrong++;
        if (answer == 1) events++;
      }
    }));
    // The owner: non-blocking and blocking calls, then the logout.  Each
    // call waits until the session's waiter is inside the wait, so that its
    // reply's signal has someone to reach (unless a cancel takes the waiter
    // out meanwhile; the last round comes after the cancels have stopped).
    threads.emplace_back([s, i, &wrong, &ownersAtLastRound, &cancellerStopped] {
      for (int n = 0; n < kRounds; n++) {
        if (n == kRounds - 1) {
          ownersAtLastRound++;
          while (!cancellerStopped.load()) std::this_thread::yield();
        }
        while (!s->transport.waiterInside.load()) std::this_thread::yield();
        const OopType source = (static_cast<OopType>(i) << 20 | static_cast<OopType>(n)) << 8 | 1;
        TwkErrorSType err = emptyRecord();
        if (n % 2 == 0) {
          if (TwkTsNbExecute(s, "3+4", source, OOP_NIL, OOP_NIL, 0, 0, &err) != 1) wrong++;
          if (TwkTsNbPoll(s, -1, &err) != 1) wrong++;
          if (TwkTsNbResult(s, &err) != source + 0x100) wrong++;
        } else if (TwkTsExecute(s, "3+4", source, OOP_NIL, OOP_NIL, 0, 0, &err) != source + 0x100) {
          wrong++;
        }
        if (err.number != 0) wrong++;
      }
    });
  }
  // Breaks, cancels and probes from a thread that owns no session.
  threads.emplace_back([&] {
    while (ownersAtLastRound.load() < kSessions) {
      for (TwkSession *s : sessions) {
        TwkErrorSType err = emptyRecord();
        TwkTsBreak(s, 0, &err);
        TwkTsCallInProgress(s, &err);
        TwkTsSocket(s, &err);
        err = emptyRecord();
        cancelling = true;
        if (TwkTsCancelWaitForEvent(s, &err) == 0 &&
            strcmp(err.message, "session has no wait in progress") != 0) {
          wrong++;
        }
        cancelling = false;
      }
    }
    cancellerStopped = true;
  });
  for (std::thread &t : threads) t.join();
  for (TwkSession *s : sessions) {
    TwkErrorSType err = emptyRecord();
    EXPECT_EQ(TwkTsLogout(s, &err), 1) << err.message;
  }
  // At least the last round's signal reached each waiter: it came while the
  // waiter was inside the wait and nothing cancelled it.
  for (auto &w : waiters) EXPECT_GE(w.get(), 1);
  EXPECT_EQ(wrong.load(), 0);
  for (auto &rig : rigs) {
    EXPECT_TRUE(rig->vell->waitDone(10000));
    rig->vell->stop();
    EXPECT_EQ(rig->login.logouts(), 1);
  }
}

}  // namespace ts_events_threads_test
