// Session records: the pointer checks and the guards under which errors are
// posted, the ownership of a call and its contention, the probes beside a
// call, and what a logged-out pointer answers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plx_wire.h"
#include "support/ts_peer_rig.h"
#include "ts_session.h"
#include "twk_ts.h"

namespace ts_session_test {

using ts_test::CleanRecord;
using ts_test::TsPeerRig;

// A live session on one end of a socket pair (the other end is kept open
// and read by nobody): enough for everything that sends nothing.
struct IdleSession {
  IdleSession() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    TwkErrorSType err = CleanRecord();
    s = TsAttachConnectedSession(fds[0], 0, 0, &err);
    EXPECT_NE(s, nullptr) << err.message;
  }
  ~IdleSession() {
    if (s != nullptr && tsSessionLooksLive(s)) {
      TwkErrorSType err = CleanRecord();
      TsDetachSession(s, &err);
    }
    close(fds[1]);
  }
  int fds[2] = {-1, -1};
  TwkSession *s = nullptr;
};

TEST(TsSessionTest, PointersThatNameNoSessionAreRefusedWith4100) {
  IdleSession gone;
  TwkSession *retired = gone.s;
  TwkErrorSType err = CleanRecord();
  ASSERT_EQ(TsDetachSession(retired, &err), 1);

  struct Case {
    const char *name;
    TwkSession *pointer;
    const char *message;
  };
  const Case cases[] = {
      {"null", nullptr, "argument not a valid TwkSession pointer, arg < 0x1000 "},
      {"low", reinterpret_cast<TwkSession *>(uintptr_t{0x10}),
       "argument not a valid TwkSession pointer, arg < 0x1000 "},
      {"misaligned", reinterpret_cast<TwkSession *>(uintptr_t{0x1003}),
       "argument not a valid TwkSession pointer, (arg & 0x7) != 0 "},
      {"logged out", retired, "argument is not a valid TwkSession pointer"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Every entry that names a session checks the pointer the same way.
    TwkErrorSType e1 = CleanRecord(), e2 = CleanRecord(), e3 = CleanRecord(), e4 = CleanRecord(),
                  e5 = CleanRecord();
    EXPECT_EQ(TwkTsCallInProgress(c.pointer, &e1), -1);
    EXPECT_EQ(TwkTsSocket(c.pointer, &e2), -1);
    EXPECT_EQ(TwkTsKeepAliveCount(c.pointer, &e3), -1);
    EXPECT_EQ(TwkTsSessionIsRemote(c.pointer), -1);
    EXPECT_FALSE(ts_test::Call(c.pointer, &e4, 50, nullptr, nullptr));
    EXPECT_EQ(TsDetachSession(c.pointer, &e5), 0);
    for (const TwkErrorSType *e : {&e1, &e2, &e3, &e4, &e5}) {
      EXPECT_EQ(e->number, 4100);
      EXPECT_EQ(e->category, TWK_ERR_CATEGORY_CLIENT);
      EXPECT_STREQ(e->message, c.message);
      EXPECT_EQ(e->fatal, 0);
    }
  }
}

TEST(TsSessionTest, PostingGuardsKeepWhatTheyMustKeep) {
  struct Case {
    const char *name;
    int32_t before;
    uint8_t fatalBefore;
    TsGuard guard;
    int number;
    bool posted;
    uint8_t fatalAfter;
  };
  const Case cases[] = {
      {"empty record, if empty", 0, 0, TsGuard::ifEmpty, 2203, true, 0},
      {"earlier error, if empty", 1, 0, TsGuard::ifEmpty, 2203, false, 0},
      {"earlier 3999, if below 4000", 3999, 0, TsGuard::ifBelow4000, 4100, true, 0},
      {"earlier 4010, if below 4000", 4010, 1, TsGuard::ifBelow4000, 4100, false, 1},
      {"not fatal, 4004 becomes fatal", 2000, 0, TsGuard::ifNotFatal, 4004, true, 1},
      {"not fatal, 2208 stays not fatal", 0, 0, TsGuard::ifNotFatal, 2208, true, 0},
      {"fatal record kept", 4004, 1, TsGuard::ifNotFatal, 2208, false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TwkErrorSType err = CleanRecord();
    err.number = c.before;
    err.fatal = c.fatalBefore;
    strcpy(err.message, "before");
    strcpy(err.reason, "kept reason");
    err.context = 0x777701;
    err.args[0] = 0x1234501;
    err.argCount = 1;
    tsPostError(&err, c.number, "after", c.guard);
    EXPECT_EQ(err.number, c.posted ? c.number : c.before);
    EXPECT_STREQ(err.message, c.posted ? "after" : "before");
    EXPECT_EQ(err.category, c.posted ? TWK_ERR_CATEGORY_CLIENT : OOP_NIL);
    EXPECT_EQ(err.fatal, c.fatalAfter);
    // Only number, category and message are ever written.
    EXPECT_STREQ(err.reason, "kept reason");
    EXPECT_EQ(err.context, 0x777701u);
    EXPECT_EQ(err.args[0], 0x1234501u);
    EXPECT_EQ(err.argCount, 1);
  }
  tsPostError(nullptr, 4100, "nowhere", TsGuard::ifEmpty);  // ignored

  TwkErrorSType err = CleanRecord();
  const std::string longText(1500, 'x');
  tsPostError(&err, 2203, longText.c_str(), TsGuard::ifEmpty);
  EXPECT_EQ(strlen(err.message), 1024u);
}

TEST(TsSessionTest, AnEarlierErrorSurvivesAPointerFailureAndABusySession) {
  IdleSession idle;
  TwkErrorSType fatal = CleanRecord();
  fatal.number = 4010;
  EXPECT_EQ(TwkTsCallInProgress(reinterpret_cast<TwkSession *>(uintptr_t{0x10}), &fatal), -1);
  EXPECT_EQ(fatal.number, 4010);

  // A call is in progress on another thread's behalf: refused with 2203,
  // which does not replace an error already in the record.
  TwkErrorSType owner = CleanRecord();
  ASSERT_NE(tsSessionAcquire(idle.s, &owner), nullptr);
  TwkErrorSType earlier = CleanRecord();
  earlier.number = 1;
  EXPECT_EQ(tsSessionAcquire(idle.s, &earlier), nullptr);
  EXPECT_EQ(earlier.number, 1);
  TwkErrorSType fresh = CleanRecord();
  EXPECT_EQ(tsSessionAcquire(idle.s, &fresh), nullptr);
  EXPECT_EQ(fresh.number, 2203);
  EXPECT_STREQ(fresh.message, "session has call in progress by another C thread");
  tsSessionRelease(idle.s);
}

TEST(TsSessionTest, ProbesAnswerWithoutTakingTheSession) {
  IdleSession idle;
  TwkSession *s = idle.s;
  TwkErrorSType err = CleanRecord();
  EXPECT_EQ(TwkTsCallInProgress(s, &err), 0);
  EXPECT_EQ(TwkTsSessionIsRemote(s), 1);
  EXPECT_EQ(TwkTsKeepAliveCount(s, &err), 0);
  EXPECT_EQ(TwkTsSocket(s, &err), idle.fds[0]);
  EXPECT_EQ(err.number, 0);

  // In a call: the probes see it, and a call started meanwhile by the owner
  // is never refused on their account.
  ASSERT_NE(tsSessionAcquire(s, &err), nullptr);
  EXPECT_EQ(TwkTsCallInProgress(s, &err), 1);
  EXPECT_EQ(TwkTsSessionIsRemote(s), -1);
  EXPECT_EQ(TwkTsSocket(s, &err), idle.fds[0]);
  EXPECT_EQ(err.number, 0);
  EXPECT_EQ(TwkTsKeepAliveCount(s, &err), -1);
  EXPECT_EQ(err.number, 2203);
  tsSessionRelease(s);

  // A non-blocking call pending: 2, and only the calls that may finish it
  // are accepted.
  s->nbState.store(1);
  err = CleanRecord();
  EXPECT_EQ(TwkTsCallInProgress(s, &err), 2);
  EXPECT_EQ(TwkTsSessionIsRemote(s), -1);
  EXPECT_EQ(tsSessionAcquire(s, &err), nullptr);
  EXPECT_EQ(err.number, 2203);
  EXPECT_STREQ(err.message, "session has a TwkTsNb operation in progress");
  s->nbState.store(0);
  EXPECT_EQ(s->inCallCount.load(), 0);

  // The connection closed: the socket query answers -1.
  PlxCloseConnection(&s->transport);
  err = CleanRecord();
  EXPECT_EQ(TwkTsSocket(s, &err), -1);
  EXPECT_EQ(err.number, 0);
}

// Two threads enter a call on one session at the same moment: exactly one
// proceeds, the other is refused at once, and the counter returns to 0.
TEST(TsSessionTest, TwoThreadsOnOneSessionGiveExactlyOne2203) {
  IdleSession idle;
  for (int round = 0; round < 50; round++) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> owners{0};
    std::atomic<int> refused{0};
    // The owner holds the session until both have tried.
    std::atomic<int> tried{0};
    auto contender = [&] {
      TwkErrorSType err = CleanRecord();
      ready++;
      while (!go.load()) std::this_thread::yield();
      TwkSession *got = tsSessionAcquire(idle.s, &err);
      tried++;
      if (got != nullptr) {
        owners++;
        while (tried.load() < 2) std::this_thread::yield();
        tsSessionRelease(got);
      } else if (err.number == 2203) {
        refused++;
      }
    };
    std::thread a(contender), b(contender);
    while (ready.load() < 2) std::this_thread::yield();
    go = true;
    a.join();
    b.join();
    ASSERT_EQ(owners.load(), 1);
    ASSERT_EQ(refused.load(), 1);
    ASSERT_EQ(idle.s->inCallCount.load(), 0);
  }
}

// Probes hammer a session while its owner makes calls and finally logs
// out: no call is refused and the logout succeeds at the first try; after
// it every probe answers as for a dead pointer, reading no freed memory.
TEST(TsSessionTest, ProbesNeverMakeACallOrALogoutFail) {
  TsPeerRig rig;
  rig.session.on(50, 1, [](const peer::PeerCommand &cmd, peer::PeerReply &r) {
    r.out.oop(cmd.items[0].scalar + 8);
  });
  rig.start();
  TwkSession *s = rig.ts;
  std::atomic<bool> stop{false};
  std::vector<std::thread> probes;
  for (int i = 0; i < 4; i++) {
    probes.emplace_back([&, i] {
      while (!stop.load()) {
        TwkErrorSType err = CleanRecord();
        switch (i) {
          case 0:
            TwkTsCallInProgress(s, &err);
            break;
          case 1:
            TwkTsSessionIsRemote(s);
            break;
          case 2:
            TwkTsKeepAliveCount(s, &err);
            break;
          default:
            TwkTsSocket(s, &err);
        }
        // Before the logout a probe never fails; from it on, 4100.
        ASSERT_TRUE(err.number == 0 || err.number == 4100 || err.number == 2203) << err.number;
      }
    });
  }
  for (int i = 0; i < 200; i++) {
    TwkErrorSType err = CleanRecord();
    uint64_t got = 0;
    ASSERT_TRUE(ts_test::Call(
        s, &err, 50, [i](TsTransport *t) { PlxSendInt64(t, 0x100 + i, PlxArg::OOP); },
        [&got](TsTransport *t) { got = PlxReadOop(t); }))
        << err.number << " " << err.message;
    ASSERT_EQ(got, 0x108u + i);
  }
  TwkErrorSType err = CleanRecord();
  EXPECT_EQ(TsDetachSession(s, &err), 1);
  stop = true;
  for (std::thread &t : probes) t.join();
  err = CleanRecord();
  EXPECT_EQ(TwkTsCallInProgress(s, &err), -1);
  EXPECT_EQ(err.number, 4100);
  rig.finish();
}

// A transport exception that recorded nothing is reported by its own number,
// 2233 when it has none; one that recorded an error hands that over whole.
TEST(TsSessionTest, ACaughtExceptionIsConvertedIntoTheCallersRecord) {
  IdleSession idle;
  struct Case {
    const char *name;
    int thrown;
    bool recorded;
    int number;
    const char *message;
  };
  const Case cases[] = {
      {"nothing recorded, no number", 0, false, 2233, "Twk Transport Error"},
      {"nothing recorded, a number", 4137, false, 4137, "Twk Transport Error"},
      {"recorded by the transport", 2229, true, 2229, "the recorded text"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TwkErrorSType err = CleanRecord();
    err.number = 9;  // always replaced
    EXPECT_FALSE(tsCall(idle.s, &err, [&c](TsTransport *t) {
      t->errorRecord.number = 0;  // as the start of a command leaves it
      if (c.recorded) plxThrowError(t, c.thrown, "the recorded text");
      throw PlxException(c.thrown);
    }));
    EXPECT_EQ(err.number, c.number);
    EXPECT_STREQ(err.message, c.message);
    EXPECT_EQ(err.category, TWK_ERR_CATEGORY_CLIENT);
    EXPECT_EQ(idle.s->inCallCount.load(), 0);
  }
}

}  // namespace ts_session_test
