// Launcher calls against a launcher that falls silent: before, inside and
// after the TLS handshake, before its close-notify and in the middle of a
// reply, for a service request over anonymous and certificate TLS and for a
// listing.  Each call gives up by its own time-out (made short here for the
// silent step alone) and closes the connection; the launcher stays silent until it
// sees that close, and a call that never gives up finds the launcher gone at
// its silence limit instead, which the record tells apart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "common/silent_launcher.h"
#include "launcher_peer.h"
#include "launcher_scenario.h"
#include "net_launcher.h"
#include "net_launcher_internal.h"
#include "plx_ssl_state.h"
#include "socket_mode.h"
#include "ssl_certs.h"
#include "support/ssl_env.h"
#include "support/test_certs.h"

namespace {

using peer::LauncherSilence;

using namespace silent_launcher;

// The three client paths a case can take: a service request over anonymous TLS, one over
// certificate TLS, or a listing.
enum class Road { kAnonymous, kCertificate, kListing };

// message is the part of the error text that names the step that timed out, taken from the
// silent_launcher constants.
struct Case {
  const char *name;
  Road road;
  LauncherSilence silence;
  const char *message;  // part of the call's error text
};

// For service requests, a silence after the answer or inside the reply is expected in the plain
// read. The listing's silence inside its reply is expected in the TLS read. The certificate road
// has no inside-the-reply case, and the listing has no inside-handshake or close-notify case.
const Case kCases[] = {
    {"anonymous, before the handshake", Road::kAnonymous, LauncherSilence::kBeforeHandshake,
     kHandshake},
    {"anonymous, inside the handshake", Road::kAnonymous, LauncherSilence::kInsideHandshake,
     kHandshake},
    {"anonymous, after the handshake", Road::kAnonymous, LauncherSilence::kAfterRequest, kTlsRead},
    {"anonymous, no close-notify", Road::kAnonymous, LauncherSilence::kAfterAnswer, kPlainRead},
    {"anonymous, inside the reply", Road::kAnonymous, LauncherSilence::kInsideReply, kPlainRead},
    {"certificate, before the handshake", Road::kCertificate, LauncherSilence::kBeforeHandshake,
     kHandshake},
    {"certificate, inside the handshake", Road::kCertificate, LauncherSilence::kInsideHandshake,
     kHandshake},
    {"certificate, after the handshake", Road::kCertificate, LauncherSilence::kAfterRequest,
     kTlsRead},
    {"certificate, no close-notify", Road::kCertificate, LauncherSilence::kAfterAnswer, kPlainRead},
    {"listing, before the handshake", Road::kListing, LauncherSilence::kBeforeHandshake,
     kHandshake},
    {"listing, after the handshake", Road::kListing, LauncherSilence::kAfterRequest, kTlsRead},
    {"listing, inside the reply", Road::kListing, LauncherSilence::kInsideReply, kTlsRead},
};

class LauncherSilenceTest : public testing::Test {
 protected:
  // The installed SSL library's state must be set up before any TLS call.
  void SetUp() override {
    UseInstalledSsl();
    ASSERT_EQ(SslStateInit(), 1);
  }
};

// A certificate launcher and the client's certificate state for it.
struct CertRig {
  // ca is declared first, so it is built before client, whose leaf certificate it signs.
  TestCert ca = MakeTestCa();
  TestCert client = MakeTestLeaf("client", 31, ca);
  TestCert server;
  // PEM texts kept in the rig, because makeState's arguments point into their buffers when
  // setCerts is called.
  std::string cert, key, caPem;
  // Set by makeState and freed with the rig.
  PlxSslState *state = nullptr;

  CertRig() {
    TestCertSpec spec;
    spec.commonName = "launcher.tarnwell.test";
    spec.serial = 32;
    spec.subject = {{"1.3.6.1.4.1.32473.1.1", "hostNexil"},
                    {"1.3.6.1.4.1.32473.1.2", "127.0.0.0/8"}};
    // The server certificate carries the two subject attributes above and is signed by the same CA
    // the client trusts.
    server = MakeTestCert(spec, &ca);
    cert = client.pem();
    key = client.key.pem();
    caPem = ca.pem();
  }
  ~CertRig() { PlxSslState::free(state); }

  // The launcher sends its certificate followed by the CA, and checks the client's certificate
  // against the same CA. Its reply line announces mutual authentication.
  void configure(peer::LauncherConfig *config) const {
    config->replyLine = "MutualAuth=Ready\n";
    config->tls.mode = peer::TlsMode::kCertificate;
    config->tls.certPem = server.pem() + ca.pem();
    config->tls.keyPem = server.key.pem();
    config->tls.caPem = ca.pem();
  }

  // state is assigned before init, so the destructor frees it even when init or setCerts fails.
  // setCerts runs only after init returns 1, and it fills err on failure.
  bool makeState(char *err) {
    PlxSslCertArgs args{};
    args.certificate = cert.data();
    args.privateKey = key.data();
    args.caCert = caPem.data();
    args.isPem = 1;
    state = PlxSslState::allocate();
    return state->init(PLX_SSL_CERT_CLIENT, 1, 0) == 1 && state->setCerts(&args, err) == 1;
  }
};

TEST_F(LauncherSilenceTest, EveryCallGivesUpByItsTimeOut) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh rig is built for every case, whether or not the case uses certificates, so no client
    // state carries over.
    CertRig certs;
    // Shortens the time-out for this case's silent step alone, for as long as shortStep lives.
    SilentStepTimeOut shortStep(c.silence);
    peer::LauncherConfig config;
    config.silence = c.silence;
    // The launcher stays silent for at most kSilenceLimitMs. A client that gives up earlier is
    // recorded as "client left" instead.
    config.silenceLimitMs = kSilenceLimitMs;
    if (c.road == Road::kCertificate) certs.configure(&config);
    peer::Launcher launcher(config);
    const std::string port = std::to_string(launcher.port());
    char err[HOST_ERRTEXT_SIZE] = "";
    int ok = -1;
    if (c.road == Road::kListing) {
      TwDString collector;
      TwDStringInit(&collector);
      // A listing with no options, sent to the launcher's port.
      ok = NetRunListCmd(nullptr, "127.0.0.1", &collector, err, port.c_str(), nullptr, nullptr);
      TwDStringFree(&collector);
    } else {
      PlxSslState *state = nullptr;
      if (c.road == Road::kCertificate) {
        ASSERT_TRUE(certs.makeState(err)) << err;
        state = certs.state;
      }
      char portText[NET_PORT_TEXT_SIZE];
      SocketType sock = -1;
      const std::string nrs = "!@127.0.0.1#nexil:" + port + "#task!vellnetobject";
      // The certificate road passes its state with MutualAuth. The anonymous road passes no state
      // and uses Anon.
      ok = NetRequestService(nrs.c_str(), portText, nullptr, err, &sock, 10, state,
                             state != nullptr ? NET_CK_STARTTLS_MUTUALAUTH : NET_CK_STARTTLS_ANON);
      // A failed call hands back no socket.
      EXPECT_EQ(sock, -1);
    }
    EXPECT_EQ(ok, 0);
    EXPECT_NE(std::string(err).find(c.message), std::string::npos) << err;
    // Waiting until the connection is served makes sure the record exists before it is read.
    ASSERT_TRUE(launcher.waitServed(1, peer_wait::kMs));
    // Shows that the client closed the connection itself, before the launcher reached its silence
    // limit.
    EXPECT_EQ(launcher.records()[0].silence, "client left");
  }
}

// The read time-out holds for a single TLS read however the socket was
// left: blocking (as a launcher call leaves it) or non-blocking.  The mode
// is the caller's again afterwards.
TEST_F(LauncherSilenceTest, ATlsReadWithATimeOutHoldsInEitherMode) {
  // Both modes meet the same silent step: the launcher reads the request and then says nothing.
  for (const bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
    peer::LauncherConfig config;
    config.silence = LauncherSilence::kAfterRequest;
    config.silenceLimitMs = kSilenceLimitMs;
    peer::Launcher launcher(config);
    const std::string port = std::to_string(launcher.port());
    SocketType sock = -1;
    int status = 0, sslKind = 0;
    HostError err{};
    // The sixth argument chooses whether NetSConnect leaves the socket non-blocking.
    ASSERT_EQ(NetSConnect(port.c_str(), "127.0.0.1", NET_CK_STARTTLS_ANON, NET_SVC_NEXIL, 5000,
                          nonBlocking ? 1 : 0, &sock, &status, &err, &sslKind),
              1)
        << HostErrorText(&err);
    // PlxSslState::free is the deleter, so the state is freed on every ASSERT exit.
    std::unique_ptr<PlxSslState, void (*)(PlxSslState *)> ssl(PlxSslState::allocate(),
                                                              PlxSslState::free);
    ASSERT_EQ(ssl->init(PLX_SSL_ANON_CLIENT, 1, 0), 1);
    ASSERT_EQ(ssl->makeSslSocketWithFd(sock), 1);
    ASSERT_EQ(ssl->sslConnect(), 1);
    // The handshake must leave the caller's mode as it found it.
    EXPECT_EQ(SocketIsNonBlocking(sock, nullptr), nonBlocking ? 1 : 0);
    const char request[] = "37000;1;4294967295;!@127.0.0.1#task!x";
    // sizeof counts the terminating NUL, so the NUL is sent too. The request has the same form
    // that the launcher records for a launcher call.
    ASSERT_EQ(ssl->sslWrite(request, sizeof request), static_cast<int>(sizeof request));
    char buf[16];
    int timedOut = 0, count = 0;
    // The read is expected to return -1 with timedOut set and error code 138.
    EXPECT_EQ(ssl->readWithTimeout(buf, sizeof buf, kShortReadMs, &timedOut, &err, &count), -1);
    EXPECT_EQ(timedOut, 1);
    EXPECT_EQ(err.errCode, 138);
    EXPECT_EQ(SocketIsNonBlocking(sock, nullptr), nonBlocking ? 1 : 0);
    // Closing the socket lets the launcher record that the client left before its limit.
    close(sock);
    ASSERT_TRUE(launcher.waitServed(1, peer_wait::kMs));
    EXPECT_EQ(launcher.records()[0].silence, "client left");
  }
}

// The program's --silent-at words reach the listener's configuration; any
// other word is refused.
TEST(LauncherSilenceOption, WordsAndTheirPlaces) {
  struct Word {
    const char *word;
    bool ok;
    LauncherSilence silence;
  };
  const Word words[] = {
      {"handshake", true, LauncherSilence::kBeforeHandshake},
      {"inside-handshake", true, LauncherSilence::kInsideHandshake},
      {"request", true, LauncherSilence::kAfterRequest},
      {"answer", true, LauncherSilence::kAfterAnswer},
      {"reply", true, LauncherSilence::kInsideReply},
      {"nowhere", false, LauncherSilence::kNone},
  };
  for (const Word &w : words) {
    SCOPED_TRACE(w.word);
    peer::LauncherOptions opts;
    std::string option = "--silent-at", word = w.word;
    char program[] = "tw_launcher_peer";
    // argv entries must be char *, so they point into mutable buffers rather than into string
    // literals.
    char *argv[] = {program, option.data(), word.data()};
    testing::internal::CaptureStderr();
    // -1 means parsing found nothing to stop for. 2 is the refusal status the program uses for its
    // other refusals.
    const int status = peer::LauncherParseArgs(3, argv, &opts);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, w.ok ? -1 : 2) << said;
    if (!w.ok) {
      EXPECT_NE(said.find("--silent-at takes one of: handshake, inside-handshake, request, "
                          "answer, reply; not \"nowhere\""),
                std::string::npos)
          << said;
      continue;
    }
    std::string error;
    peer::LauncherConfig config;
    // Only an accepted word is carried on to the listener's configuration.
    ASSERT_TRUE(peer::LauncherConfigFromOptions(opts, &config, &error)) << error;
    EXPECT_EQ(config.silence, w.silence);
  }
}

}  // namespace
