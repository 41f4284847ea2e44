// The TLS handshake and close-notify exchange under a connection deadline
// (the close-notify exchange also under the read time-out, deadline or not):
// a peer that answers in time is served as without one, and a peer that
// stays silent until the client has closed the connection fails the step
// once the bound has passed, instead of holding the caller.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>

#include "common/peer_wait.h"
#include "host_time.h"
#include "net_launcher_internal.h"
#include "peer_server.h"
#include "plx_ssl_state.h"
#include "support/loopback.h"
#include "support/ssl_env.h"

namespace {

constexpr int64_t kShortMs = 200;  // the client gives up; the peer waits for it

struct Connection : SslTestConnection {
  using SslTestConnection::SslTestConnection;
  void deadlineIn(int64_t ms) { conn.deadlineNanos = HostNanoClock() + ms * 1000000; }
};

peer::TlsConfig anon() {
  peer::TlsConfig c;
  c.mode = peer::TlsMode::kAnonymous;
  return c;
}

// Reads and drops what the client sends until the client closes the
// connection (through TLS until its close-notify, then the raw socket).
void awaitClientClose(peer::Conn &c) {
  char b[4096];
  while (c.readSome(b, sizeof b, peer_wait::kMs) > 0) {
  }
  if (c.tlsOn()) {
    while (recv(c.fd(), b, sizeof b, 0) > 0) {
    }
  }
}

bool blocking(int fd) {
  return (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
}

class PlxSslDeadlineTest : public testing::Test {
 protected:
  void SetUp() override {
    UseInstalledSsl();
    ASSERT_EQ(SslStateInit(), 1);
  }
};

TEST_F(PlxSslDeadlineTest, AHandshakeEndsByTheDeadline) {
  // In time, with a peer that is slow to start: the socket is blocking again
  // afterwards and carries data.
  {
    peer::TlsConfig slow = anon();
    slow.handshakeDelayMs = 100;
    std::string seen;
    peer::Server server([&](peer::Conn &c) {
      if (!c.startTls(slow)) return;
      char b[4];
      if (c.readExact(b, 4, peer_wait::kMs)) seen.assign(b, 4);
      awaitClientClose(c);
    });
    Connection c(server.port());
    c.deadlineIn(peer_wait::kMs);
    ASSERT_EQ(PlxSslConnect(&c.conn, PLX_SSL_ANON_CLIENT), 1);
    EXPECT_TRUE(blocking(c.conn.socket));
    HostError err;
    ASSERT_EQ(c.conn.sslState->write("ping", 4, &err), 4);
    PlxSslCloseConnection(&c.conn);
    ASSERT_TRUE(server.waitDone(peer_wait::kMs));
    EXPECT_EQ(seen, "ping");
  }
  // A peer that reads the hello and never answers: the handshake fails, the
  // state is freed and the socket closed, which is what ends the peer.
  {
    peer::Server server([&](peer::Conn &c) { awaitClientClose(c); });
    Connection c(server.port());
    c.deadlineIn(kShortMs);
    EXPECT_EQ(PlxSslConnect(&c.conn, PLX_SSL_ANON_CLIENT), 0);
    EXPECT_EQ(c.conn.sslState, nullptr);
    EXPECT_EQ(c.conn.socket, -1);
    EXPECT_TRUE(server.waitDone(peer_wait::kMs));
  }
}

// Without a deadline of the connection's, the read time-out (made short
// here) bounds the exchange; with one, the earlier of the two.  A socket that
// was non-blocking (TLS state flagged so) stays so; one that was blocking is
// blocking again afterwards.
TEST_F(PlxSslDeadlineTest, ACloseNotifyExchangeEndsByTheDeadline) {
  struct Case {
    const char *name;
    bool peerAnswers;
    int64_t deadlineMs;  // 0: the connection has none
    int64_t readTimeOutMs;
    bool nonBlocking;
    int result;
  };
  constexpr int64_t kLongMs = 30 * 60000;  // past the stand-in's patience
  const Case cases[] = {
      {"the peer answers in time", true, peer_wait::kMs, peer_wait::kMs, false, 1},
      {"the peer never answers", false, kShortMs, kLongMs, false, 0},
      {"no deadline, the peer answers", true, 0, peer_wait::kMs, false, 1},
      {"no deadline, the peer never answers", false, 0, kShortMs, false, 0},
      {"no deadline, non-blocking, the peer never answers", false, 0, kShortMs, true, 0},
      {"a later deadline, the peer never answers", false, kLongMs, kShortMs, false, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    peer::Server server([&](peer::Conn &c) {
      if (!c.startTls(anon())) return;
      if (k.peerAnswers) {
        char b[4096];
        while (c.readSome(b, sizeof b, peer_wait::kMs) > 0) {
        }
        c.stopTls(false);
      }
      awaitClientClose(c);
    });
    Connection c(server.port());
    ASSERT_EQ(PlxSslConnect(&c.conn, PLX_SSL_ANON_CLIENT), 1);
    // Set for the session's close-notify alone, after the handshake.
    NetSetLauncherStepTimeoutMs(NetLauncherStep::kSessionCloseNotify,
                                static_cast<int>(k.readTimeOutMs));
    if (k.deadlineMs != 0) c.deadlineIn(k.deadlineMs);
    if (k.nonBlocking) {
      c.conn.sslState->nonBlocking = 1;
      ASSERT_EQ(fcntl(c.conn.socket, F_SETFL, fcntl(c.conn.socket, F_GETFL) | O_NONBLOCK), 0);
    }
    EXPECT_EQ(PlxSslGracefulShutdown(&c.conn, 0), k.result);
    NetSetLauncherReadTimeoutMs(NET_LAUNCHER_READ_MS);
    // Either way the TLS state is gone and the socket stays open, in the
    // mode it was in.
    EXPECT_EQ(c.conn.sslState, nullptr);
    EXPECT_EQ(c.conn.sslOn, 0);
    ASSERT_GE(c.conn.socket, 0);
    EXPECT_EQ(blocking(c.conn.socket), !k.nonBlocking);
    PlxSslCloseConnection(&c.conn);
    EXPECT_TRUE(server.waitDone(peer_wait::kMs));
  }
}

}  // namespace
