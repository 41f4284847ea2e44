// A session process that falls silent where the login ends TLS (the final
// reply leaves TLS off): it reads and drops what the client sends and never
// answers the close-notify, until the client has closed the connection.
// The password login and the non-blocking login both give up by the read
// time-out that bounds the exchange (made short here) and fail with 4016;
// the non-blocking login's own time-out is made far longer than the stand-in's
// patience, so that only the exchange's bound can end it.
#include <gtest/gtest.h>

#include <cstring>

#include "common/silent_launcher.h"
#include "net_launcher_internal.h"
#include "rpc_nb.h"
#include "support/login_rig.h"
#include "twk_err_jump.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_nb.h"
#include "twk_session.h"
#include "twk_settings.h"

namespace login_silent_close_notify_test {

using rpc_test::LoginRig;
using rpc_test::LoginRigOptions;

constexpr int kLongLoginMs = 30 * 60000;  // past the stand-in's patience
constexpr int kLoginTimeoutMs = 90000;    // the non-blocking login's default

void quietLogger(const char *) {}

// The password login, to its end: its result.
int32_t passwordLogin() {
  return TwkLogin("tarnwell", "swordfish");
}

// The non-blocking login, polled to its end (up to 50 polls of 5 s).
int32_t nonBlockingLogin() {
  if (TwkNbLoginEx("tarnwell", "swordfish", 0, -1) != 1) return -1;
  int32_t result = -1;
  int answer = 0;
  for (int i = 0; i < 50 && answer != TWK_NB_RESULT_READY; i++) {
    answer = TwkNbEndPoll(&result, 5000);
  }
  return answer == TWK_NB_RESULT_READY ? result : -1;
}

class LoginSilentCloseNotifyTest : public testing::Test {
 protected:
  void SetUp() override {
    // Only the session's close-notify, which the stand-in leaves unanswered,
    // is bounded short: every step that is answered keeps its default.
    NetSetLauncherStepTimeoutMs(NetLauncherStep::kSessionCloseNotify,
                                silent_launcher::kShortReadMs);
    nbSetLoginTimeoutMs(kLongLoginMs);
  }
  void TearDown() override {
    NetSetLauncherReadTimeoutMs(NET_LAUNCHER_READ_MS);
    nbSetLoginTimeoutMs(kLoginTimeoutMs);
  }
};

TEST_F(LoginSilentCloseNotifyTest, TheLoginFailsWith4016AtTheReadTimeOut) {
  struct Case {
    const char *name;
    int32_t (*login)();
  };
  const Case cases[] = {
      {"TwkLogin", passwordLogin},
      {"TwkNbLoginEx", nonBlockingLogin},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LoginRigOptions opts;
    opts.login.silence = peer::PeerLoginConfig::Silence::kCloseNotify;
    opts.login.finalFlags = peer::kPeerFinalSuccess;  // TLS ends after the final reply
    LoginRig rig(opts);
    rig.configureClient();
    TwkSetLogger(quietLogger);
    EXPECT_EQ(c.login(), 0);
    EXPECT_EQ(TwkGetSessionId(), 0);
    TwkErrorSType err;
    memset(&err, 0, sizeof err);
    EXPECT_EQ(TwkErr(&err), 1);
    EXPECT_EQ(err.number, 4016) << err.message;
    EXPECT_NE(strstr(err.message, "switching from SSL to non-SSL"), nullptr) << err.message;
    // The stand-in ends only once the client has closed the connection.
    rig.waitServed();
    EXPECT_EQ(rig.problems(), "");
  }
}

}  // namespace login_silent_close_notify_test
