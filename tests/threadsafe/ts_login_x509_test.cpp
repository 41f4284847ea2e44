// The thread-safe certificate login against a certificate launcher that
// goes on as the session process (the peer checks that the key of request
// 190 belongs to the client's certificate): the answered port texts that
// keep the launcher's connection and those that cannot, argument failures,
// and a session whose receive lock is free for the next thread's call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/login_peers.h"
#include "launcher_peer.h"
#include "peer_x509_login.h"
#include "support/test_certs.h"
#include "support/ts_peer_rig.h"
#include "ts_login.h"
#include "ts_session.h"
#include "twk_login.h"
#include "twk_ts.h"

namespace ts_login_x509_test {

using ts_test::CleanRecord;
using ts_test::OpenDescriptors;

// The CA, the client's certificate and files holding them.
struct Certs : LoginTestCerts {
  Certs() : LoginTestCerts(41) {}
};

// A certificate launcher answering `port`; its connection goes on as the
// session process when the client keeps it.
struct CertLauncherRig {
  explicit CertLauncherRig(std::string portText, peer::PeerX509LoginConfig config = {},
                           bool checkKey = true)
      : session(LoginTestSessionConfig()) {
    if (checkKey) config.clientCertPem = certs.client.pem();
    config.flags = 0x54;  // quiet, certificates installed, thread-safe client
    login = std::make_unique<peer::PeerX509Login>(session, config);
    session.on(peer::kPeerExecuteStrFromContext, 7,
               [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.oop(0x7701); });
    peer::LauncherConfig lc;
    lc.bindAddress = "127.0.0.1";
    LoginTestCertLauncher(lc, certs.ca, 42, "127.0.0.0/8");
    lc.answer = [this, portText](const std::string &) {
      peer::LauncherAnswer a;
      a.replyInTls = true;
      a.reply = "SUCCESS  " + portText + std::string(1, '\0');
      a.afterReply = [this](peer::Conn &conn) { session.serve(conn); };
      return a;
    };
    launcher = std::make_unique<peer::Launcher>(lc);
  }
  ~CertLauncherRig() { launcher->stop(); }

  TwkX509LoginArg arg() {
    port = std::to_string(launcher->port());
    TwkX509LoginArg a = LoginTestX509Arg(certs, port.c_str());
    a.loginFlags = TWK_LOGIN_QUIET;
    return a;
  }

  Certs certs;
  std::string port;
  peer::PeerSession session;
  std::unique_ptr<peer::PeerX509Login> login;
  std::unique_ptr<peer::Launcher> launcher;
};

// The launcher's connection is kept for an empty port text and one that
// begins with "0"; the session works from another thread at once (the login
// left its receive lock) and logs out.
TEST(TsX509LoginTest, LogsInThroughALauncherThatKeepsItsConnection) {
  for (const char *port : {"0", "", "0815"}) {
    SCOPED_TRACE(std::string("port \"") + port + "\"");
    peer::PeerX509LoginConfig config;
    config.finalFlags = 0x20;  // read-only
    CertLauncherRig rig(port, config);
    TwkX509LoginArg arg = rig.arg();
    TwkErrorSType err = CleanRecord();
    int readOnly = -1;
    TwkSession *s = TwkTsX509Login(&arg, &readOnly, &err);
    ASSERT_NE(s, nullptr) << err.number << " " << err.message;
    EXPECT_EQ(err.number, 0);
    EXPECT_EQ(readOnly, 1);
    EXPECT_EQ(s->transport.loggedIn, 1);
    EXPECT_EQ(s->transport.netConnection.sslOn, 1);
    EXPECT_EQ(s->transport.fullCompressionEnabled, 1);
    EXPECT_EQ(s->transport.vellProcessId, 4711);
    EXPECT_TRUE(rig.login->keyMatched());
    auto call = std::async(std::launch::async, [s] {
      TwkErrorSType e = CleanRecord();
      return TwkTsExecute(s, "3+4", 74753, OOP_NIL, OOP_NIL, 0, 0, &e);
    });
    // A receive lock left held by the login would keep this call waiting.
    ASSERT_EQ(call.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(call.get(), 0x7701u);
    EXPECT_EQ(TwkTsLogout(s, &err), 1) << err.message;
    ASSERT_TRUE(rig.launcher->waitServed(1, 10000));
    EXPECT_EQ(rig.login->logouts(), 1);
    EXPECT_EQ(rig.login->faults(), std::vector<std::string>{});
    EXPECT_EQ(rig.session.failure(), "");
  }
}

// A port of its own: the launcher's connection is closed and the login
// fails cleanly, leaving no descriptor open.
TEST(TsX509LoginTest, APortOfItsOwnFailsCleanly) {
  const int before = OpenDescriptors();
  {
    CertLauncherRig rig("50123");
    TwkX509LoginArg arg = rig.arg();
    TwkErrorSType err = CleanRecord();
    EXPECT_EQ(TwkTsX509Login(&arg, nullptr, &err), nullptr);
    EXPECT_EQ(err.number, 4147);
    EXPECT_NE(strstr(err.message, "the launcher kept no connection (port 50123)"), nullptr)
        << err.message;
    ASSERT_TRUE(rig.launcher->waitServed(1, 10000));
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(TsX509LoginTest, ArgumentFailuresAre4051) {
  Certs certs;
  struct Case {
    const char *name;
    void (*change)(TwkX509LoginArg &);
    const char *message;
  };
  const Case cases[] = {
      {"no key file", [](TwkX509LoginArg &a) { a.privateKey = nullptr; },
       "expand509Args failed, The required file argument privateKey to TwkTsX509Login is "
       "missing or invalid."},
      {"a CA file that does not exist",
       [](TwkX509LoginArg &a) { a.caCertificate = "/nonexistent/tw_ca.pem"; },
       "expand509Args failed, The required file argument caCertificate"},
      {"no launcher host", [](TwkX509LoginArg &a) { a.nexilHostOrIp = ""; },
       "expand509Args failed, The required argument nexilHostOrIp"},
      {"a key that is no key", [](TwkX509LoginArg &a) { a.privateKey = "/etc/hostname"; },
       "PlxSslSetClientCertsForSession failed, "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TwkX509LoginArg arg = LoginTestX509Arg(certs, "1");
    c.change(arg);
    TwkErrorSType err = CleanRecord();
    int readOnly = -1;
    EXPECT_EQ(TwkTsX509Login(&arg, &readOnly, &err), nullptr);
    EXPECT_EQ(readOnly, 0);
    EXPECT_EQ(err.number, 4051);
    EXPECT_EQ(std::string(err.message).rfind(c.message, 0), 0u) << err.message;
  }
  TwkErrorSType err = CleanRecord();
  EXPECT_EQ(TwkTsX509Login(nullptr, nullptr, &err), nullptr);
  EXPECT_EQ(err.number, 4051);
}

std::vector<uint8_t> gFakeKey;
int fakeKeyBytes(PlxSslState *, uint8_t **out, int *size) {
  *out = static_cast<uint8_t *>(malloc(gFakeKey.size()));
  memcpy(*out, gFakeKey.data(), gFakeKey.size());
  *size = static_cast<int>(gFakeKey.size());
  return 1;
}

// A key of 32767 bytes goes out whole in request 190; one byte more fails
// the login before anything is sent.
TEST(TsX509LoginTest, TheKeySizeLimit) {
  for (size_t size : {size_t{32767}, size_t{32768}}) {
    SCOPED_TRACE(size);
    CertLauncherRig rig("0", {}, false);
    gFakeKey.assign(size, 0x5a);
    tsX509SetKeyBytesSource(fakeKeyBytes);
    TwkX509LoginArg arg = rig.arg();
    TwkErrorSType err = CleanRecord();
    TwkSession *s = TwkTsX509Login(&arg, nullptr, &err);
    tsX509SetKeyBytesSource(nullptr);
    if (size == 32767) {
      ASSERT_NE(s, nullptr) << err.number << " " << err.message;
      EXPECT_EQ(TwkTsLogout(s, &err), 1) << err.message;
    } else {
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(err.number, 4147);
      EXPECT_NE(strstr(err.message, ", private key size exceeds 32767"), nullptr) << err.message;
    }
    ASSERT_TRUE(rig.launcher->waitServed(1, 10000));
    const std::vector<peer::PeerCommand> got = rig.session.commands();
    if (size == 32767) {
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got[0].code, 190);
      EXPECT_EQ(rig.login->keySize(), 32767u);
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
}

// A key source that fails: the login says so and sends nothing.
TEST(TsX509LoginTest, AKeyThatCannotBeReadFailsTheLogin) {
  CertLauncherRig rig("0", {}, false);
  tsX509SetKeyBytesSource([](PlxSslState *, uint8_t **, int *) { return 0; });
  TwkX509LoginArg arg = rig.arg();
  TwkErrorSType err = CleanRecord();
  EXPECT_EQ(TwkTsX509Login(&arg, nullptr, &err), nullptr);
  tsX509SetKeyBytesSource(nullptr);
  EXPECT_EQ(err.number, 4147);
  EXPECT_NE(strstr(err.message, ", getPrivateKeyBytes failed"), nullptr) << err.message;
  ASSERT_TRUE(rig.launcher->waitServed(1, 10000));
  EXPECT_TRUE(rig.session.commands().empty());
}

}  // namespace ts_login_x509_test
