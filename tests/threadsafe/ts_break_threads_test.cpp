// Breaks among threads on one session: a thread waiting for events,
// executors of long sources, a thread asking for the socket and a thread
// sending breaks, with TLS kept after the login and with TLS ended (a plain
// socket).  The stand-in session process checks every command it receives:
// a break byte inside a command would end it short.  Then, with no command
// in flight, every break that the exports send must reach it.  Run under
// ThreadSanitizer too.
//
// And a command whose write waits for a session process that reads nothing:
// a cancelled wait must still end within its second.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/peer_wait.h"
#include "plx_ssl_state.h"
#include "support/ts_peer_rig.h"
#include "ts_session.h"
#include "twk_oop.h"
#include "twk_ts.h"

namespace ts_break_threads_test {

using ts_test::CleanRecord;
using ts_test::TsPeerRig;

constexpr int kExecuteItems = 7;
// Long enough that a command goes out in several writes.
constexpr size_t kSourceSize = 75 * 1024;
constexpr int kExecutors = 2;
constexpr int kRoundsPerExecutor = 40;
constexpr int kQuietBreaks = 100;
// Bounds for guards that only keep a fault from hanging the suite.
constexpr int kGuardMs = 60000;
constexpr std::chrono::seconds kGuardWait{60};

OopType sourceOop(int executor, int round) {
  return (static_cast<OopType>(executor + 1) << 20 | static_cast<OopType>(round)) << 8 | 1;
}

char sourceByte(OopType id, size_t i) {
  return static_cast<char>('a' + (id / 256 + i) % 26);
}

std::string sourceFor(OopType id) {
  std::string text(kSourceSize, ' ');
  for (size_t i = 0; i < text.size(); i++) text[i] = sourceByte(id, i);
  return text;
}

// The session process's execute: answers the source's id plus 0x100 when
// the source arrived intact, with a signal from another session first (it
// wakes the waiting thread, which then reads the session socket itself).
void scriptExecute(peer::PeerSession &session) {
  session.on(peer::kPeerExecuteStrFromContext, kExecuteItems,
             [](const peer::PeerCommand &cmd, peer::PeerReply &r) {
               const OopType id = cmd.items[0].scalar;
               const std::vector<uint8_t> &text = cmd.items[2].bytes;
               bool intact = text.size() == kSourceSize;
               for (size_t i = 0; intact && i < text.size(); i++) {
                 intact = text[i] == static_cast<uint8_t>(sourceByte(id, i));
               }
               r.out.signal(12);
               r.out.oop(intact ? id + 0x100 : OOP_NIL);  // nil: the source did not arrive intact
             });
}

size_t breaksIn(const std::vector<peer::PeerCommand> &got, size_t from, size_t to) {
  size_t n = 0;
  for (size_t i = from; i < to; i++) n += got[i].kind != peer::PeerEventKind::command ? 1 : 0;
  return n;
}

// Index of the command with this source id in what the peer received.
size_t indexOf(const std::vector<peer::PeerCommand> &got, OopType id) {
  for (size_t i = 0; i < got.size(); i++) {
    if (got[i].kind == peer::PeerEventKind::command && !got[i].items.empty() &&
        got[i].items[0].scalar == id) {
      return i;
    }
  }
  return got.size();
}

class TsBreakThreadsTest : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(TlsKeptAndEnded, TsBreakThreadsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "TlsKept" : "TlsEnded");
                         });

TEST_P(TsBreakThreadsTest, BreaksNeverLandInsideACommandAndNoneBetweenCommandsIsLost) {
  const bool tls = GetParam();
  TsPeerRig rig(false, false, tls);
  scriptExecute(rig.session);
  rig.start();
  ASSERT_NE(rig.ts, nullptr);
  TwkSession *s = rig.ts;

  std::atomic<int> wrong{0};
  std::atomic<bool> stopWaiter{false};
  auto waiter = std::async(std::launch::async, [s, &wrong, &stopWaiter] {
    int events = 0;
    while (!stopWaiter.load()) {
      TwkErrorSType err = CleanRecord();
      int32_t event = -1;
      const int answer = TwkTsWaitForEvent(s, 0, &event, &err);
      if (answer == 1 && event == 4) {
        events++;
      } else if (answer != 0) {
        wrong++;
        return events;
      }
    }
    return events;
  });
  std::atomic<bool> stopProbes{false};
  std::thread socketProbe([s, &wrong, &stopProbes] {
    while (!stopProbes.load()) {
      TwkErrorSType err = CleanRecord();
      if (TwkTsSocket(s, &err) < 0) wrong++;
      std::this_thread::yield();
    }
  });

  auto execute = [s](OopType id, const std::string &text, TwkErrorSType *err) {
    return TwkTsExecute(s, text.c_str(), id, OOP_NIL, OOP_NIL, 0, 0, err);
  };

  // Executors and breaks at once: a break goes out between commands or not
  // at all.
  std::atomic<bool> executing{true};
  std::thread breaker([s, &wrong, &executing] {
    while (executing.load()) {
      TwkErrorSType err = CleanRecord();
      if (TwkTsBreak(s, 0, &err) != 1) wrong++;
      // Paced, so that the session process (which records every break)
      // keeps up; a pause of any length is no condition of the verdict.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<std::thread> executors;
  for (int e = 0; e < kExecutors; e++) {
    executors.emplace_back([e, &execute, &wrong] {
      for (int round = 0; round < kRoundsPerExecutor; round++) {
        const OopType id = sourceOop(e, round);
        const std::string text = sourceFor(id);
        for (;;) {
          TwkErrorSType err = CleanRecord();
          const OopType answer = execute(id, text, &err);
          if (err.number == 2203) {
            // Another executor has the session: this round again.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
          }
          if (answer != id + 0x100 || err.number != 0) wrong++;
          break;
        }
      }
    });
  }
  for (std::thread &t : executors) t.join();
  executing = false;
  breaker.join();
  EXPECT_EQ(wrong.load(), 0);

  // No command in flight: every break is sent, and each reaches the
  // session process between the two marks.
  const OopType firstMark = sourceOop(kExecutors, 0);
  const OopType lastMark = sourceOop(kExecutors, 1);
  TwkErrorSType err = CleanRecord();
  EXPECT_EQ(execute(firstMark, sourceFor(firstMark), &err), firstMark + 0x100) << err.message;
  for (int i = 0; i < kQuietBreaks; i++) {
    err = CleanRecord();
    EXPECT_EQ(TwkTsBreak(s, i % 2, &err), 1) << err.message;
  }
  err = CleanRecord();
  EXPECT_EQ(execute(lastMark, sourceFor(lastMark), &err), lastMark + 0x100) << err.message;

  stopProbes = true;
  socketProbe.join();
  stopWaiter = true;
  // The waiter is inside a wait or about to enter one: cancel until it has
  // seen the flag.
  peer_wait::Until(
      [&] {
        if (waiter.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
        err = CleanRecord();
        TwkTsCancelWaitForEvent(s, &err);
        return false;
      },
      kGuardMs, 0);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  waiter.get();
  EXPECT_EQ(wrong.load(), 0);
  rig.finish();

  EXPECT_EQ(rig.session.failure(), "");
  const std::vector<peer::PeerCommand> got = rig.session.received();
  const size_t first = indexOf(got, firstMark);
  const size_t last = indexOf(got, lastMark);
  ASSERT_LT(first, last);
  ASSERT_LT(last, got.size());
  EXPECT_EQ(breaksIn(got, first + 1, last), static_cast<size_t>(kQuietBreaks));
  size_t commands = 0;
  for (const peer::PeerCommand &c : got) commands += c.kind == peer::PeerEventKind::command;
  EXPECT_EQ(commands, static_cast<size_t>(kExecutors * kRoundsPerExecutor + 2));
}

// A session process that reads nothing once TLS is up: a long command's
// write waits for it for ever.  Meanwhile waits begin and are cancelled; a
// wait reads the session's input through the TLS library, so the write
// must not keep the TLS state locked while it waits for the peer.
TEST(TsBreakWaitTest, ACancelledWaitEndsWhileACommandWaitsForThePeer) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  struct Done {
    std::shared_ptr<std::atomic<bool>> flag;
    ~Done() { *flag = true; }
  } doneOnExit{done};
  peer::Server server([done](peer::Conn &c) {
    peer::TlsConfig config;
    config.mode = peer::TlsMode::kAnonymous;
    if (!c.startTls(config)) return;
    while (!*done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    c.resetNow();
  });
  const int fd = ts_test::ConnectLoopback(server.port());
  ASSERT_GE(fd, 0);
  TwkErrorSType err = CleanRecord();
  TwkSession *s = TsAttachConnectedSession(fd, 0, 0, &err);
  ASSERT_NE(s, nullptr) << err.message;
  ASSERT_EQ(PlxSslConnect(&s->transport.netConnection, PLX_SSL_ANON_CLIENT), 1);

  // Far more than the socket buffers of both ends hold.
  const std::string source(64u << 20, 'x');
  std::atomic<bool> executed{false};
  std::thread executor([s, &source, &executed] {
    TwkErrorSType e = CleanRecord();
    TwkTsExecute(s, source.c_str(), OOP_NIL, OOP_NIL, OOP_NIL, 0, 0, &e);
    executed = true;
  });
  // The connection is full once the socket stays unwritable: the executor
  // can only wait for the peer from then on.
  bool full = false;
  peer_wait::Until(
      [&] {
        if (executed.load()) return true;
        struct pollfd p = {fd, POLLOUT, 0};
        full = poll(&p, 1, 0) == 0;
        return full;
      },
      kGuardMs);
  EXPECT_TRUE(full);

  // A wait that the cancel could not end is ended by the peer's reset
  // below: its future is kept until then.
  std::vector<std::future<int>> waiters;
  for (int round = 0; round < 10; round++) {
    SCOPED_TRACE(round);
    waiters.push_back(std::async(std::launch::async, [s] {
      TwkErrorSType e = CleanRecord();
      int32_t event = -1;
      return TwkTsWaitForEvent(s, 0, &event, &e) * 100 + event;
    }));
    peer_wait::Until([s] { return s->transport.waiterInside.load(); }, kGuardMs);
    err = CleanRecord();
    const int cancelled = TwkTsCancelWaitForEvent(s, &err);
    EXPECT_EQ(cancelled, 1) << err.number << " " << err.message;
    if (err.number != 0) break;
    // The cancel has ended the wait; a wait that it did not end is reported
    // with what the session shows, and left to the reset.
    if (waiters.back().wait_for(kGuardWait) != std::future_status::ready) {
      ADD_FAILURE() << "the cancel answered " << cancelled << ", but its wait had not ended "
                    << kGuardWait.count()
                    << " s later; threads waiting: " << s->transport.waitCount.load()
                    << ", a waiter inside: " << s->transport.waiterInside.load()
                    << ", waits ended: " << s->transport.waitExits.load()
                    << ", the command's write ended: " << executed.load();
      break;
    }
    EXPECT_EQ(waiters.back().get(), 0);
    waiters.pop_back();
  }
  *done = true;
  executor.join();
  EXPECT_TRUE(executed.load());
  for (auto &w : waiters) w.get();
  err = CleanRecord();
  peer_wait::Until([s] { return s->transport.waitCount.load() == 0; }, kGuardMs);
  EXPECT_EQ(TsDetachSession(s, &err), 1) << err.message;
  EXPECT_TRUE(server.waitDone(60000));
}

}  // namespace ts_break_threads_test
