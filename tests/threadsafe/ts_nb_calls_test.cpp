// Non-blocking calls against the stand-in session process: the request
// each start sends, the pending state seen by other calls and the probes,
// polls while the reply is held back and as it arrives in bursts (with
// signal bytes before it, in the clear and inside TLS), the result or the
// error it carries, a connection that fails while polled, and the logouts of
// a session with a call pending.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <future>
#include <string>
#include <memory>

#include "peer_burst.h"
#include "support/ts_login_rig.h"
#include "support/ts_peer_rig.h"
#include "twk_login.h"
#include "twk_oop.h"
#include "twk_ts.h"

namespace ts_nb_calls_test {

using ts_test::CleanRecord;
using ts_test::ExpectOneCommand;
using ts_test::SessionErrorRecord;
using ts_test::TsLoginRig;
using ts_test::TsLoginRigOptions;
using ts_test::TsPeerRig;
using ArgKind = peer::ArgKind;

// The reply to request code: what `write` puts out, in bursts at the cuts,
// each after the gate opens once more.
void scriptBursts(TsPeerRig &rig, uint8_t code, int items, std::vector<size_t> cuts,
                  std::shared_ptr<peer::PeerGate> gate,
                  std::function<void(peer::PeerWriter &)> write) {
  rig.session.on(code, items, [=](const peer::PeerCommand &, peer::PeerReply &r) {
    write(r.out);
    peer::PeerSendInBursts(r, cuts, gate);
  });
}

TEST(TsNbCallsTest, WithoutAPendingCall) {
  TsPeerRig rig;
  rig.start();
  TwkErrorSType err = CleanRecord();
  EXPECT_EQ(TwkTsNbResult(rig.ts, &err), OOP_ILLEGAL);
  EXPECT_EQ(err.number, 2203);
  EXPECT_STREQ(err.message, "no Nb call in progress");
  err = CleanRecord();
  EXPECT_EQ(TwkTsNbPoll(rig.ts, 0, &err), -1);
  EXPECT_EQ(err.number, 2203);
  EXPECT_STREQ(err.message, "No Nb call in progress");
  err = CleanRecord();
  // Readable memory without the magic number.
  alignas(8) static uint8_t notASession[512] = {};
  EXPECT_EQ(TwkTsNbPoll(reinterpret_cast<TwkSession *>(notASession), 0, &err), -1);
  EXPECT_EQ(err.number, 4100);
  err = CleanRecord();
  EXPECT_EQ(TwkTsNbResult(nullptr, &err), OOP_ILLEGAL);
  EXPECT_EQ(err.number, 4100);
  rig.finish();
  EXPECT_TRUE(rig.session.commands().empty());
}

// The pending state: other calls are refused, the probes see it, polls do
// not wait while the reply is held back; signal bytes before the reply do
// not make it ready; the reply's first bytes do, and the result is read
// whole once the rest has come.
TEST(TsNbCallsTest, PendingCallPolledWhileItsReplyArrivesInBursts) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "plain");
    TsPeerRig rig(false, false, tls);
    auto gate = std::make_shared<peer::PeerGate>();
    // Burst 1: nothing; 2: a keep-alive and a commit signal; 3: the first 3
    // bytes of the result; 4: the rest.
    scriptBursts(rig, peer::kPeerExecuteStrFromContext, 7, {0, 2, 5}, gate,
                 [](peer::PeerWriter &out) {
                   out.signal(13);
                   out.signal(14);
                   out.oop(0x8801);
                 });
    rig.start();
    TwkErrorSType err = CleanRecord();
    ASSERT_EQ(TwkTsNbExecute(rig.ts, "3+4", 74753, OOP_NIL, OOP_NIL, 0, 0, &err), 1) << err.message;
    EXPECT_EQ(TwkTsCallInProgress(rig.ts, &err), 2);
    EXPECT_EQ(TwkTsExecute(rig.ts, "1", 74753, OOP_NIL, OOP_NIL, 0, 0, &err), OOP_ILLEGAL);
    EXPECT_EQ(err.number, 2203);
    EXPECT_STREQ(err.message, "session has a TwkTsNb operation in progress");
    err = CleanRecord();
    EXPECT_EQ(TwkTsNbExecute(rig.ts, "1", 74753, OOP_NIL, OOP_NIL, 0, 0, &err), 0);
    EXPECT_EQ(err.number, 2203);

    err = CleanRecord();
    EXPECT_EQ(TwkTsNbPoll(rig.ts, 0, &err), 0);
    gate->open();
    // Only signal bytes can arrive now: a poll that waits for them still
    // finds no reply.
    EXPECT_EQ(TwkTsNbPoll(rig.ts, 0, &err), 0);
    gate->open();
    EXPECT_EQ(TwkTsNbPoll(rig.ts, -1, &err), 1) << err.message;
    // Buffered now: ready again without looking at the socket.
    EXPECT_EQ(TwkTsNbPoll(rig.ts, 0, &err), 1);
    EXPECT_EQ(err.number, 0);
    gate->open();
    EXPECT_EQ(TwkTsNbResult(rig.ts, &err), 0x8801u);
    EXPECT_EQ(err.number, 0) << err.message;
    EXPECT_EQ(TwkTsCallInProgress(rig.ts, &err), 0);
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
    const auto cmds = rig.session.commands();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].items[2].asText(), "3+4");
  }
}

// Each start sends what its blocking form sends; the result or the error of
// the session process reaches TwkTsNbResult, which ends the pending state
// either way.
TEST(TsNbCallsTest, StartsAndResults) {
  struct Case {
    const char *name;
    uint8_t code;
    std::vector<ArgKind> kinds;
    bool fails;
  };
  const Case cases[] = {
      {"execute",
       peer::kPeerExecuteStrFromContext,
       {ArgKind::oop, ArgKind::i64, ArgKind::byteArray, ArgKind::oop, ArgKind::oop, ArgKind::int32,
        ArgKind::uint32},
       false},
      {"perform",
       peer::kPeerPerformNoDebug,
       {ArgKind::oop, ArgKind::byteArray, ArgKind::oopArray, ArgKind::int32, ArgKind::uint32},
       false},
      {"perform failing",
       peer::kPeerPerformNoDebug,
       {ArgKind::oop, ArgKind::byteArray, ArgKind::oopArray, ArgKind::int32, ArgKind::uint32},
       true},
  };
  const OopType args[1] = {0x301};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TsPeerRig rig;
    const bool fails = c.fails;
    rig.session.on(c.code, static_cast<int>(c.kinds.size()),
                   [fails](const peer::PeerCommand &, peer::PeerReply &r) {
                     if (!fails) return r.out.oop(0x9901);
                     r.out.errorPacket(SessionErrorRecord(2010, "doesNotUnderstand"));
                   });
    rig.start();
    TwkErrorSType err = CleanRecord();
    const BoolType sent =
        c.code == peer::kPeerExecuteStrFromContext
            ? TwkTsNbExecute(rig.ts, "3+4", 74753, 0x55, 0x66, 2, 7, &err)
            : TwkTsNbPerform(rig.ts, 0x4401, OOP_ILLEGAL, "at:", args, 1, 1, 3, &err);
    ASSERT_EQ(sent, 1) << err.message;
    EXPECT_EQ(TwkTsNbPoll(rig.ts, -1, &err), 1);
    const OopType got = TwkTsNbResult(rig.ts, &err);
    if (c.fails) {
      EXPECT_EQ(got, OOP_ILLEGAL);
      EXPECT_EQ(err.number, 2010);
      EXPECT_STREQ(err.message, "doesNotUnderstand");
    } else {
      EXPECT_EQ(got, 0x9901u);
      EXPECT_EQ(err.number, 0);
    }
    EXPECT_EQ(TwkTsCallInProgress(rig.ts, &err), 0);
    rig.finish();
    EXPECT_EQ(rig.session.failure(), "");
    ExpectOneCommand(rig.session, c.code, c.kinds);
  }
  // A refused argument combination sends nothing and leaves nothing pending.
  TsPeerRig rig;
  rig.start();
  TwkErrorSType err = CleanRecord();
  EXPECT_EQ(TwkTsNbPerform(rig.ts, 0x4401, 0x7701, "size", nullptr, 0, 0, 0, &err), 0);
  EXPECT_EQ(err.number, 2291);
  EXPECT_EQ(TwkTsCallInProgress(rig.ts, &err), 0);
  rig.finish();
  EXPECT_TRUE(rig.session.commands().empty());
}

// The connection fails while the call is polled for: the connection-lost
// error with the socket's text, the connection closed for every later call.
TEST(TsNbCallsTest, ConnectionFailureWhilePolling) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "plain");
    TsPeerRig rig(false, false, tls);
    rig.session.on(peer::kPeerExecuteStrFromContext, 7,
                   [](const peer::PeerCommand &, peer::PeerReply &r) {
                     r.out.signal(14);
                     r.delivery.ending = peer::PeerEnding::reset;
                   });
    rig.start();
    TwkErrorSType err = CleanRecord();
    ASSERT_EQ(TwkTsNbExecute(rig.ts, "3+4", 74753, OOP_NIL, OOP_NIL, 0, 0, &err), 1);
    EXPECT_EQ(TwkTsNbPoll(rig.ts, -1, &err), -1);
    EXPECT_EQ(err.number, 4137);
    EXPECT_NE(strstr(err.message, "twkts handleSocketReadErr, "), nullptr) << err.message;
    EXPECT_EQ(TwkTsSocket(rig.ts, &err), -1);
    EXPECT_EQ(rig.ts->transport.netConnection.sslOn, 0);
    err = CleanRecord();
    EXPECT_EQ(TwkTsNbResult(rig.ts, &err), OOP_ILLEGAL);
    EXPECT_NE(err.number, 0);
    EXPECT_EQ(TwkTsCallInProgress(rig.ts, &err), 0);
    rig.finish();
  }
}

// Logouts of a session with a call pending, after a real login that keeps
// TLS: the call is broken first and the blocking logout drops its result;
// with bit 0x40 in the call's flags nothing more is sent.
TEST(TsNbCallsTest, LogoutWithACallPending) {
  struct Case {
    const char *name;
    bool blocking;
    int32_t flags;
    bool breakAndRequest;
  };
  const Case cases[] = {
      {"logout", true, 0, true},
      {"nbLogout", false, 0, true},
      {"logout, call flag 0x40", true, 0x40, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TsLoginRigOptions o;
    o.login.flags |= TWK_LOGIN_QUIET;
    TsLoginRig rig(o);
    rig.session.on(peer::kPeerExecuteStrFromContext, 7,
                   [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.oop(0x7701); });
    // The non-blocking logout reads no reply.
    rig.session.on(194, 0, [](const peer::PeerCommand &, peer::PeerReply &) {});
    const std::string nrs = rig.serviceNrs();
    TwkErrorSType err = CleanRecord();
    TwkSession *s = TwkTsLogin(nullptr, nullptr, nullptr, nullptr, nrs.c_str(), "tarnwell",
                               "swordfish", TWK_LOGIN_QUIET, 0xffffffffu, nullptr, &err);
    ASSERT_NE(s, nullptr) << err.message;
    ASSERT_EQ(s->transport.netConnection.sslOn, 1);
    ASSERT_EQ(TwkTsNbExecute(s, "3+4", 74753, OOP_NIL, OOP_NIL, c.flags, 0, &err), 1);
    EXPECT_EQ(c.blocking ? TwkTsLogout(s, &err) : TwkTsNbLogout(s, &err), 1) << err.message;
    EXPECT_EQ(TwkTsCallInProgress(s, &err), -1);
    // The session process has read everything once the connection is served.
    EXPECT_TRUE(rig.vell->waitDone(10000));
    rig.vell->stop();
    EXPECT_EQ(rig.problems(), "");
    bool sawBreak = false;
    int logoutRequests = 0;
    for (const peer::PeerCommand &cmd : rig.session.received()) {
      if (cmd.kind == peer::PeerEventKind::hardBreak) sawBreak = true;
      if (cmd.kind == peer::PeerEventKind::command && (cmd.code == 36 || cmd.code == 194)) {
        logoutRequests++;
        EXPECT_EQ(cmd.code, c.blocking ? 36 : 194);
      }
    }
    EXPECT_EQ(sawBreak, c.breakAndRequest);
    EXPECT_EQ(logoutRequests, c.breakAndRequest ? 1 : 0);
  }
}

// The trace lines of the executions and non-blocking calls at transport
// trace level 2.
TEST(TsNbCallsTest, TraceLinesAtLevelTwo) {
  TsPeerRig rig;
  rig.session.on(185, 7, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.byteArray(std::string_view("7"));
  });
  rig.session.on(peer::kPeerExecuteStrFromContext, 7,
                 [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.oop(0x8801); });
  rig.session.on(peer::kPeerPerformNoDebug, 5,
                 [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.oop(0x9901); });
  rig.start();
  TsTransport *t = &rig.ts->transport;
  // The transport owns the file from here on and closes it at the end.
  FILE *trace = tmpfile();
  ASSERT_NE(trace, nullptr);
  t->netConnection.traceFile = trace;
  t->ownsTraceFile = 1;
  t->netConnection.traceLevel = 2;
  TwkErrorSType err = CleanRecord();
  uint8_t bytes[8];
  EXPECT_EQ(TwkTsExecuteFetchBytes(rig.ts, "3+4", -1, 74753, OOP_NIL, OOP_NIL, bytes, 8, &err), 1);
  ASSERT_EQ(TwkTsNbExecute(rig.ts, "3+4", 74753, OOP_NIL, OOP_NIL, 0, 0, &err), 1);
  EXPECT_EQ(TwkTsNbResult(rig.ts, &err), 0x8801u);
  ASSERT_EQ(TwkTsNbPerform(rig.ts, 0x4401, OOP_ILLEGAL, "size", nullptr, 0, 0, 0, &err), 1);
  EXPECT_EQ(TwkTsNbResult(rig.ts, &err), 0x9901u);
  fflush(trace);
  rewind(trace);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, trace)) > 0) text.append(buf, n);
  char p[32];
  snprintf(p, sizeof p, "%0*" PRIxPTR, static_cast<int>(2 * sizeof(void *)),
           reinterpret_cast<uintptr_t>(t));
  const std::string ptr = p;
  for (const std::string &line :
       {"  plx: " + ptr + " sourceStr:  3+4\n", " plx: " + ptr + " nonBlocking execute\n",
        "  plx: " + ptr + " nbResult oop 34817 haveErr 0\n",
        " plx: " + ptr + "  nonBlocking perform\n",
        "  plx: " + ptr + " nbResult oop 39169 haveErr 0\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  rig.finish();
  EXPECT_EQ(rig.session.failure(), "");
}

}  // namespace ts_nb_calls_test
