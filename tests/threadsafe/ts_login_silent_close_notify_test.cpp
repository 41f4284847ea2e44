// The thread-safe login against a session process that falls silent where
// the login ends TLS (the final reply leaves TLS off): the stand-in reads and
// drops what the client sends and never answers the close-notify, until the
// client has closed the connection.  The login gives up by the read time-out
// that bounds the exchange (made short for it alone) and fails with 4016; a
// login after it, whose session process answers, succeeds as usual, under
// the default bound: its close-notify is answered, and on a loaded machine
// the answer may take longer than the short bound.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/silent_launcher.h"
#include "net_launcher_internal.h"
#include "support/ts_login_rig.h"
#include "twk_login.h"
#include "twk_ts.h"

namespace ts_login_silent_close_notify_test {

using ts_test::TsLoginRig;
using ts_test::TsLoginRigOptions;

class TsLoginSilentCloseNotifyTest : public testing::Test {
 protected:
  // Only the session's close-notify, which the stand-in leaves unanswered,
  // is bounded short: every step that is answered keeps its default.
  void SetUp() override {
    NetSetLauncherStepTimeoutMs(NetLauncherStep::kSessionCloseNotify,
                                silent_launcher::kShortReadMs);
  }
  void TearDown() override { NetSetLauncherReadTimeoutMs(NET_LAUNCHER_READ_MS); }
};

TwkSession *login(TsLoginRig &rig, TwkErrorSType *err) {
  memset(err, 0, sizeof *err);
  int readOnly = -1;
  return TwkTsLogin(nullptr, nullptr, nullptr, nullptr, rig.serviceNrs().c_str(), "tarnwell",
                    "swordfish", TWK_LOGIN_QUIET, 0xffffffffu, &readOnly, err);
}

TEST_F(TsLoginSilentCloseNotifyTest, TheLoginFailsWith4016AtTheReadTimeOut) {
  TsLoginRigOptions silent;
  silent.login.silence = peer::PeerLoginConfig::Silence::kCloseNotify;
  silent.login.flags |= TWK_LOGIN_QUIET;
  silent.login.finalFlags = peer::kPeerFinalSuccess;  // TLS ends after the final reply
  TsLoginRig rig(silent);
  TwkErrorSType err;
  EXPECT_EQ(login(rig, &err), nullptr);
  EXPECT_EQ(err.number, 4016) << err.message;
  EXPECT_NE(std::string(err.message).find("switching from SSL to non-SSL"), std::string::npos)
      << err.message;
  EXPECT_EQ(rig.problems(), "");

  // The library is not left held: a session process that answers its
  // close-notify is logged in to as usual.
  NetSetLauncherReadTimeoutMs(NET_LAUNCHER_READ_MS);
  TsLoginRigOptions answering;
  answering.login.flags |= TWK_LOGIN_QUIET;
  answering.login.finalFlags = peer::kPeerFinalSuccess;
  TsLoginRig good(answering);
  TwkSession *s = login(good, &err);
  ASSERT_NE(s, nullptr) << err.number << " " << err.message;
  EXPECT_EQ(TwkTsLogout(s, &err), 1) << err.message;
  EXPECT_EQ(good.problems(), "");
}

}  // namespace ts_login_silent_close_notify_test
