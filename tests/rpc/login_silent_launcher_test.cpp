// The logins of this library against a launcher that falls silent (before,
// inside and after the TLS handshake, before its close-notify, in the middle
// of its reply): the password login, the non-blocking login and the
// certificate login each give up by the launcher call's time-outs (made
// short here for the silent step alone) and fail with the launcher failure's error.  The
// launcher stays silent until the client has closed its connection; a login
// that never gave up would meet its silence limit, which the record tells.
//
// And the SRP credentials: a setter that the TLS library refuses fails the
// login where the credentials are set, as a set-up failure and not as a
// wrong password.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "common/login_peers.h"
#include "common/silent_launcher.h"
#include "common/srp_refusal.h"
#include "launcher_peer.h"
#include "net_launcher_internal.h"
#include "support/login_rig.h"
#include "support/rpc_peer_rig.h"
#include "ssl_library.h"
#include "support/take_error.h"
#include "twk_err_jump.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_nb.h"
#include "twk_session.h"
#include "twk_settings.h"
#include "twk_x509_login.h"

namespace login_silent_launcher_test {

using peer::LauncherSilence;
using rpc_test::LoginRig;
using rpc_test::LoginRigOptions;
using namespace srp_refusal;

using namespace silent_launcher;
using rpc_test::TakeError;
constexpr int kErrLauncher = 4042;

void quietLogger(const char *) {}

enum class Road { kPassword, kNonBlocking, kCertificate };

struct Case {
  const char *name;
  Road road;
  LauncherSilence silence;
  const char *message;  // part of the error's message or reason
};

// The certificate login asks for a fork, whose reply stays inside TLS.
const Case kCases[] = {
    {"password, before the handshake", Road::kPassword, LauncherSilence::kBeforeHandshake,
     kHandshake},
    {"password, inside the handshake", Road::kPassword, LauncherSilence::kInsideHandshake,
     kHandshake},
    {"password, after the handshake", Road::kPassword, LauncherSilence::kAfterRequest, kTlsRead},
    {"password, no close-notify", Road::kPassword, LauncherSilence::kAfterAnswer, kPlainRead},
    {"password, inside the reply", Road::kPassword, LauncherSilence::kInsideReply, kPlainRead},
    {"non-blocking, before the handshake", Road::kNonBlocking, LauncherSilence::kBeforeHandshake,
     kHandshake},
    {"non-blocking, inside the handshake", Road::kNonBlocking, LauncherSilence::kInsideHandshake,
     kHandshake},
    {"non-blocking, after the handshake", Road::kNonBlocking, LauncherSilence::kAfterRequest,
     kTlsRead},
    {"non-blocking, no close-notify", Road::kNonBlocking, LauncherSilence::kAfterAnswer,
     kPlainRead},
    {"non-blocking, inside the reply", Road::kNonBlocking, LauncherSilence::kInsideReply,
     kPlainRead},
    {"certificate, before the handshake", Road::kCertificate, LauncherSilence::kBeforeHandshake,
     kHandshake},
    {"certificate, inside the handshake", Road::kCertificate, LauncherSilence::kInsideHandshake,
     kHandshake},
    {"certificate, after the handshake", Road::kCertificate, LauncherSilence::kAfterRequest,
     kTlsRead},
    {"certificate, inside the reply", Road::kCertificate, LauncherSilence::kInsideReply, kTlsRead},
};

class LoginSilentLauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TwkInit(), 1);
    rpc_test::ResetCallState();
  }
};

// Runs the road's login against the launcher; answers whether it logged in.
bool logIn(Road road, const peer::Launcher &launcher, const LoginTestCerts &certs) {
  const std::string port = std::to_string(launcher.port());
  if (road == Road::kCertificate) {
    TwkX509LoginArg arg = LoginTestX509Arg(certs, port.c_str());
    return TwkX509Login(&arg) == 1;
  }
  const std::string nrs = "!@127.0.0.1#nexil:" + port + "!vellnetobject";
  char err[1024] = "";
  EXPECT_EQ(TwkSetNetEx_(nullptr, nullptr, nullptr, nrs.c_str(), 0, err, sizeof err), 1) << err;
  if (road == Road::kPassword) return TwkLoginEx_("tarnwell", "swordfish", 0, -1, nullptr) == 1;
  // The launcher call runs inside TwkNbLoginEx; a login it leaves in
  // progress is polled to its end.
  if (TwkNbLoginEx("tarnwell", "swordfish", 0, -1) != 1) return false;
  int32_t result = -1;
  int answer = 0;
  for (int i = 0; i < 50 && answer != TWK_NB_RESULT_READY; i++) {
    answer = TwkNbEndPoll(&result, 5000);
  }
  EXPECT_EQ(answer, TWK_NB_RESULT_READY);
  return result != 0;
}

TEST_F(LoginSilentLauncherTest, EveryLoginGivesUpByItsTimeOut) {
  TwkSetLogger(quietLogger);
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    LoginTestCerts certs(41);
    SilentStepTimeOut shortStep(c.silence);
    peer::LauncherConfig config;
    if (c.road == Road::kCertificate) LoginTestCertLauncher(config, certs.ca, 42, "127.0.0.0/8");
    config.silence = c.silence;
    config.silenceLimitMs = kSilenceLimitMs;
    peer::Launcher launcher(config);
    EXPECT_FALSE(logIn(c.road, launcher, certs));
    const TwkErrorSType err = TakeError();
    EXPECT_EQ(err.number, kErrLauncher) << err.message;
    const std::string all = std::string(err.message) + "|" + err.reason;
    EXPECT_NE(all.find(c.message), std::string::npos) << all;
    EXPECT_EQ(TwkGetSessionId(), 0);
    ASSERT_TRUE(launcher.waitServed(1, peer_wait::kMs));
    EXPECT_EQ(launcher.records()[0].silence, "client left");
  }
}

TEST_F(LoginSilentLauncherTest, ARefusedSrpSetterFailsWhereTheCredentialsAreSet) {
  TwkSetLogger(quietLogger);
  ASSERT_EQ(SslStateInit(), 1);
  struct Step {
    const char *name;
    bool user;  // the user name's setter refuses at once; else its second call
    int number;
  };
  const Step steps[] = {
      {"the login is prepared", true, 4147},
      {"the TLS step", false, 4051},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.name);
    LoginRigOptions opts;
    opts.login.capabilities = 0;  // TLS keyed by the default SRP password
    LoginRig rig(opts);
    rig.configureClient();
    gUserCalls.store(0);
    gRealUser = reinterpret_cast<SslFn_SSL_CTX_set_srp_username>(
        SslLibraryGet()->slot(SSLFN_SSL_CTX_set_srp_username));
    SrpSlotSwap swap(
        SSLFN_SSL_CTX_set_srp_username,
        s.user ? reinterpret_cast<void *>(RefuseUser) : reinterpret_cast<void *>(RefuseSecondUser));
    const int answer = TwkLoginEx_("tarnwell", "swordfish", 0, -1, nullptr);
    EXPECT_EQ(answer, 0);
    const TwkErrorSType err = TakeError();
    EXPECT_EQ(err.number, s.number) << err.message;
    // Not the wrong password that a login without the credentials meets.
    EXPECT_NE(std::string(err.message).find("ssl library initialization failed"), std::string::npos)
        << err.message;
    EXPECT_EQ(TwkGetSessionId(), 0);
  }
}

}  // namespace login_silent_launcher_test
