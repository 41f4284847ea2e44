// The certificate login: its argument checks, a login through a
// certificate launcher that goes on as the session process (the peer checks
// that the key sent in request 190 belongs to the client's certificate), the
// key-size limit, the launcher's subnet restriction, and a call before
// TwkInit.  Certificates and keys are made at test time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/login_peers.h"
#include "launcher_peer.h"
#include "peer_x509_login.h"
#include "plx_session.h"
#include "rpc_login_x509.h"
#include "rpc_session_table.h"
#include "support/rpc_peer_rig.h"
#include "support/take_error.h"
#include "support/test_certs.h"
#include "twk_err_jump.h"
#include "twk_error.h"
#include "twk_init.h"
#include "twk_login.h"
#include "twk_session.h"
#include "twk_user_action.h"
#include "twk_x509_login.h"

namespace x509_login_test {

struct Error {
  int number = 0;
  std::string message;
  std::string reason;
};

Error takeError() {
  const TwkErrorSType err = rpc_test::TakeError();
  return {err.number, err.message, err.reason};
}

const char *kArgText = "The required%sargument %s to TwkX509Login is missing or invalid.";

std::string argMessage(const char *kind, const char *field) {
  char text[512];
  snprintf(text, sizeof text, kArgText, kind, field);
  return text;
}

// The CA, the client's certificate and files holding them.
struct Certs : LoginTestCerts {
  Certs() : LoginTestCerts(31) {}
};

class X509LoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TwkInit();
    rpc_test::ResetCallState();
  }
  void TearDown() override { rpcX509SetKeyBytesSource(nullptr); }
};

TEST_F(X509LoginTest, ArgumentErrorsFailBeforeAnyTraffic) {
  Certs certs;
  struct Case {
    const char *name;
    void (*change)(TwkX509LoginArg &);
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no key file", [](TwkX509LoginArg &a) { a.privateKey = nullptr; },
       argMessage(" file ", "privateKey")},
      {"a key file that does not exist",
       [](TwkX509LoginArg &a) { a.privateKey = "/nonexistent/tw_key.pem"; },
       argMessage(" file ", "privateKey")},
      {"an empty certificate file name", [](TwkX509LoginArg &a) { a.certificate = ""; },
       argMessage(" file ", "certificate")},
      {"a CA file that does not exist",
       [](TwkX509LoginArg &a) { a.caCertificate = "/nonexistent/tw_ca.pem"; },
       argMessage(" file ", "caCertificate")},
      {"an empty PEM certificate",
       [](TwkX509LoginArg &a) {
         a.argsArePemText = 1;
         a.privateKey = "-----BEGIN PRIVATE KEY-----";
         a.certificate = "";
       },
       argMessage(" ", "certificate")},
      {"no launcher name or port", [](TwkX509LoginArg &a) { a.nexilNameOrPort = ""; },
       argMessage(" ", "nexilNameOrPort")},
      {"no launcher host", [](TwkX509LoginArg &a) { a.nexilHostOrIp = nullptr; },
       argMessage(" ", "nexilHostOrIp")},
      {"a key that is no key", [](TwkX509LoginArg &a) { a.privateKey = "/etc/hostname"; }, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TwkX509LoginArg arg = LoginTestX509Arg(certs, "1");
    c.change(arg);
    EXPECT_EQ(TwkX509Login(&arg), 0);
    const Error e = takeError();
    EXPECT_EQ(e.number, 4051);
    EXPECT_EQ(e.message.rfind("Login failed:  the userId/password combination is invalid", 0), 0u)
        << e.message;
    EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
    EXPECT_EQ(TwkGetSessionId(), 0);
    EXPECT_EQ(TwkSessionInUse(1), 0);
  }
}

TEST_F(X509LoginTest, ANullArgumentRecordIsAnError) {
  EXPECT_EQ(TwkX509Login(nullptr), 0);
  EXPECT_EQ(takeError().number, 4051);
}

// A launcher that asks for the client's certificate and, after answering in
// TLS, serves the connection as the session process.
struct CertLauncherRig {
  // checkKey false: the peer takes any key (a key made up by the test).
  explicit CertLauncherRig(const std::string &subnet, peer::PeerX509LoginConfig config = {},
                           bool checkKey = true, const std::string &bindAddress = "127.0.0.1")
      : session(LoginTestSessionConfig()) {
    if (checkKey) config.clientCertPem = certs.client.pem();
    login = std::make_unique<peer::PeerX509Login>(session, config);
    peer::LauncherConfig lc;
    lc.bindAddress = bindAddress;
    LoginTestCertLauncher(lc, certs.ca, 32, subnet);
    lc.answer = [this](const std::string &request) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(request);
      }
      peer::LauncherAnswer a;
      a.replyInTls = true;
      a.reply = std::string("SUCCESS  0") + '\0';
      a.afterReply = [this](peer::Conn &conn) { session.serve(conn); };
      return a;
    };
    launcher = std::make_unique<peer::Launcher>(lc);
  }
  ~CertLauncherRig() { launcher->stop(); }

  TwkX509LoginArg arg() {
    port = std::to_string(launcher->port());
    TwkX509LoginArg a = LoginTestX509Arg(certs, port.c_str());
    a.extraVellArgs = "-T 5";
    return a;
  }

  Certs certs;
  std::string port;
  std::mutex mutex;
  std::vector<std::string> requests;
  peer::PeerSession session;
  std::unique_ptr<peer::PeerX509Login> login;
  std::unique_ptr<peer::Launcher> launcher;
};

TEST_F(X509LoginTest, LogsInThroughACertificateLauncherThatGoesOnAsTheSession) {
  peer::PeerX509LoginConfig config;
  config.finalFlags = 0x20;  // read-only
  CertLauncherRig rig("127.0.0.0/8", config);
  TwkX509LoginArg arg = rig.arg();
  ASSERT_EQ(TwkX509Login(&arg), 1) << takeError().message;
  EXPECT_EQ(arg.sessionIsReadOnly, 1);
  const int id = TwkGetSessionId();
  ASSERT_GT(id, 0);
  PlxSession *t = TwkSupCurrentSlot()->transport;
  EXPECT_EQ(t->loggedIn, 1);
  EXPECT_EQ(t->netConnection.sslOn, 1);
  EXPECT_EQ(t->fullCompressionEnabled, 1);
  EXPECT_EQ(t->vellProcessId, 4711);
  EXPECT_TRUE(rig.login->keyMatched());
  EXPECT_GT(rig.login->keySize(), 0u);
  TwkLogout();
  EXPECT_EQ(TwkGetSessionId(), 0);
  ASSERT_TRUE(rig.launcher->waitServed(1, 10000));
  EXPECT_EQ(rig.login->logouts(), 1);
  EXPECT_EQ(rig.login->faults(), std::vector<std::string>{});
  EXPECT_EQ(rig.session.failure(), "");
  const std::vector<peer::LauncherRecord> records = rig.launcher->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].connectLine, "StartTls-MutualAuth:nexil");
  ASSERT_EQ(rig.requests.size(), 1u);
  // The further arguments end the body, after one blank.
  EXPECT_NE(rig.requests[0].find("vell -T 5"), std::string::npos) << rig.requests[0];
  EXPECT_NE(rig.requests[0].find("#fork"), std::string::npos) << rig.requests[0];
}

OopType x509DeclaredAction() {
  return OOP_NIL;
}

// Actions declared before the login are declared to the session process
// after it (request 75, one each), as after a password login.  Declared
// actions stay for the life of the process: this also holds for every
// certificate login of a later test.
TEST_F(X509LoginTest, ALoginAfterADeclaredActionDeclaresItToTheSession) {
  ASSERT_EQ(TwkDeclareAction("x509Declared", x509DeclaredAction, 0, 0, 0), 1);
  CertLauncherRig rig("127.0.0.0/8");
  TwkX509LoginArg arg = rig.arg();
  ASSERT_EQ(TwkX509Login(&arg), 1) << takeError().message;
  EXPECT_GT(TwkGetSessionId(), 0);
  TwkLogout();
  ASSERT_TRUE(rig.launcher->waitServed(1, 10000));
  const std::vector<std::string> declared = rig.login->declared();
  EXPECT_NE(std::find(declared.begin(), declared.end(), "x509Declared"), declared.end());
  EXPECT_EQ(rig.login->logouts(), 1);
  EXPECT_EQ(rig.login->faults(), std::vector<std::string>{});
  EXPECT_EQ(rig.session.failure(), "");
}

// A non-loopback IPv4 address of this machine ("" when it has none): the
// subnet restriction never applies to a launcher on loopback.
std::string localNonLoopbackAddress() {
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  for (ifaddrs *i = list; i != nullptr && found.empty(); i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    const auto *in = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) found = text;
  }
  freeifaddrs(list);
  return found;
}

TEST_F(X509LoginTest, TheLaunchersSubnetRestriction) {
  const std::string address = localNonLoopbackAddress();
  if (address.empty()) GTEST_SKIP() << "this machine has no address outside loopback";
  struct Case {
    std::string subnet;
    bool ok;
  };
  // A network this machine's address is not in.
  const std::string elsewhere = address.rfind("10.", 0) == 0 ? "172.31.77.0/24" : "10.77.0.0/16";
  for (const Case &c : {Case{address + "/32", true}, Case{elsewhere, false}}) {
    SCOPED_TRACE(c.subnet);
    rpc_test::ResetCallState();
    CertLauncherRig rig(c.subnet, {}, true, address);
    TwkX509LoginArg arg = rig.arg();
    arg.nexilHostOrIp = address.c_str();
    const int answer = TwkX509Login(&arg);
    const Error e = takeError();
    if (c.ok) {
      EXPECT_EQ(answer, 1) << e.message << e.reason;
      TwkLogout();
    } else {
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(e.number, 4042);
      EXPECT_NE(e.reason.find("Invalid peer IP for Certificate"), std::string::npos) << e.reason;
      EXPECT_EQ(TwkGetSessionId(), 0);
      EXPECT_EQ(TwkSessionInUse(1), 0);
      EXPECT_TRUE(rig.session.commands().empty());
    }
    rig.launcher->waitServed(1, 10000);
  }
}

// The key bytes come through the seam: 32,767 bytes are sent, 32,768 are
// refused before request 190.
std::vector<uint8_t> gFakeKey;
int fakeKeyBytes(PlxSslState *, uint8_t **out, int *size) {
  *out = static_cast<uint8_t *>(malloc(gFakeKey.size()));
  memcpy(*out, gFakeKey.data(), gFakeKey.size());
  *size = static_cast<int>(gFakeKey.size());
  return 1;
}

TEST_F(X509LoginTest, TheKeySizeLimit) {
  for (size_t size : {size_t{32767}, size_t{32768}}) {
    SCOPED_TRACE(size);
    rpc_test::ResetCallState();
    CertLauncherRig rig("127.0.0.0/8", {}, false);
    gFakeKey.assign(size, 0x5a);
    rpcX509SetKeyBytesSource(fakeKeyBytes);
    TwkX509LoginArg arg = rig.arg();
    ::testing::internal::CaptureStdout();
    const int answer = TwkX509Login(&arg);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const Error e = takeError();
    if (size == 32767) {
      EXPECT_EQ(answer, 1) << e.message;
      TwkLogout();
    } else {
      EXPECT_EQ(answer, 0);
      EXPECT_NE(out.find("In X509 login, private key size exceeds 32767\n"), std::string::npos);
      EXPECT_EQ(e.number, 4051);
      EXPECT_NE(e.message.find("private key size exceeds 32767"), std::string::npos);
      EXPECT_EQ(TwkSessionInUse(1), 0);
    }
    rig.launcher->waitServed(1, 10000);
    const std::vector<peer::PeerCommand> got = rig.session.commands();
    if (size == 32767) {
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got[0].code, 190);
      EXPECT_EQ(got[0].items.back().bytes.size(), 32767u);
    } else {
      EXPECT_TRUE(got.empty());
    }
    rpcX509SetKeyBytesSource(nullptr);
  }
}

// Before TwkInit the certificate login and the debugger calls fail with an
// error that TwkErr reads; TwkInit afterwards still initialises.
TEST(BeforeInit, CertificateLoginAndDebuggerCallsFailWithAnError) {
  TwkShutdown();
  EXPECT_EQ(TwkX509Login(nullptr), 0);
  Error e = takeError();
  EXPECT_EQ(e.number, 4051);
  EXPECT_NE(e.message.find("TwkX509Login called before TwkInit"), std::string::npos);
  EXPECT_EQ(TwkDebugConnectToVell(5), 0);
  EXPECT_EQ(takeError().number, 4137);
  EXPECT_EQ(TwkDebugStartDebugService(1), 0);
  EXPECT_EQ(takeError().number, 4100);
  EXPECT_EQ(TwkInit(), 1);
}

}  // namespace x509_login_test
