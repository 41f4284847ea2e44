// The TLS connection state against the stand-in peer's real TLS server:
// handshakes in the three modes, refused handshakes, reads and writes, the
// peer's close-notify, and every way a close-notify exchange can end.
#include "plx_ssl_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/peer_wait.h"
#include "peer_server.h"
#include "ssl_certs.h"
#include "support/loopback.h"
#include "support/ssl_env.h"
#include "support/test_certs.h"

namespace {

using SslStateConnection = SslTestConnection;

// The certificates of the certificate mode, made once.
struct Certs {
  TestCert ca = MakeTestCa();
  TestCert server = MakeTestLeaf("peerhost", 2, ca);
  TestCert client = MakeTestLeaf("client", 3, ca);
};

const Certs &certs() {
  static Certs c;
  return c;
}

class PlxSslStateTest : public testing::Test {
 protected:
  void SetUp() override {
    UseInstalledSsl();
    ASSERT_EQ(SslStateInit(), 1);
  }

  static peer::TlsConfig anon() {
    peer::TlsConfig c;
    c.mode = peer::TlsMode::kAnonymous;
    return c;
  }

  // The peer's SRP server, which knows the user "DataCurator" with the
  // password "swordfish".
  static peer::TlsConfig srp() {
    peer::TlsConfig c;
    c.mode = peer::TlsMode::kSrp;
    c.srpUser = "DataCurator";
    c.srpPassword = "swordfish";
    return c;
  }

  // Client certificates as PEM texts (the record does not own them).
  struct PemArgs {
    std::string cert, key, ca;
    PlxSslCertArgs args{};
    PemArgs() : cert(certs().client.pem()), key(certs().client.key.pem()), ca(certs().ca.pem()) {
      args.certificate = cert.data();
      args.privateKey = key.data();
      args.caCert = ca.data();
      args.isPem = 1;
    }
  };
};

// Reads what the peer answers until n bytes have come.
std::string readAll(PlxSslState *s, size_t n) {
  std::string out;
  char buf[256];
  HostError err;
  while (out.size() < n) {
    int64_t r = s->read(buf, sizeof buf, &err);
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

// The peer's half of a short exchange: "ping" in, "pong" out, then it waits
// for the client's close-notify and answers it.
void echoOnce(peer::Conn &c, const peer::TlsConfig &config, std::string *seen) {
  if (!c.startTls(config)) {
    *seen = "handshake failed: " + c.lastError();
    return;
  }
  char buf[4];
  if (!c.readExact(buf, 4, peer_wait::kMs)) return;
  seen->assign(buf, 4);
  c.writeAll("pong", 4);
  char rest[64];
  while (c.readSome(rest, sizeof rest, peer_wait::kMs) > 0) {
  }
  c.stopTls(false);
}

TEST_F(PlxSslStateTest, HandshakesInTheThreeModesCarryDataBothWays) {
  struct Case {
    const char *name;
    uint32_t flags;
    peer::TlsConfig config;
  };
  peer::TlsConfig cert;
  cert.mode = peer::TlsMode::kCertificate;
  cert.certPem = certs().server.pem() + certs().ca.pem();
  cert.keyPem = certs().server.key.pem();
  cert.caPem = certs().ca.pem();
  // The stand-ins' SRP group is the smallest the client accepts; the
  // larger standard groups work as well.
  peer::TlsConfig srp2048 = srp();
  srp2048.srpGroup = "2048";
  peer::TlsConfig srp4096 = srp();
  srp4096.srpGroup = "4096";
  const Case cases[] = {
      {"SRP", PLX_SSL_SRP_CLIENT, srp()},
      {"SRP, 2048-bit group", PLX_SSL_SRP_CLIENT, srp2048},
      {"SRP, 4096-bit group", PLX_SSL_SRP_CLIENT, srp4096},
      {"anonymous", PLX_SSL_ANON_CLIENT, anon()},
      {"certificate", PLX_SSL_CERT_CLIENT, cert},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::string seen;
    peer::Server server([&](peer::Conn &c) { echoOnce(c, k.config, &seen); });
    SslStateConnection c(server.port());
    ASSERT_GE(c.conn.socket, 0);
    if (k.flags == PLX_SSL_SRP_CLIENT) {
      ASSERT_EQ(PlxSslSetSrpCredentials(&c.conn, "DataCurator", "swordfish"), 1);
    } else if (k.flags == PLX_SSL_CERT_CLIENT) {
      PemArgs pem;
      char errText[HOST_ERRTEXT_SIZE] = "";
      ASSERT_EQ(PlxSslSetClientCertsForSession(&c.conn, &pem.args, k.flags, errText), 1)
          << errText << c.conn.sslState->message;
    }
    ASSERT_EQ(PlxSslConnect(&c.conn, k.flags), 1) << seen;
    EXPECT_EQ(c.conn.sslOn, 1);
    HostError err;
    ASSERT_EQ(c.conn.sslState->write("ping", 4, &err), 4);
    EXPECT_EQ(readAll(c.conn.sslState, 4), "pong");
    EXPECT_EQ(PlxSslGracefulShutdown(&c.conn, 0), 1);
    EXPECT_EQ(c.conn.sslState, nullptr);
    EXPECT_EQ(c.conn.sslOn, 0);
    ASSERT_TRUE(server.waitDone(peer_wait::kMs));
    EXPECT_EQ(seen, "ping");
  }
}

TEST_F(PlxSslStateTest, AWrongSrpPasswordFailsWithTheStateFreedAndTheSocketClosed) {
  peer::Server server([&](peer::Conn &c) { c.startTls(srp()); });
  SslStateConnection c(server.port());
  const int fd = c.conn.socket;
  ASSERT_EQ(PlxSslSetSrpCredentials(&c.conn, "DataCurator", "not the password"), 1);
  EXPECT_EQ(PlxSslConnect(&c.conn, PLX_SSL_SRP_CLIENT), 0);
  EXPECT_EQ(c.conn.sslState, nullptr);
  EXPECT_EQ(c.conn.sslOn, 0);
  EXPECT_EQ(c.conn.socket, -1);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_TRUE(server.waitDone(peer_wait::kMs));
}

TEST_F(PlxSslStateTest, AnSrpStateRefusesATls13PeerWithAnyCertificate) {
  // A TLS 1.3 server with a certificate nobody checks: an anonymous state
  // talks to it, an SRP state must not take it for the session process.
  TestCertSpec spec;
  spec.commonName = "impostor";
  const TestCert impostor = MakeTestCert(spec, nullptr);
  peer::TlsConfig tls13;
  tls13.mode = peer::TlsMode::kCertificate;
  tls13.certPem = impostor.pem();
  tls13.keyPem = impostor.key.pem();
  tls13.minVersion = TLS1_3_VERSION;
  for (const uint32_t flags : {PLX_SSL_ANON_CLIENT, PLX_SSL_SRP_CLIENT}) {
    SCOPED_TRACE(flags);
    peer::Server server([&](peer::Conn &c) { c.startTls(tls13); });
    SslStateConnection c(server.port());
    if (flags == PLX_SSL_SRP_CLIENT) {
      ASSERT_EQ(PlxSslSetSrpCredentials(&c.conn, "DataCurator", "swordfish"), 1);
    }
    EXPECT_EQ(PlxSslConnect(&c.conn, flags), flags == PLX_SSL_ANON_CLIENT ? 1 : 0);
    server.waitDone(peer_wait::kMs);
  }
}

TEST_F(PlxSslStateTest, AnAnonymousStateRefusesASuiteWithoutEncryption) {
  peer::TlsConfig nullCipher = anon();
  nullCipher.cipherList = "AECDH-NULL-SHA:@SECLEVEL=0";
  peer::TlsConfig encrypted = anon();
  encrypted.cipherList = "AECDH-AES128-SHA:@SECLEVEL=0";
  for (const auto *config : {&encrypted, &nullCipher}) {
    peer::Server server([&](peer::Conn &c) { c.startTls(*config); });
    SslStateConnection c(server.port());
    EXPECT_EQ(PlxSslConnect(&c.conn, PLX_SSL_ANON_CLIENT), config == &encrypted ? 1 : 0);
    server.waitDone(peer_wait::kMs);
  }
}

TEST_F(PlxSslStateTest, ASlowHandshakeIsWaitedFor) {
  peer::TlsConfig slow = anon();
  slow.handshakeDelayMs = 300;
  std::string seen;
  peer::Server server([&](peer::Conn &c) { echoOnce(c, slow, &seen); });
  SslStateConnection c(server.port());
  ASSERT_EQ(PlxSslConnect(&c.conn, PLX_SSL_ANON_CLIENT), 1);
  HostError err;
  ASSERT_EQ(c.conn.sslState->write("ping", 4, &err), 4);
  EXPECT_EQ(readAll(c.conn.sslState, 4), "pong");
}

TEST_F(PlxSslStateTest, AHandshakeThatKeepsWantingToReadGivesUpAfter100Sleeps) {
  // The peer reads the client's hello and never answers.
  peer::Server server([&](peer::Conn &c) {
    char b[4096];
    while (c.readSome(b, sizeof b, peer_wait::kMs) > 0) {
    }
  });
  SslStateConnection c(server.port());
  ASSERT_EQ(fcntl(c.conn.socket, F_SETFL, fcntl(c.conn.socket, F_GETFL) | O_NONBLOCK), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PlxSslConnect(&c.conn, PLX_SSL_ANON_CLIENT), 0);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  EXPECT_GE(ms, 2000);
  EXPECT_LT(ms, 60000);  // only catches a handshake that never gives up
  EXPECT_EQ(c.conn.sslState, nullptr);
  EXPECT_EQ(c.conn.socket, -1);
}

TEST_F(PlxSslStateTest, ThePeersCloseNotifyEndsReadsWithCode108AndWritesWithMinusOne) {
  peer::Server server([&](peer::Conn &c) {
    if (!c.startTls(anon())) return;
    c.writeAll("last", 4);
    c.stopTls(false);  // close-notify, without waiting for the client's
    char b[16];
    c.readSome(b, sizeof b, 500);  // whatever the client still sends
    c.resetNow();
  });
  SslStateConnection c(server.port());
  ASSERT_EQ(PlxSslConnect(&c.conn, PLX_SSL_ANON_CLIENT), 1);
  PlxSslState *s = c.conn.sslState;
  EXPECT_EQ(readAll(s, 4), "last");
  char buf[16];
  HostError err;
  EXPECT_EQ(s->read(buf, sizeof buf, &err), 0);
  EXPECT_EQ(err.errCode, 108);

  // Writing after the peer closed: once the peer's end is gone the write
  // fails, and the cause is the close-notify already received.
  int64_t w = 0;
  peer_wait::Until(
      [&] {
        w = s->write("more", 4, &err);
        return w < 0;
      },
      peer_wait::kMs, 10);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(err.errCode, 108);
}

TEST_F(PlxSslStateTest, WritesToAPeerThatHasGoneFailWithoutSigpipe) {
  peer::Server server([&](peer::Conn &c) {
    if (c.startTls(anon())) c.closeNow();
  });
  SslStateConnection c(server.port());
  ASSERT_EQ(PlxSslConnect(&c.conn, PLX_SSL_ANON_CLIENT), 1);
  ASSERT_TRUE(server.waitDone(peer_wait::kMs));
  // The first writes may still be taken by the kernel; once the peer's reset
  // is in, every further write finds a broken pipe, which must not end the
  // process.
  HostError err;
  int failures = 0;
  peer_wait::Until(
      [&] {
        if (c.conn.sslState->write("data", 4, &err) < 0) failures++;
        return failures == 3;
      },
      peer_wait::kMs, 5);
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(c.conn.sslState->sslWrite("data", 4), -1);
}

// Graceful shutdowns: how the peer takes the client's close-notify decides
// the answer; the connection's trace shows the branch.
class GracefulShutdownTest : public PlxSslStateTest {
 protected:
  void SetUp() override {
    PlxSslStateTest::SetUp();
    trace_ = tmpfile();
  }
  void TearDown() override {
    if (trace_ != nullptr) fclose(trace_);
  }
  std::string traceText() {
    fflush(trace_);
    rewind(trace_);
    std::string s;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, trace_)) > 0) s.append(buf, n);
    return s;
  }
  void traceTo(SslStateConnection &c) {
    c.conn.traceFile = trace_;
    c.conn.traceOn = 1;
  }
  FILE *trace_ = nullptr;
};

// Reads until the client's close-notify (0) or an error.
void awaitCloseNotify(peer::Conn &c) {
  char b[4096];
  while (c.readSome(b, sizeof b, peer_wait::kMs) > 0) {
  }
}

TEST_F(GracefulShutdownTest, APeerThatAnswersLeavesTheSessionInTheClear) {
  std::string plain;
  peer::Server server([&](peer::Conn &c) {
    if (!c.startTls(anon())) return;
    awaitCloseNotify(c);
    c.stopTls(false);  // answers with its own close-notify
    char b[5];
    if (c.readExact(b, 5, peer_wait::kMs)) plain.assign(b, 5);
    c.writeAll("clear", 5);
  });
  SslStateConnection c(server.port());
  traceTo(c);
  ASSERT_EQ(PlxSslConnect(&c.conn, PLX_SSL_ANON_CLIENT), 1);
  EXPECT_EQ(PlxSslGracefulShutdown(&c.conn, 0), 1);
  EXPECT_EQ(c.conn.sslState, nullptr);
  ASSERT_GE(c.conn.socket, 0);
  // The same socket now carries the session in the clear, both ways.
  ASSERT_EQ(send(c.conn.socket, "plain", 5, MSG_NOSIGNAL), 5);
  char b[5];
  ASSERT_EQ(recv(c.conn.socket, b, 5, MSG_WAITALL), 5);
  EXPECT_EQ(std::string(b, 5), "clear");
  ASSERT_TRUE(server.waitDone(peer_wait::kMs));
  EXPECT_EQ(plain, "plain");
  EXPECT_EQ(traceText(), "PlxSslGracefulShutdown done, status 0 \n");
}

TEST_F(GracefulShutdownTest, APeerThatClosesTcpDuringTheShutdownCountsAsDone) {
  peer::Server server([&](peer::Conn &c) {
    if (!c.startTls(anon())) return;
    awaitCloseNotify(c);
    c.closeNow();  // no close-notify of its own
  });
  SslStateConnection c(server.port());
  ASSERT_EQ(PlxSslConnect(&c.conn, PLX_SSL_ANON_CLIENT), 1);
  char msg[PLX_SSL_MESSAGE_SIZE] = "";
  EXPECT_EQ(safeSslShutdown(c.conn.sslState, 2, msg), 0) << msg;
  EXPECT_STREQ(msg, "");
}

TEST_F(GracefulShutdownTest, APeerThatFloodsDataIsReadFor49ChunksThenGivenUp) {
  peer::Server server([&](peer::Conn &c) {
    if (!c.startTls(anon())) return;
    std::string flood(400 * 1024, 'x');
    c.writeAll(flood.data(), flood.size());
    awaitCloseNotify(c);
  });
  SslStateConnection c(server.port());
  ASSERT_EQ(PlxSslConnect(&c.conn, PLX_SSL_ANON_CLIENT), 1);
  char msg[PLX_SSL_MESSAGE_SIZE] = "";
  EXPECT_EQ(safeSslShutdown(c.conn.sslState, 2, msg), 1);
  EXPECT_STREQ(msg, "Too many data reads (50 reads, 204800 bytes)");
}

TEST_F(GracefulShutdownTest, APeerThatClosedFirstIsDoneAtTheFirstAttempt) {
  peer::Server server([&](peer::Conn &c) {
    if (!c.startTls(anon())) return;
    c.stopTls(false);
    awaitCloseNotify(c);
  });
  SslStateConnection c(server.port());
  traceTo(c);
  ASSERT_EQ(PlxSslConnect(&c.conn, PLX_SSL_ANON_CLIENT), 1);
  char b[8];
  HostError err;
  ASSERT_EQ(c.conn.sslState->read(b, sizeof b, &err), 0);  // the peer's close-notify
  EXPECT_EQ(PlxSslGracefulShutdown(&c.conn, 0), 1);
  EXPECT_EQ(traceText(), "PlxSslGracefulShutdown done, status 0 \n");
}

TEST_F(GracefulShutdownTest, KeepNoStateAClosedSocketAndANonBlockingSocket) {
  peer::Server server([&](peer::Conn &c) {
    if (!c.startTls(anon())) return;
    awaitCloseNotify(c);
    c.stopTls(false);
  });
  SslStateConnection c(server.port());
  traceTo(c);
  EXPECT_EQ(PlxSslGracefulShutdown(&c.conn, 0), 1);  // no state yet
  ASSERT_EQ(PlxSslConnect(&c.conn, PLX_SSL_ANON_CLIENT), 1);
  EXPECT_EQ(PlxSslGracefulShutdown(&c.conn, 1), 1);  // kept
  EXPECT_NE(c.conn.sslState, nullptr);
  EXPECT_EQ(c.conn.sslOn, 1);

  c.conn.sslState->nonBlocking = 1;
  ASSERT_EQ(fcntl(c.conn.socket, F_SETFL, fcntl(c.conn.socket, F_GETFL) | O_NONBLOCK), 0);
  EXPECT_EQ(PlxSslGracefulShutdown(&c.conn, 0), 1);
  EXPECT_NE(fcntl(c.conn.socket, F_GETFL) & O_NONBLOCK, 0);  // non-blocking again
  EXPECT_EQ(traceText(),
            "PlxSslGracefulShutdown no action\n"
            "PlxSslGracefulShutdown no action\n"
            "PlxSslGracefulShutdown done, status 0 \n");

  PlxNetConnection closed{};
  closed.socket = -1;
  closed.sslState = PlxSslState::allocate();
  closed.traceFile = trace_;
  closed.traceOn = 1;
  EXPECT_EQ(PlxSslGracefulShutdown(&closed, 0), 1);
  EXPECT_NE(traceText().find("PlxSslGracefulShutdown socket already closed\n"), std::string::npos);
  PlxSslFreeState(&closed);
}

TEST_F(PlxSslStateTest, ReadsWithATimeOutGiveTheBytesOrTimeOut) {
  peer::Server server([&](peer::Conn &c) {
    if (!c.startTls(anon())) return;
    char b[2];
    c.readExact(b, 2, peer_wait::kMs);  // "go"
    c.writeAll("abc", 3);
    awaitCloseNotify(c);
  });
  SslStateConnection c(server.port());
  ASSERT_EQ(PlxSslConnect(&c.conn, PLX_SSL_ANON_CLIENT), 1);
  PlxSslState *s = c.conn.sslState;
  ASSERT_EQ(fcntl(c.conn.socket, F_SETFL, fcntl(c.conn.socket, F_GETFL) | O_NONBLOCK), 0);
  char buf[16];
  int timedOut = 0, count = 0;
  HostError err;
  EXPECT_EQ(s->readWithTimeout(buf, sizeof buf, 50, &timedOut, &err, &count), -1);
  EXPECT_EQ(timedOut, 1);
  EXPECT_EQ(err.errCode, 138);
  EXPECT_EQ(s->sslWrite("go", 2), 2);
  EXPECT_EQ(s->readWithTimeout(buf, sizeof buf, peer_wait::kMs, &timedOut, &err, &count), 1);
  EXPECT_EQ(timedOut, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(count)), "abc");
}

}  // namespace
