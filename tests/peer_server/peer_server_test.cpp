// The stand-in peer's listener: recording, pacing, cuts and its TLS modes,
// checked with a plain client socket and an OpenSSL client.
#include "peer_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Connects a TCP socket to the loopback address on `port`. A failed connect is a non-fatal
// failure, and the descriptor is returned anyway.
int connectTo(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  return fd;
}

// Collects bytes until recv returns 0 or an error. An error ends the loop just like an orderly
// close, so the result is whatever arrived first.
std::vector<uint8_t> readAll(int fd) {
  std::vector<uint8_t> out;
  uint8_t buf[256];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

// Kept or not (a benchmark's peer keeps nothing), what the client sent is
// what the script reads and answers.
TEST(PeerServerTest, RecordsWhatTheClientSentAndAnswersInSegments) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    peer::Server server([keep](peer::Conn &c) {
      c.keepReceived(keep);
      uint8_t req[5];
      // The handler needs the client's five bytes before it replies. Unless keepReceived is on,
      // those bytes are not kept afterwards.
      ASSERT_TRUE(c.readExact(req, sizeof req, 30000));
      std::vector<uint8_t> reply(req, req + 5);
      reply.push_back(6);
      // The reply echoes the request and appends 6, so reassembling the one-byte segments must
      // give back all six bytes.
      EXPECT_TRUE(c.writeAll(reply, 1));  // one byte per segment
    });
    int fd = connectTo(server.port());
    // These are the bytes {7, 1, 0, 13, 8} that the expected reply and the kept record repeat.
    ASSERT_EQ(send(fd, "\x07\x01\x00\x0d\x08", 5, 0), 5);
    std::vector<uint8_t> got = readAll(fd);
    close(fd);
    // Waits for the handler to finish before lastReceived is read.
    ASSERT_TRUE(server.waitDone(30000));
    EXPECT_EQ(got, (std::vector<uint8_t>{7, 1, 0, 13, 8, 6}));
    const std::vector<uint8_t> kept =
        keep ? std::vector<uint8_t>{7, 1, 0, 13, 8} : std::vector<uint8_t>{};
    // With keep off the handler still reads the request, but nothing is recorded.
    EXPECT_EQ(server.lastReceived(), kept);
  }
}

// A close must show up at the client as recv returning 0, and a reset as -1 with errno ECONNRESET.
TEST(PeerServerTest, ResetAndCloseAreSeenByTheClient) {
  const struct {
    bool reset;
    int expectErrno;  // 0: orderly end of stream
  } cases[] = {{false, 0}, {true, ECONNRESET}};
  for (const auto &c : cases) {
    peer::Server server([&](peer::Conn &conn) {
      uint8_t b;
      // The handler waits for the client's byte, so the ending always comes after the send
      // succeeds.
      conn.readExact(&b, 1, 30000);
      if (c.reset) {
        conn.resetNow();
      } else {
        conn.closeNow();
      }
    });
    int fd = connectTo(server.port());
    ASSERT_EQ(send(fd, "x", 1, 0), 1);
    // Waiting for the handler first makes sure the close or reset has happened before the client
    // reads.
    ASSERT_TRUE(server.waitDone(30000));
    uint8_t buf[4];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (c.expectErrno == 0) {
      EXPECT_EQ(n, 0);
    } else {
      EXPECT_EQ(n, -1);
      EXPECT_EQ(errno, c.expectErrno);
    }
    close(fd);
  }
}

// Pairs a server TLS setup with the client's credentials. `anonymous` picks the client cipher
// list, and expectHandshake is the outcome both sides must report.
struct TlsClientCase {
  const char *name;
  peer::TlsConfig server;
  const char *clientUser;
  const char *clientPassword;
  bool anonymous;
  bool expectHandshake;
};

// A TLS client made directly with OpenSSL, to check the peer's side alone.
bool clientHandshake(uint16_t port, const TlsClientCase &c, std::string &echo) {
  // Capped at TLS 1.2 because TLS 1.3 has no SRP or anonymous suites. SECLEVEL=0 lets OpenSSL
  // offer such suites at all.
  SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  if (c.anonymous) {
    SSL_CTX_set_cipher_list(ctx, "AECDH:!eNULL:@SECLEVEL=0");
  } else {
    SSL_CTX_set_cipher_list(ctx, "SRP:!DSS:@SECLEVEL=0");
    SSL_CTX_set_srp_username(ctx, const_cast<char *>(c.clientUser));
    SSL_CTX_set_srp_password(ctx, const_cast<char *>(c.clientPassword));
  }
  int fd = connectTo(port);
  SSL *ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  // Only a completed handshake sends "ping"; otherwise `echo` stays empty.
  bool ok = SSL_connect(ssl) == 1;
  if (ok) {
    SSL_write(ssl, "ping", 4);
    char buf[8] = {};
    // Reads at most 7 bytes into a zeroed 8-byte buffer.
    int n = SSL_read(ssl, buf, sizeof buf - 1);
    if (n > 0) echo.assign(buf, static_cast<size_t>(n));
    SSL_shutdown(ssl);
  }
  // Clears OpenSSL's per-thread error queue so a failed handshake leaves nothing for the next
  // case.
  ERR_clear_error();
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  close(fd);
  return ok;
}

TEST(PeerServerTest, TlsModes) {
  peer::TlsConfig srp;
  srp.mode = peer::TlsMode::kSrp;
  srp.srpUser = "DataCurator";
  srp.srpPassword = "swordfish";
  peer::TlsConfig anon;
  anon.mode = peer::TlsMode::kAnonymous;
  const TlsClientCase cases[] = {
      {"srp right password", srp, "DataCurator", "swordfish", false, true},
      {"srp wrong password", srp, "DataCurator", "guess", false, false},
      {"srp unknown user", srp, "Nobody", "swordfish", false, false},
      {"anonymous", anon, nullptr, nullptr, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    bool serverOk = false;
    // The handler records whether startTls succeeded. It answers "pong" only after reading four
    // bytes, then stops TLS.
    peer::Server server([&](peer::Conn &conn) {
      serverOk = conn.startTls(c.server);
      if (!serverOk) return;
      char buf[4];
      if (conn.readExact(buf, 4, 30000)) conn.writeAll("pong", 4);
      conn.stopTls(false);
    });
    std::string echo;
    EXPECT_EQ(clientHandshake(server.port(), c, echo), c.expectHandshake);
    ASSERT_TRUE(server.waitDone(30000));
    EXPECT_EQ(serverOk, c.expectHandshake);
    if (c.expectHandshake) {
      EXPECT_EQ(echo, "pong");
      // What is recorded is the decrypted text the client wrote, not the TLS records.
      EXPECT_EQ(server.lastReceived(), (std::vector<uint8_t>{'p', 'i', 'n', 'g'}));
    }
  }
}

}  // namespace
