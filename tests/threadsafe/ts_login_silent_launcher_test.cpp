// The thread-safe logins against a launcher that falls silent (before,
// inside and after the TLS handshake, before its close-notify, in the middle
// of its reply): each gives up by the launcher call's time-outs (made short
// here for the silent step alone) and fails with the launcher failure's
// error.
// The launcher stays silent until the client has closed its connection; a
// login that never gave up would meet its silence limit, which the record
// tells.
//
// And the SRP credentials: a setter that the TLS library refuses fails the
// login with the set-up's text, not as a wrong password.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "common/login_peers.h"
#include "common/silent_launcher.h"
#include "common/srp_refusal.h"
#include "launcher_peer.h"
#include "net_launcher_internal.h"
#include "ssl_library.h"
#include "support/ts_login_rig.h"
#include "twk_login.h"
#include "twk_ts.h"

namespace ts_login_silent_launcher_test {

using peer::LauncherSilence;
using namespace srp_refusal;

using namespace silent_launcher;
constexpr int kErrLauncher = 4147;

TwkErrorSType emptyError() {
  TwkErrorSType e;
  memset(&e, 0, sizeof e);
  return e;
}

struct Case {
  const char *name;
  bool certificate;
  LauncherSilence silence;
  const char *message;  // part of the error's message
};

// The certificate login asks for a fork, whose reply stays inside TLS.
const Case kCases[] = {
    {"password, before the handshake", false, LauncherSilence::kBeforeHandshake, kHandshake},
    {"password, inside the handshake", false, LauncherSilence::kInsideHandshake, kHandshake},
    {"password, after the handshake", false, LauncherSilence::kAfterRequest, kTlsRead},
    {"password, no close-notify", false, LauncherSilence::kAfterAnswer, kPlainRead},
    {"password, inside the reply", false, LauncherSilence::kInsideReply, kPlainRead},
    {"certificate, before the handshake", true, LauncherSilence::kBeforeHandshake, kHandshake},
    {"certificate, inside the handshake", true, LauncherSilence::kInsideHandshake, kHandshake},
    {"certificate, after the handshake", true, LauncherSilence::kAfterRequest, kTlsRead},
    {"certificate, inside the reply", true, LauncherSilence::kInsideReply, kTlsRead},
};

TEST(TsLoginSilentLauncherTest, EveryLoginGivesUpByItsTimeOut) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    LoginTestCerts certs(51);
    SilentStepTimeOut shortStep(c.silence);
    peer::LauncherConfig config;
    if (c.certificate) LoginTestCertLauncher(config, certs.ca, 52, "127.0.0.0/8");
    config.silence = c.silence;
    config.silenceLimitMs = kSilenceLimitMs;
    peer::Launcher launcher(config);
    const std::string port = std::to_string(launcher.port());
    TwkErrorSType err = emptyError();
    int readOnly = -1;
    TwkSession *session;
    if (c.certificate) {
      TwkX509LoginArg arg = LoginTestX509Arg(certs, port.c_str());
      arg.loginFlags = TWK_LOGIN_QUIET;
      session = TwkTsX509Login(&arg, &readOnly, &err);
    } else {
      const std::string nrs = "!@127.0.0.1#nexil:" + port + "!vellnetobject";
      session = TwkTsLogin(nullptr, nullptr, nullptr, nullptr, nrs.c_str(), "tarnwell", "swordfish",
                           TWK_LOGIN_QUIET, 0xffffffffu, &readOnly, &err);
    }
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(err.number, kErrLauncher) << err.message;
    EXPECT_NE(std::string(err.message).find(c.message), std::string::npos) << err.message;
    ASSERT_TRUE(launcher.waitServed(1, peer_wait::kMs));
    EXPECT_EQ(launcher.records()[0].silence, "client left");
  }
}

TEST(TsLoginSilentLauncherTest, ARefusedSrpSetterFailsWithTheSetUpsText) {
  ASSERT_EQ(SslStateInit(), 1);
  gRealUser = reinterpret_cast<SslFn_SSL_CTX_set_srp_username>(
      SslLibraryGet()->slot(SSLFN_SSL_CTX_set_srp_username));
  for (const bool user : {true, false}) {
    SCOPED_TRACE(user ? "the user name, as the login is prepared" : "the TLS step's user name");
    ts_test::TsLoginRigOptions o;
    o.login.flags |= TWK_LOGIN_QUIET;
    o.login.capabilities = 0;  // TLS keyed by the default SRP password
    ts_test::TsLoginRig rig(o);
    gUserCalls.store(0);
    TwkErrorSType err = emptyError();
    int readOnly = -1;
    TwkSession *session;
    {
      SrpSlotSwap swap(
          SSLFN_SSL_CTX_set_srp_username,
          user ? reinterpret_cast<void *>(RefuseUser) : reinterpret_cast<void *>(RefuseSecondUser));
      session = TwkTsLogin(nullptr, nullptr, nullptr, nullptr, rig.serviceNrs().c_str(), "tarnwell",
                           "swordfish", TWK_LOGIN_QUIET, 0xffffffffu, &readOnly, &err);
    }
    EXPECT_EQ(session, nullptr);
    EXPECT_EQ(err.number, 4051) << err.message;
    // Not the wrong password that a login without the credentials meets.
    EXPECT_NE(std::string(err.message).find("ssl library initialization failed"), std::string::npos)
        << err.message;
  }
}

}  // namespace ts_login_silent_launcher_test
