// The failures of the non-blocking calls (2203, 2217, 2414, 4102), the
// poll answers around them, the handles, and logout with a call pending.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/peer_wait.h"
#include "peer_codec.h"
#include "rpc_call_frame.h"
#include "rpc_nb.h"
#include "rpc_session_table.h"
#include "support/rpc_peer_rig.h"
#include "support/take_error.h"
#include "twk_err_jump.h"
#include "twk_error.h"
#include "twk_execute.h"
#include "twk_login.h"
#include "twk_nb.h"
#include "twk_session.h"

namespace nb_errors_test {

using rpc_test::PeerRig;
using rpc_test::SessionErrorRecord;
using rpc_test::TakeError;

class NbErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override { rpc_test::ResetCallState(); }
};

TEST_F(NbErrorsTest, ASecondCallWhileOneIsInProgressIsRefusedWith2203) {
  PeerRig rig(false);
  rig.session.on(13, 7, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.oop(0x3a); });
  rig.start();
  TwkNbExecuteStr("3+4", OOP_NIL);
  TwkNbCommit();
  TwkErrorSType err = TakeError();
  EXPECT_EQ(err.number, 2203);
  ASSERT_EQ(err.argCount, 1);
  EXPECT_EQ(err.args[0], OopType(13 * 8 + 2));  // the outstanding request
  // A blocking call is refused alike; the first call goes on.
  EXPECT_EQ(TwkExecuteStr("1", OOP_NIL), OOP_NIL);
  EXPECT_EQ(TakeError().number, 2203);
  EXPECT_EQ(TwkCallInProgress(), 1);
  int64_t result = 0;
  int answer = 0;
  for (int i = 0; i < 20 && answer != TWK_NB_RESULT_READY; i++) {
    answer = TwkNbEndPoll(&result, 5000);
  }
  EXPECT_EQ(result, 0x3a);
  rig.finish();
  EXPECT_EQ(rig.session.commands().size(), 1u);
}

TEST_F(NbErrorsTest, ATraversalBufferOfTheWrongSizeIsRefusedWith2217AndNothingIsSent) {
  PeerRig rig(false);
  rig.start();
  TwkTravBufType *buf = TwkTravBufType::malloc(4096);
  for (uint32_t size : {2040u, 2052u}) {
    buf->allocatedBytes = size;
    TwkNbMoreTraversal(buf);
    EXPECT_EQ(TakeError().number, 2217) << size;
    TwkClampedTravArgsSType args;
    args.travBuff = buf;
    TwkNbExecuteStrTrav("1", OOP_ILLEGAL, OOP_NIL, &args);
    EXPECT_EQ(TakeError().number, 2217) << size;
  }
  TwkNbTraverseObjs(nullptr, 0, nullptr, 1);
  EXPECT_EQ(TakeError().number, 2217);
  EXPECT_EQ(TwkCallInProgress(), 0);
  buf->allocatedBytes = 4096;
  buf->free();
  rig.finish();
  EXPECT_TRUE(rig.session.commands().empty());
}

TEST_F(NbErrorsTest, WithoutARemoteSessionTheExportsAnswer2414) {
  TwkNbAbort();
  TwkErrorSType err = TakeError();
  EXPECT_EQ(err.number, 2414);
  EXPECT_STREQ(err.message, "TwkNbAbort not supported in linked twk session");
  void *p = nullptr;
  EXPECT_EQ(TwkNbEnd(&p), 0);
  EXPECT_EQ(TakeError().number, 2414);
  EXPECT_EQ(TwkNbGetNotifyHandle(), -1);
  EXPECT_EQ(TakeError().number, 2414);
  EXPECT_EQ(TwkGetSignalHandle(), -1);
  EXPECT_EQ(TakeError().number, 2414);
}

TEST_F(NbErrorsTest, AnUnknownRequestCodeIs4102InTheSenderAndInThePoll) {
  PeerRig rig(false);
  rig.start();
  nbCall(50, RPC_NB_VOID, 0, nullptr);
  EXPECT_EQ(TakeError().number, 4102);
  EXPECT_EQ(TwkCallInProgress(), 0);
  // A code the reply machine has no stages for.
  TwkSupCurrentSlot()->opcodeInProgress = 50;
  int32_t result = 0;
  EXPECT_EQ(TwkNbEndPoll(&result, 0), TWK_NB_RESULT_READY);
  EXPECT_EQ(TakeError().number, 4102);
  rig.finish();
  EXPECT_TRUE(rig.session.commands().empty());
}

TEST_F(NbErrorsTest, PollAnswersAroundAnErrorAndWithNoCall) {
  PeerRig rig(false);
  rig.session.on(13, 7, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.errorPacket(SessionErrorRecord(2101, "compile error"));
  });
  rig.session.on(111, 0, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.result(); });
  rig.start();
  // No call yet: complete at once, pointing at the result.
  void *p = nullptr;
  EXPECT_EQ(TwkNbEnd(&p), TWK_NB_RESULT_READY);
  EXPECT_EQ(p, &TwkSupCurrentSlot()->nbArea.defaultResult);
  TwkNbExecuteStr("3+", OOP_NIL);
  const int handle = TwkNbGetNotifyHandle();
  EXPECT_GE(handle, 0);
  ASSERT_EQ(TwkWaitOnHandle(handle, 5000), 1);
  int64_t result = 0;
  int answer = 0;
  for (int i = 0; i < 20 && answer < TWK_NB_RESULT_READY; i++) {
    answer = TwkNbEnd_(&result);
    if (answer < TWK_NB_RESULT_READY) TwkWaitOnHandle(handle, 5000);
  }
  EXPECT_EQ(answer, 3);  // complete, and the record holds the error
  EXPECT_EQ(result, int64_t(OOP_NIL));
  EXPECT_EQ(TakeError().number, 2101);
  // The session goes on.
  TwkNbBegin();
  answer = 0;
  for (int i = 0; i < 20 && answer != TWK_NB_RESULT_READY; i++) answer = TwkNbEnd_(&result);
  EXPECT_EQ(TwkWaitOnHandle(-1, 0), 0);
  rig.finish();
}

TEST_F(NbErrorsTest, TheSignalHandleAsksForEventsOncePerSession) {
  PeerRig rig(false);
  rig.session.on(131, 0, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.result(); });
  rig.start();
  const int handle = TwkGetSignalHandle();
  EXPECT_GE(handle, 0);
  EXPECT_EQ(TwkGetSignalHandle(), handle);
  EXPECT_EQ(TwkNbGetNotifyHandle(), handle);
  EXPECT_EQ(TwkWaitOnHandle(handle, 0), 0);  // nothing to read
  rig.finish();
  const auto cmds = rig.session.commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].code, 131);
}

// ---- Logout with a call pending. ----

TEST_F(NbErrorsTest, LogoutWithoutWaitSendsTheLogoutAtOnce) {
  PeerRig rig(false);
  rig.session.on(13, 7, [](const peer::PeerCommand &, peer::PeerReply &) {});
  rig.session.on(36, 0, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.result(); });
  rig.start();
  TwkNbExecuteStr("3+4", OOP_NIL);
  TwkLogout_(0);
  EXPECT_EQ(TwkGetSessionId(), 0);
  EXPECT_EQ(TakeError().number, 0);
  rig.finish();
  const auto all = rig.session.received();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].code, 13);
  EXPECT_EQ(all[1].kind, peer::PeerEventKind::command);  // no break
  EXPECT_EQ(all[1].code, 36);
}

TEST_F(NbErrorsTest, LogoutAfterTheReplyArrivedEndsTheCallAndLogsOut) {
  PeerRig rig(false);
  rig.session.on(13, 7, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.oop(0x3a); });
  rig.session.on(36, 0, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.result(); });
  rig.start();
  TwkNbExecuteStr("3+4", OOP_NIL);
  // The whole reply (one OOP item, 12 bytes) waits in the socket.
  const int handle = TwkNbGetNotifyHandle();
  char peek[32];
  for (int i = 0; i < 100 && recv(handle, peek, sizeof peek, MSG_PEEK) < 12; i++) {
    TwkWaitOnHandle(handle, 5000);
  }
  TwkLogout_(1);
  EXPECT_EQ(TwkGetSessionId(), 0);
  EXPECT_EQ(TakeError().number, 0);
  rig.finish();
  const auto all = rig.session.received();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].kind, peer::PeerEventKind::command);  // no break was needed
  EXPECT_EQ(all[1].code, 36);
}

// The session process answers the call only once the hard break has
// reached it (gated on the byte it reads, not on a pause): the poll after
// the break ends the call, and the logout goes on to request 36.  The wait
// after the break is lengthened for this test, so that a loaded machine that
// runs the session process late cannot make the answer miss it.
TEST_F(NbErrorsTest, LogoutOfACallThatTheBreakEndsSendsTheLogout) {
  struct BreakWait {
    BreakWait() { nbSetLogoutBreakWaitMs(30000); }
    ~BreakWait() { nbSetLogoutBreakWaitMs(40); }
  } breakWait;
  PeerRig rig(false);
  rig.session.on(13, 7, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.awaitBreak(peer_wait::kMs);
    r.out.errorPacket(SessionErrorRecord(6004, "A hard break was received."));
  });
  rig.session.on(36, 0, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.result(); });
  rig.start();
  TwkNbExecuteStr("3+4", OOP_NIL);
  TwkLogout_(1);
  EXPECT_EQ(TwkGetSessionId(), 0);
  EXPECT_EQ(TwkSessionInUse(rig.id), 0);
  EXPECT_NE(TakeError().number, 2203);  // the session process was told
  rig.finish();
  const auto all = rig.session.received();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].code, 13);
  EXPECT_EQ(all[1].kind, peer::PeerEventKind::hardBreak);
  EXPECT_EQ(all[2].kind, peer::PeerEventKind::command);
  EXPECT_EQ(all[2].code, 36);
}

TEST_F(NbErrorsTest, LogoutOfACallThatOutlastsTheBreakLeavesTheSessionProcessUntold) {
  PeerRig rig(false);
  // The session process never answers: not the call, not the break.
  rig.session.on(13, 7, [](const peer::PeerCommand &, peer::PeerReply &) {});
  rig.start();
  TwkNbExecuteStr("3+4", OOP_NIL);
  TwkLogout_(1);
  EXPECT_EQ(TwkGetSessionId(), 0);
  EXPECT_EQ(TwkSessionInUse(rig.id), 0);
  const TwkErrorSType err = TakeError();
  EXPECT_EQ(err.number, 2203);
  ASSERT_EQ(err.argCount, 1);
  EXPECT_EQ(err.args[0], OopType(13 * 8 + 2));
  EXPECT_NE(std::string(err.message).find("not told"), std::string::npos) << err.message;
  rig.finish();
  const auto all = rig.session.received();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].kind, peer::PeerEventKind::hardBreak);  // and no request 36
}

// With call tracing on: the request's name when it starts, and each poll's
// answer, the call-end line just before the poll that completed it.
std::vector<std::string> gTrace;
void collectTrace(const char *line) {
  gTrace.push_back(line);
}

TEST_F(NbErrorsTest, CallTraceNamesTheRequestAndEachPollsAnswer) {
  PeerRig rig(false);
  rig.session.on(13, 7, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.oop(0x3a); });
  rig.start();
  gTrace.clear();
  TwkSupSetCallTraceCallback(collectTrace);
  TwkNbExecuteStr("3+4", OOP_NIL);
  int64_t result = 0;
  int answer = 0;
  for (int i = 0; i < 20 && answer != TWK_NB_RESULT_READY; i++) {
    answer = TwkNbEndPoll(&result, 5000);
  }
  TwkSupSetCallTraceCallback(nullptr);
  ASSERT_GE(gTrace.size(), 3u);
  EXPECT_EQ(gTrace.front(), "TwkExecuteStrFromContext");
  EXPECT_EQ(gTrace[gTrace.size() - 2].rfind("TwkExecuteStrFromContext, bytes sent ", 0), 0u);
  EXPECT_EQ(gTrace.back(), "TwkNbEnd_  RESULT_READY");
  for (size_t i = 1; i + 2 < gTrace.size(); i++) EXPECT_EQ(gTrace[i], "TwkNbEnd_  NOT_READY");
  rig.finish();
}

}  // namespace nb_errors_test
