#include "support/peer_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

peer::PeerSession &PeerLinkTest::makePeer(peer::PeerSessionConfig cfg) {
  session = std::make_unique<peer::PeerSession>(cfg);
  return *session;
}

int ConnectLoopback(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void PeerLinkTest::attach(int fd) {
  unsetenv("TARNWELL_PLX_BUFFER");
  unsetenv("TW_PLX_DEBUG");
  s = static_cast<PlxSession *>(malloc(sizeof(PlxSession)));
  ASSERT_EQ(PlxInitSession(s, 1, &policy), 1);
  s->netConnection.socket = fd;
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

void PeerLinkTest::request(uint8_t code, const std::function<void()> &items) {
  PlxBeginCmd(s, code);
  if (items) items();
  PlxFinishCmd(s);
}

int PeerLinkTest::errorOf(const std::function<void()> &f) {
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
  if (s != nullptr) PlxCloseConnection(s);
  if (server) {
    EXPECT_TRUE(server->waitDone(10000));
  }
}

void PeerLinkTest::reset() {
  finishPeer();
  server.reset();
  if (s != nullptr) PlxFreeSession(&s);
}
