// Event waits, their cancellation and breaks against the stand-in session
// process, in the clear and inside TLS: each signal byte's event, bytes that
// arrive on an idle session or inside another thread's reply, a second
// waiter, a cancel with and without a waiter, the end of the connection, and
// breaks before the login has completed and into a running call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/refusing_write_bio.h"
#include "peer_burst.h"
#include "plx_ssl_state.h"
#include "plx_wire.h"
#include "support/ts_peer_rig.h"
#include "ts_session.h"
#include "twk_ts.h"

namespace ts_event_wait_test {

using ts_test::Call;
using ts_test::CleanRecord;
using ts_test::kTestRequest;
using ts_test::OpenDescriptors;
using ts_test::SessionErrorRecord;
using ts_test::TsPeerRig;

// Request kTestRequest answers an OOP; what `later` writes follows once the gate
// is opened, on a session that is then idle.
void scriptLater(TsPeerRig &rig, std::shared_ptr<peer::PeerGate> gate,
                 std::function<void(peer::PeerReply &)> later) {
  rig.session.on(kTestRequest, 0, [gate, later](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.oop(0x1001);
    const size_t cut = r.out.take().size();
    r.out.oop(0x1001);
    later(r);
    peer::PeerSendInBursts(r, {cut}, gate);
  });
}

OopType callCode(TwkSession *s, TwkErrorSType *err) {
  OopType got = OOP_ILLEGAL;
  Call(s, err, kTestRequest, nullptr, [&got](TsTransport *t) { got = PlxReadOop(t); });
  return got;
}

struct WaitResult {
  int answer;
  int32_t event;
  TwkErrorSType err;
};

WaitResult waitOnce(TwkSession *s, int32_t pauseMs = 0) {
  WaitResult w{0, -1, CleanRecord()};
  w.answer = TwkTsWaitForEvent(s, pauseMs, &w.event, &w.err);
  return w;
}

// Waits (on a condition, never a sleep) until a thread is inside the wait.
void awaitWaiter(TwkSession *s) {
  while (!s->transport.waiterInside.load()) std::this_thread::yield();
}

// Every signal byte that reaches an idle session, read by the wait itself.
TEST(TsEventWaitTest, EachSignalByteOnAnIdleSession) {
  struct Case {
    uint8_t byte;
    int answer;
    int32_t event;
  };
  const Case cases[] = {{12, 1, 4}, {13, 0, 0}, {14, 1, 2}, {15, 1, 3},
                        {16, 1, 1}, {17, 1, 5}, {18, 0, 0}, {19, 1, 6}};
  for (bool tls : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "byte " << int(c.byte) << (tls ? " tls" : ""));
      TsPeerRig rig(false, false, tls);
      auto gate = std::make_shared<peer::PeerGate>();
      scriptLater(rig, gate, [&](peer::PeerReply &r) { r.out.signal(c.byte); });
      rig.start();
      TwkErrorSType err = CleanRecord();
      ASSERT_EQ(callCode(rig.ts, &err), 0x1001u) << err.message;
      const int keepAlives = TwkTsKeepAliveCount(rig.ts, &err);
      gate->open();
      const WaitResult w = waitOnce(rig.ts);
      EXPECT_EQ(w.answer, c.answer) << w.err.message;
      EXPECT_EQ(w.event, c.event);
      EXPECT_EQ(w.err.number, 0);
      EXPECT_EQ(TwkTsKeepAliveCount(rig.ts, &err), keepAlives + (c.byte == 13 ? 1 : 0));
      // The session is still usable (the wait took only its byte).
      EXPECT_EQ(TwkTsCallInProgress(rig.ts, &err), 0);
      rig.finish();
      EXPECT_EQ(rig.session.failure(), "");
    }
  }
}

// A signal byte in the middle of another thread's reply: that call's reader
// passes it to the waiting thread, and the reply is read intact.
TEST(TsEventWaitTest, SignalInsideAnotherThreadsReplyWakesTheWaiter) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "plain");
    TsPeerRig rig(false, false, tls);
    rig.session.on(kTestRequest, 0, [](const peer::PeerCommand &, peer::PeerReply &r) {
      r.delivery.between = {16};
      r.out.oop(0x2001);
      r.out.int32(77);
      r.out.result();
    });
    rig.start();
    auto waiter = std::async(std::launch::async, [&] { return waitOnce(rig.ts); });
    awaitWaiter(rig.ts);
    TwkErrorSType err = CleanRecord();
    OopType oop = 0;
    int32_t i = 0;
    ASSERT_TRUE(Call(rig.ts, &err, kTestRequest, nullptr, [&](TsTransport *t) {
      oop = PlxReadOop(t);
      i = PlxReadInt(t);
      PlxReadResult(t);
    })) << err.message;
    EXPECT_EQ(oop, 0x2001u);
    EXPECT_EQ(i, 77);
    const WaitResult w = waiter.get();
    EXPECT_EQ(w.answer, 1);
    EXPECT_EQ(w.event, 1);
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
  }
}

// One waiter at a time; a cancel without a waiter leaves nothing behind,
// one with a waiter wakes it with event 0.
TEST(TsEventWaitTest, SecondWaiterAndCancels) {
  TsPeerRig rig;
  auto gate = std::make_shared<peer::PeerGate>();
  scriptLater(rig, gate, [](peer::PeerReply &r) { r.out.signal(14); });
  rig.start();
  TwkErrorSType err = CleanRecord();
  EXPECT_EQ(TwkTsCancelWaitForEvent(rig.ts, &err), 0);
  EXPECT_EQ(err.number, 2203);
  EXPECT_STREQ(err.message, "session has no wait in progress");

  auto first = std::async(std::launch::async, [&] { return waitOnce(rig.ts); });
  awaitWaiter(rig.ts);
  WaitResult second = waitOnce(rig.ts);
  EXPECT_EQ(second.answer, -1);
  EXPECT_EQ(second.err.number, 2203);
  EXPECT_STREQ(second.err.message, "session has wait in progress by another C thread");
  err = CleanRecord();
  EXPECT_EQ(TwkTsCancelWaitForEvent(rig.ts, &err), 1) << err.message;
  WaitResult w = first.get();
  EXPECT_EQ(w.answer, 0);
  EXPECT_EQ(w.event, 0);
  EXPECT_EQ(w.err.number, 0);

  // The next wait sees the session process's commit, not an old cancel.
  ASSERT_EQ(callCode(rig.ts, &err), 0x1001u);
  err = CleanRecord();
  EXPECT_EQ(TwkTsCancelWaitForEvent(rig.ts, &err), 0);
  gate->open();
  w = waitOnce(rig.ts);
  EXPECT_EQ(w.answer, 1);
  EXPECT_EQ(w.event, 2);
  rig.finish();
  EXPECT_EQ(rig.session.failure(), "");
}

// The connection ends during a wait: event 6, the pair is closed, and the
// next wait makes a new one (and meets the end again).
TEST(TsEventWaitTest, DisconnectionEndsTheWait) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "plain");
    const int before = OpenDescriptors();
    {
      TsPeerRig rig(false, false, tls);
      auto gate = std::make_shared<peer::PeerGate>();
      rig.session.on(kTestRequest, 0, [gate](const peer::PeerCommand &, peer::PeerReply &r) {
        r.out.oop(0x1001);
        r.onConnection(
            [gate](peer::Conn &c) {
              if (!gate->waitOpened(1, 10000)) return false;
              c.closeNow();
              return true;
            },
            "gate");
      });
      rig.start();
      TwkErrorSType err = CleanRecord();
      ASSERT_EQ(callCode(rig.ts, &err), 0x1001u);
      auto waiter = std::async(std::launch::async, [&] { return waitOnce(rig.ts); });
      awaitWaiter(rig.ts);
      gate->open();
      WaitResult w = waiter.get();
      EXPECT_EQ(w.answer, 1);
      EXPECT_EQ(w.event, 6);
      EXPECT_EQ(rig.ts->transport.eventPairFd, -1);
      EXPECT_EQ(rig.ts->eventPairPeer.load(), -1);
      w = waitOnce(rig.ts);
      EXPECT_EQ(w.answer, 1);
      EXPECT_EQ(w.event, 6);
      // The next call meets the end of the connection itself.
      EXPECT_EQ(callCode(rig.ts, &err), OOP_ILLEGAL);
      EXPECT_NE(err.number, 0);
      rig.finish();
    }
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

TEST(TsEventWaitTest, InvalidPointers) {
  TwkErrorSType err = CleanRecord();
  int32_t event = -1;
  EXPECT_EQ(TwkTsWaitForEvent(nullptr, 0, &event, &err), -1);
  EXPECT_EQ(err.number, 4100);
  err = CleanRecord();
  EXPECT_EQ(TwkTsCancelWaitForEvent(reinterpret_cast<TwkSession *>(0x2004), &err), 0);
  EXPECT_EQ(err.number, 4100);
  err = CleanRecord();
  EXPECT_EQ(TwkTsBreak(reinterpret_cast<TwkSession *>(0x800), 1, &err), 0);
  EXPECT_EQ(err.number, 4100);
}

// A break before the login has completed answers 1 and sends nothing; after
// it, each kind sends its byte.
TEST(TsEventWaitTest, BreaksBeforeAndAfterLogin) {
  TsPeerRig rig;
  rig.session.on(kTestRequest, 0,
                 [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.oop(1); });
  rig.start();
  TwkErrorSType err = CleanRecord();
  rig.ts->transport.loggedIn = 0;
  EXPECT_EQ(TwkTsBreak(rig.ts, 1, &err), 1);
  EXPECT_EQ(TwkTsBreak(rig.ts, 0, &err), 1);
  rig.ts->transport.loggedIn = 1;
  EXPECT_EQ(TwkTsBreak(rig.ts, 1, &err), 1);
  EXPECT_EQ(TwkTsBreak(rig.ts, 0, &err), 1);
  // A request after the breaks shows that nothing else came before it.
  EXPECT_EQ(callCode(rig.ts, &err), 1u);
  EXPECT_EQ(err.number, 0);
  rig.finish();
  const auto got = rig.session.received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, peer::PeerEventKind::hardBreak);
  EXPECT_EQ(got[1].kind, peer::PeerEventKind::softBreak);
  EXPECT_EQ(got[2].kind, peer::PeerEventKind::command);
}

// Over TLS, a socket that cannot get memory may refuse a break's record
// although poll() says it is writable; the TLS library has sealed the
// record by then.  The record must go out whole before the next request,
// which must arrive whole: the break byte must not take the place of the
// request's first byte.
TEST(TsEventWaitTest, ABreakRecordThatTheSocketRefusedGoesOutBeforeTheNextRequest) {
  for (const int hard : {0, 1}) {
    SCOPED_TRACE(hard != 0 ? "hard" : "soft");
    TsPeerRig rig(false, false, true);
    rig.session.on(kTestRequest, 0,
                   [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.oop(1); });
    rig.start();
    const refusing_write_bio::Gate *gate =
        refusing_write_bio::RefuseWrites(rig.ts->transport.netConnection.sslState->connection, 1);
    ASSERT_NE(gate, nullptr);
    TwkErrorSType err = CleanRecord();
    EXPECT_EQ(TwkTsBreak(rig.ts, hard, &err), 1) << err.message;
    EXPECT_EQ(gate->refused, 1) << "the socket took the break at once";
    EXPECT_EQ(callCode(rig.ts, &err), 1u);
    EXPECT_EQ(err.number, 0) << err.message;
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
    const auto got = rig.session.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind,
              hard != 0 ? peer::PeerEventKind::hardBreak : peer::PeerEventKind::softBreak);
    EXPECT_EQ(got[1].kind, peer::PeerEventKind::command);
  }
}

// A break from another thread into a call that waits for its reply: the
// session process answers with an error, which the call receives.
TEST(TsEventWaitTest, BreakIntoARunningCall) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "plain");
    TsPeerRig rig(false, false, tls);
    rig.session.on(kTestRequest, 0, [](const peer::PeerCommand &, peer::PeerReply &r) {
      r.awaitBreak(10000);
      r.out.errorPacket(SessionErrorRecord(6004, "hard break"));
    });
    rig.start();
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    TwkErrorSType callErr = CleanRecord();
    std::thread caller([&] {
      (void)callCode(rig.ts, &callErr);
      std::lock_guard<std::mutex> hold(m);
      done = true;
      cv.notify_all();
    });
    // A break finds the send lock taken while the request is composed and
    // is then not sent; it is repeated until the call has ended.
    std::unique_lock<std::mutex> hold(m);
    while (!done) {
      TwkErrorSType err = CleanRecord();
      EXPECT_EQ(TwkTsBreak(rig.ts, 1, &err), 1);
      cv.wait_for(hold, std::chrono::milliseconds(20));
    }
    hold.unlock();
    caller.join();
    EXPECT_EQ(callErr.number, 6004);
    EXPECT_STREQ(callErr.message, "hard break");
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
  }
}

// A wait beside a pending non-blocking call never takes a byte of its
// reply: the result is read intact, and a signal that follows the reply
// still wakes the waiter once the result has been read.
TEST(TsEventWaitTest, AWaitLeavesAPendingReplyAlone) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "plain");
    TsPeerRig rig(false, false, tls);
    auto gate = std::make_shared<peer::PeerGate>();
    rig.session.on(13, 7, [gate](const peer::PeerCommand &, peer::PeerReply &r) {
      r.out.oop(0x8801);
      const size_t cut = r.out.take().size();
      r.out.oop(0x8801);
      r.out.signal(14);
      peer::PeerSendInBursts(r, {cut}, gate);
    });
    rig.start();
    TwkErrorSType err = CleanRecord();
    ASSERT_EQ(TwkTsNbExecute(rig.ts, "3+4", 74753, OOP_NIL, OOP_NIL, 0, 0, &err), 1);
    auto waiter = std::async(std::launch::async, [&] { return waitOnce(rig.ts); });
    awaitWaiter(rig.ts);
    EXPECT_EQ(TwkTsNbPoll(rig.ts, -1, &err), 1) << err.message;
    EXPECT_EQ(TwkTsNbResult(rig.ts, &err), 0x8801u) << err.message;
    gate->open();
    const WaitResult w = waiter.get();
    EXPECT_EQ(w.answer, 1);
    EXPECT_EQ(w.event, 2);
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
  }
}

}  // namespace ts_event_wait_test
