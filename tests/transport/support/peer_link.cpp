/*
 * Builds and tears down the client side of a loopback link to a scripted peer. makePeer stores the
 * peer session, connect or connectTls starts a server from its script and attaches a fresh
 * transport to the socket, and reset ends the peer before freeing the transport. Because of that
 * order, each case of a table can get a fresh pair. request and errorOf wrap one command and catch
 * the PlxException a failing step throws.
 */
#include "support/peer_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "common/tls_session_script.h"
#include "plx_ssl_state.h"
#include "ssl_library.h"

peer::PeerSession &PeerLinkTest::makePeer(peer::PeerSessionConfig cfg) {
  session = std::make_unique<peer::PeerSession>(cfg);
  return *session;
}

void PeerLinkTest::attach(int fd) {
  // Cleared so that whatever the shell running the suite sets cannot alter the transport made
  // below.
  unsetenv("TARNWELL_PLX_BUFFER");
  unsetenv("TW_PLX_DEBUG");
  // Raw storage that PlxInitSession fills in; reset releases it through PlxFreeSession.
  s = static_cast<PlxSession *>(malloc(sizeof(PlxSession)));
  ASSERT_EQ(PlxInitSession(s, 1, &policy), 1);
  s->netConnection.socket = fd;
  // Marked logged in, as a login would leave it, so commands can go out without one.
  s->loggedIn = 1;
  // The login reply would set these from the peer's byte order.
  s->swapMode = 0;
}

void PeerLinkTest::connect() {
  ASSERT_NE(session, nullptr);
  server = std::make_unique<peer::Server>(session->script());
  const int fd = ConnectLoopback(server->port());
  ASSERT_GE(fd, 0);
  attach(fd);
}

void PeerLinkTest::startTls() {
  // Overwrite flag 0: a library directory already set in the environment is kept.
  setenv("TARNWELL_LIB", TW_TEST_LIB_DIR, 0);
  ASSERT_EQ(SslStateInit(), 1);
}

void PeerLinkTest::connectTls() {
  ASSERT_NE(session, nullptr);
  server = std::make_unique<peer::Server>(AnonymousTlsSessionScript(*session));
  // connectTlsTo has already recorded why it failed; the assertion only ends the test.
  ASSERT_GE(connectTlsTo(server->port()), 0);
}

int PeerLinkTest::connectTlsTo(uint16_t port, int sendBuffer) {
  const int fd = ConnectLoopback(port);
  if (fd < 0) {
    ADD_FAILURE() << "no connection to the peer";
    return -1;
  }
  // Applied before attach and the handshake, so the TLS records are written through the smaller
  // buffer from the start.
  if (sendBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  attach(fd);
  if (s == nullptr) return -1;
  s->netConnection.quiet = 1;
  // quiet is set before the handshake, so it applies to the handshake too.
  if (PlxSslConnect(&s->netConnection, PLX_SSL_ANON_CLIENT) != 1) {
    ADD_FAILURE() << "the TLS handshake with the peer failed";
    return -1;
  }
  if (s->netConnection.sslOn != 1) {
    ADD_FAILURE() << "TLS is not on after the handshake";
    return -1;
  }
  return fd;
}

void PeerLinkTest::request(uint8_t code, const std::function<void()> &items) {
  PlxBeginCmd(s, code);
  if (items) items();
  PlxFinishCmd(s);
}

int PeerLinkTest::errorOf(const std::function<void()> &f) {
  // Cleared first, so a call that throws nothing leaves lastText empty.
  lastText.clear();
  try {
    f();
  } catch (const PlxException &e) {
    lastText = e.text();
    return e.number();
  }
  return 0;
}

void PeerLinkTest::finishPeer() {
  // Set before closing, so a script stalled on the flag can run to its end and waitDone can
  // succeed.
  if (peerGo) *peerGo = true;
  if (s != nullptr) PlxCloseConnection(s);
  if (server) {
    EXPECT_TRUE(server->waitDone(10000));
  }
}

void PeerLinkTest::reset() {
  finishPeer();
  // Dropped only after finishPeer has waited for the server, then the session is freed.
  server.reset();
  if (s != nullptr) PlxFreeSession(&s);
}
