// Many threads on many sessions at once, with probes and breaks from other
// threads during the calls: every call either completes with its own answer
// or is refused with 2203, and nothing else.  Run under ThreadSanitizer too.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "plx_wire.h"
#include "support/ts_peer_rig.h"
#include "ts_session.h"
#include "twk_ts.h"

namespace ts_threads_test {

using ts_test::Call;
using ts_test::CleanRecord;
using ts_test::kTestRequest;
using ts_test::TsPeerRig;

constexpr int kSessions = 4;
constexpr int kCallsPerThread = 300;

TEST(TsThreadsTest, ManyThreadsOnManySessionsWithProbesAndBreaks) {
  std::vector<std::unique_ptr<TsPeerRig>> rigs;
  for (int i = 0; i < kSessions; i++) {
    // Both byte orders, compression on one, TLS on one.
    auto rig = std::make_unique<TsPeerRig>(i % 2 == 1, i == 2, i == 3);
    rig->session.on(kTestRequest, 1, [](const peer::PeerCommand &cmd, peer::PeerReply &r) {
      r.delivery.between = {13};
      r.out.oop(cmd.items[0].scalar + 8);
      r.out.int32(static_cast<int32_t>(cmd.seq));
      r.out.result();
    });
    rig->start();
    rigs.push_back(std::move(rig));
  }

  std::atomic<bool> stop{false};
  std::atomic<int> completed{0};
  std::atomic<int> refused{0};
  std::atomic<int> wrong{0};
  std::atomic<int> helpersRunning{0};
  std::vector<std::thread> threads;
  // Two callers per session: they contend, and exactly one of them is in
  // the session at a time.
  for (int i = 0; i < 2 * kSessions; i++) {
    TwkSession *s = rigs[i % kSessions]->ts;
    threads.emplace_back([&, s, i] {
      while (helpersRunning.load() < 2) std::this_thread::yield();
      for (int n = 0; n < kCallsPerThread; n++) {
        const uint64_t sent = (static_cast<uint64_t>(i) << 32 | static_cast<uint64_t>(n)) << 8 | 1;
        uint64_t got = 0;
        TwkErrorSType err = CleanRecord();
        const bool ok = Call(
            s, &err, kTestRequest, [sent](TsTransport *t) { PlxSendInt64(t, sent, PlxArg::OOP); },
            [&got](TsTransport *t) {
              got = PlxReadOop(t);
              PlxReadInt(t);
              PlxReadResult(t);
            });
        if (ok && got == sent + 8) {
          completed++;
        } else if (!ok && err.number == 2203) {
          refused++;
          std::this_thread::yield();
        } else {
          wrong++;
        }
      }
    });
  }
  // Probes and breaks from threads that never own a session.
  for (int i = 0; i < 2; i++) {
    threads.emplace_back([&, i] {
      helpersRunning++;
      while (!stop.load()) {
        for (auto &rig : rigs) {
          TwkErrorSType err = CleanRecord();
          TwkTsCallInProgress(rig->ts, &err);
          TwkTsSocket(rig->ts, &err);
          TwkTsSessionIsRemote(rig->ts);
          TwkTsKeepAliveCount(rig->ts, &err);
          if (i == 0) {
            TsSessionUse use(rig->ts, nullptr);
            if (use.ok()) PlxSoftBreak(&rig->ts->transport);
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  for (int i = 0; i < 2 * kSessions; i++) threads[i].join();
  stop = true;
  for (size_t i = 2 * kSessions; i < threads.size(); i++) threads[i].join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(completed.load() + refused.load(), 2 * kSessions * kCallsPerThread);
  EXPECT_GT(completed.load(), 0);
  for (auto &rig : rigs) {
    EXPECT_EQ(rig->ts->inCallCount.load(), 0);
    rig->finish();
    EXPECT_EQ(rig->session.failure(), "");
  }
}

// Sessions are made and logged out by many threads while others probe
// pointers of sessions already logged out: a stale pointer answers 4100 and
// the records are reused.
TEST(TsThreadsTest, SessionsComeAndGoWhileStalePointersAreProbed) {
  constexpr int kMakers = 4;
  constexpr int kRounds = 40;
  std::atomic<TwkSession *> stale[kMakers] = {};
  std::atomic<bool> stop{false};
  std::atomic<int> badAnswers{0};
  std::thread prober([&] {
    while (!stop.load()) {
      for (auto &p : stale) {
        TwkSession *s = p.load();
        if (s == nullptr) continue;
        TwkErrorSType err = CleanRecord();
        const int answer = TwkTsCallInProgress(s, &err);
        // Live again (the record was reused) or logged out.
        if (!(answer >= 0 || (answer == -1 && err.number == 4100))) badAnswers++;
      }
    }
  });
  std::vector<std::thread> makers;
  for (int m = 0; m < kMakers; m++) {
    makers.emplace_back([&, m] {
      for (int r = 0; r < kRounds; r++) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        TwkErrorSType err = CleanRecord();
        TwkSession *s = TsAttachConnectedSession(fds[0], 0, 0, &err);
        ASSERT_NE(s, nullptr);
        stale[m].store(s);
        EXPECT_EQ(TsDetachSession(s, &err), 1);
        close(fds[1]);
      }
    });
  }
  for (std::thread &t : makers) t.join();
  stop = true;
  prober.join();
  EXPECT_EQ(badAnswers.load(), 0);
}

}  // namespace ts_threads_test
