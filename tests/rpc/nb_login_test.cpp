// The non-blocking login against the stand-in launcher and session process:
// its stages, the warnings of its two replies, and two logins in progress
// at once.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "plx_session.h"
#include "rpc_nb.h"
#include "rpc_session_table.h"
#include "rpc_user_action.h"
#include "support/login_rig.h"
#include "support/rpc_peer_rig.h"
#include "twk_err_jump.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_nb.h"
#include "twk_session.h"
#include "twk_settings.h"
#include "twk_user_action.h"

namespace nb_login_test {

using rpc_test::LoginRig;
using rpc_test::LoginRigOptions;
using rpc_test::SessionErrorRecord;

void quietLogger(const char *) {}

// Polls the current session (waiting up to 5 s for each part) until the
// login has ended; answers its result and counts the polls that progressed.
int32_t finishLogin(int *progressed) {
  int32_t result = -1;
  int answer = 0;
  for (int i = 0; i < 50 && answer != TWK_NB_RESULT_READY; i++) {
    answer = TwkNbEndPoll(&result, 5000);
    if (answer == TWK_NB_PROGRESSED) ++*progressed;
  }
  EXPECT_EQ(answer, TWK_NB_RESULT_READY);
  return result;
}

// Polls a login that must fail to its end: result 0, no current session,
// and its error, numbered `number`, left for TwkErr.
void expectLoginFailed(int number) {
  int progressed = 0;
  EXPECT_EQ(finishLogin(&progressed), 0);
  EXPECT_EQ(TwkGetSessionId(), 0);
  TwkErrorSType err;
  memset(&err, 0, sizeof err);
  EXPECT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, number) << err.message;
}

struct WarningCase {
  const char *name;
  bool first;
  bool final;
  int32_t result;
  int number;  // what TwkErr reads afterwards (0: nothing)
};

TEST(NbLoginTest, StagesResultAndWarnings) {
  const WarningCase cases[] = {
      {"no warning", false, false, 1, 0},
      {"a warning in the first reply only", true, false, 1, 4061},
      {"a warning in the final reply", false, true, 0, 4062},
      {"warnings in both replies: the final one", true, true, 0, 4062},
  };
  for (const WarningCase &c : cases) {
    SCOPED_TRACE(c.name);
    LoginRigOptions opts;
    if (c.first) {
      opts.login.firstWarning = true;
      opts.login.firstWarningRecord = SessionErrorRecord(4061, "first");
    }
    if (c.final) {
      opts.login.finalFlags |= peer::kPeerFinalWarning;
      opts.login.finalWarningRecord = SessionErrorRecord(4062, "final");
    }
    LoginRig rig(opts);
    rig.configureClient();
    TwkSetLogger(quietLogger);
    ASSERT_EQ(TwkNbLoginEx("tarnwell", "swordfish", 0, -1), 1);
    const int id = TwkGetSessionId();
    ASSERT_NE(id, 0);
    EXPECT_EQ(TwkSupCurrentSlot()->opcodeInProgress, 0);
    EXPECT_EQ(TwkCallInProgress(), 0);  // a login is not a call
    int progressed = 0;
    EXPECT_EQ(finishLogin(&progressed), c.result);
    EXPECT_EQ(progressed, 2);  // request 0 sent; request 177 sent
    EXPECT_EQ(TwkGetSessionId(), id);
    EXPECT_EQ(TwkSupCurrentSlot()->transport->loggedIn, 1);
    EXPECT_EQ(TwkSupCurrentSlot()->vellProcessId, 4711);
    EXPECT_EQ(TwkSupCurrentSlot()->nbArea.words[3], 0u);
    TwkErrorSType err;
    memset(&err, 0, sizeof err);
    EXPECT_EQ(TwkErr(&err), c.number != 0 ? 1 : 0);
    if (c.number != 0) {
      EXPECT_EQ(err.number, c.number);
    }
    TwkLogout();
    rig.waitServed();
    EXPECT_EQ(rig.problems(), "");
    EXPECT_EQ(rig.login.logouts(), 1);
  }
}

TEST(NbLoginTest, TwoLoginsInProgressKeepTheirOwnProcessIds) {
  LoginRigOptions a, b;
  a.login.vellProcessId = 1111;
  b.login.vellProcessId = 2222;
  LoginRig rigA(a);
  LoginRig rigB(b);
  rigA.configureClient();
  TwkSetLogger(quietLogger);
  ASSERT_EQ(TwkNbLoginEx("tarnwell", "swordfish", 0, -1), 1);
  const int idA = TwkGetSessionId();
  int progressed = 0;
  int32_t result = 0;
  // A as far as request 0; then B starts and runs through its first reply.
  while (TwkSupSlot(idA)->nbArea.stage < 1) TwkNbEndPoll(&result, 5000);
  char err[1024] = "";
  ASSERT_EQ(TwkSetNetEx_(nullptr, nullptr, nullptr, rigB.serviceNrs().c_str(), 0, err, sizeof err),
            1)
      << err;
  ASSERT_EQ(TwkNbLoginEx("tarnwell", "swordfish", 0, -1), 1);
  const int idB = TwkGetSessionId();
  ASSERT_NE(idA, idB);
  while (TwkSupSlot(idB)->nbArea.stage < 2) TwkNbEndPoll(&result, 5000);
  // A reads its first reply after B read its own, and B ends after A.
  TwkSetSessionId(idA);
  EXPECT_EQ(finishLogin(&progressed), 1);
  TwkSetSessionId(idB);
  EXPECT_EQ(finishLogin(&progressed), 1);
  EXPECT_EQ(TwkSupSlot(idA)->vellProcessId, 1111);
  EXPECT_EQ(TwkSupSlot(idB)->vellProcessId, 2222);
  EXPECT_EQ(TwkSupSlot(idA)->transport->vellProcessId, 1111);
  EXPECT_EQ(TwkSupSlot(idB)->transport->vellProcessId, 2222);
  TwkLogout();
  TwkSetSessionId(idA);
  TwkLogout();
  rigA.waitServed();
  rigB.waitServed();
  EXPECT_EQ(rigA.problems(), "");
  EXPECT_EQ(rigB.problems(), "");
}

TEST(NbLoginTest, ARefusedLoginEndsWithResultZeroAndItsError) {
  LoginRigOptions opts;
  opts.login.finalFlags = 0;  // not successful
  LoginRig rig(opts);
  rig.configureClient();
  TwkSetLogger(quietLogger);
  ASSERT_EQ(TwkNbLoginEx("tarnwell", "swordfish", 0, -1), 1);
  expectLoginFailed(4051);
  rig.waitServed();
}

OopType anAction() {
  return OOP_NIL;
}

// A session process that falls silent at one of the steps that the polls
// run to the end (the TLS handshake, the TLS shut-down, the declaration of
// client actions) stays silent until the client has closed the connection:
// the login must give up at its time-out and fail.  The time-out is
// shortened for the silent step's stage alone: the steps that are answered
// (a TLS handshake before the silent shut-down, say) keep the whole of it,
// however slow the machine.
TEST(NbLoginTest, ASilentSessionProcessFailsTheLoginAtItsTimeOut) {
  using Silence = peer::PeerLoginConfig::Silence;
  struct Case {
    const char *name;
    Silence silence;
    uint32_t finalFlags;
    NbTimedStage stage;  // the login's stage that meets the silence
    int number;          // the login's error afterwards
  };
  const Case cases[] = {
      {"no answer to the TLS handshake", Silence::kHandshake,
       peer::kPeerFinalSuccess | peer::kPeerFinalKeepTls, NbTimedStage::afterFirstReply, 4051},
      {"no answer to the close-notify", Silence::kCloseNotify, peer::kPeerFinalSuccess,
       NbTimedStage::afterFinalReply, 4016},
      {"no answer to request 75", Silence::kDeclareReply,
       peer::kPeerFinalSuccess | peer::kPeerFinalKeepTls, NbTimedStage::afterFinalReply, 4137},
  };
  ASSERT_EQ(TwkInit(), 1);
  if (TwkActFind("loginAction") == nullptr) {
    ASSERT_EQ(TwkDeclareAction("loginAction", anAction, 0, 0, 1), 1);
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    nbSetLoginTimeoutMs(90000);
    nbSetStageTimeoutMs(c.stage, 200);
    LoginRigOptions opts;
    opts.login.silence = c.silence;
    opts.login.finalFlags = c.finalFlags;
    LoginRig rig(opts);
    rig.configureClient();
    TwkSetLogger(quietLogger);
    ASSERT_EQ(TwkNbLoginEx("tarnwell", "swordfish", 0, -1), 1);
    expectLoginFailed(c.number);
    // The peer ends only once the client has closed the connection.
    rig.waitServed();
    EXPECT_EQ(rig.problems(), "");
  }
  nbSetLoginTimeoutMs(90000);
}

}  // namespace nb_login_test
