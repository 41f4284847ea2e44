// What the calls of a session say once its connection is lost: the call that
// met the loss names it, and a break or a call that comes later (from
// another thread) says the connection is gone, however long its command.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "plx_transport.h"
#include "support/ts_peer_rig.h"
#include "twk_ts.h"

namespace ts_lost_connection_test {

using ts_test::Call;
using ts_test::CleanRecord;
using ts_test::kTestRequest;
using ts_test::TsPeerRig;

constexpr const char *kGone = "plx sendOutput: invalid netConnection";

struct Loss {
  const char *what;
  bool tls;
  peer::PeerEnding ending;
};

const Loss kLosses[] = {
    {"plain, closed", false, peer::PeerEnding::close},
    {"plain, reset", false, peer::PeerEnding::reset},
    {"TLS, closed", true, peer::PeerEnding::close},
    {"TLS, reset", true, peer::PeerEnding::reset},
};

// The session process ends the connection inside its reply to kTestRequest.
void scriptLoss(TsPeerRig &rig, peer::PeerEnding ending) {
  rig.session.on(kTestRequest, 0, [ending](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.oop(0x1234501);
    r.delivery.cutAt = 6;
    r.delivery.ending = ending;
  });
}

// Runs kTestRequest, which loses the connection; answers the call's error.
TwkErrorSType loseTheConnection(TsPeerRig &rig) {
  TwkErrorSType err = CleanRecord();
  EXPECT_FALSE(Call(rig.ts, &err, kTestRequest, nullptr, [](TsTransport *t) { PlxReadOop(t); }));
  return err;
}

// The read that meets the loss names it after the library's prefix: one
// separator, then a text (a TLS text that brings its own separator is not
// left to double it).
TEST(TsLostConnectionTest, TheCallThatMeetsTheLossNamesIt) {
  const std::string prefix = "twkts handleSocketReadErr, ";
  for (const Loss &c : kLosses) {
    SCOPED_TRACE(c.what);
    TsPeerRig rig(false, false, c.tls);
    scriptLoss(rig, c.ending);
    rig.start();
    const TwkErrorSType err = loseTheConnection(rig);
    const std::string message = err.message;
    EXPECT_EQ(err.number, 4137);
    ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
    const std::string rest = message.substr(prefix.size());
    ASSERT_FALSE(rest.empty()) << message;
    EXPECT_NE(rest[0], ',') << message;
    EXPECT_NE(rest[0], ' ') << message;
    EXPECT_EQ(message.find(", ,"), std::string::npos) << message;
    rig.finish();
  }
}

// After the loss, a break from another thread and a call from another thread
// both fail with the lost connection's number and the text that says so; a
// call whose command is too long to be held whole writes pieces of it while
// it is composed, and says the same.
TEST(TsLostConnectionTest, BreaksAndLaterCallsSayTheConnectionIsGone) {
  struct Later {
    const char *what;
    bool fullCompression;
    int items;  // 16 bytes each: 20,000 are more than the output buffer holds
  };
  const Later laters[] = {
      {"a short command", false, 1},
      {"a long command", false, 20000},
      {"a long command, full compression", true, 20000},
  };
  for (const Loss &c : kLosses) {
    for (const Later &l : laters) {
      SCOPED_TRACE(std::string(c.what) + ", " + l.what);
      TsPeerRig rig(false, l.fullCompression, c.tls);
      scriptLoss(rig, c.ending);
      rig.start();
      EXPECT_EQ(loseTheConnection(rig).number, 4137);

      TwkErrorSType breakErr = CleanRecord();
      TwkErrorSType callErr = CleanRecord();
      int breakAnswer = -1;
      bool called = true;
      std::thread other([&] {
        breakAnswer = TwkTsBreak(rig.ts, 1, &breakErr);
        called = Call(
            rig.ts, &callErr, kTestRequest,
            [&l](TsTransport *t) {
              for (int i = 0; i < l.items; i++) PlxSendInt64(t, 0x1000001, PlxArg::OOP);
            },
            [](TsTransport *t) { PlxReadOop(t); });
      });
      other.join();
      EXPECT_EQ(breakAnswer, 0);
      EXPECT_EQ(breakErr.number, 4137);
      EXPECT_STREQ(breakErr.message, kGone);
      EXPECT_FALSE(called);
      EXPECT_EQ(callErr.number, 4137);
      EXPECT_STREQ(callErr.message, kGone);
      rig.finish();
    }
  }
}

// The event that a wait on another thread, as an application makes it,
// reports (-1: none).
int32_t EventSeenByAWaiter(TwkSession *ts) {
  int32_t event = -1;
  std::thread waiter([&] {
    TwkErrorSType waitErr = CleanRecord();
    EXPECT_EQ(TwkTsWaitForEvent(ts, 0, &event, &waitErr), 1) << waitErr.message;
  });
  waiter.join();
  return event;
}

// The session process drops a TLS session while a non-blocking call is
// pending and another thread waits for events: the wait meets the end first
// (a fatal error for the TLS layer), and the result's read then gets only
// the TLS layer's refusal, whose text begins with its own separator.  The
// read names it after one separator, not two.
TEST(TsLostConnectionTest, AReadAfterTheTlsLayerGaveUpNamesTheEndOnce) {
  TsPeerRig rig(false, false, true);
  rig.session.on(peer::kPeerExecuteStrFromContext, 7,
                 [](const peer::PeerCommand &, peer::PeerReply &r) {
                   r.delivery.ending = peer::PeerEnding::close;
                 });
  rig.start();
  TwkErrorSType err = CleanRecord();
  ASSERT_EQ(TwkTsNbExecute(rig.ts, "3+4", 74753, OOP_NIL, OOP_NIL, 0, 0, &err), 1);
  EXPECT_EQ(EventSeenByAWaiter(rig.ts), 6);  // disconnected
  err = CleanRecord();
  EXPECT_EQ(TwkTsNbResult(rig.ts, &err), OOP_ILLEGAL);
  EXPECT_EQ(err.number, 4137);
  EXPECT_STREQ(err.message, "twkts handleSocketReadErr, unexpected EOF from SSL");
  rig.finish();
}

// The same after the wait met the end of a TLS session that no call was
// using: the next call's command gets the TLS layer's refusal, named at the
// head of the message without a separator before it.
TEST(TsLostConnectionTest, AWriteAfterTheTlsLayerGaveUpNamesTheEndAtTheHead) {
  TsPeerRig rig(false, false, true);
  rig.session.on(kTestRequest, 0, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.oop(0x1234501);
    r.delivery.ending = peer::PeerEnding::close;
  });
  rig.start();
  TwkErrorSType err = CleanRecord();
  EXPECT_TRUE(Call(rig.ts, &err, kTestRequest, nullptr, [](TsTransport *t) { PlxReadOop(t); }));
  EXPECT_EQ(EventSeenByAWaiter(rig.ts), 6);  // disconnected
  err = CleanRecord();
  EXPECT_FALSE(Call(rig.ts, &err, kTestRequest, nullptr, [](TsTransport *t) { PlxReadOop(t); }));
  EXPECT_EQ(err.number, 4137);
  EXPECT_STREQ(err.message, "unexpected EOF from SSL, during writeOutput");
  rig.finish();
}

}  // namespace ts_lost_connection_test
