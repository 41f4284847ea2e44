#include "common/peer_wait.h"
#include "common/tls_session_script.h"
#include "support/rpc_peer_rig.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "plx_session.h"
#include "plx_ssl_state.h"
#include "rpc_session_table.h"
#include "twk_init.h"

namespace rpc_test {

// The call state alone would mark the library initialised while TwkInit's
// own steps (TLS state, sockets, logger) never ran, and a later login in
// the same process would then fail: the library goes through TwkInit.
void ResetCallState() {
  TwkSupClearInitialised();
  ASSERT_EQ(TwkInit(), 1);
}

int ConnectLoopback(uint16_t port) {
  // SOCK_CLOEXEC keeps the descriptor from leaking into any child process.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    // The socket is closed on a failed connect, so a -1 result leaves no descriptor open.
    close(fd);
    return -1;
  }
  return fd;
}

namespace {
peer::PeerSessionConfig configFor(bool bigEndian, bool fullCompression) {
  peer::PeerSessionConfig c;
  c.clientSwapped = bigEndian;
  c.fullCompression = fullCompression;
  // Peer reads time out after the same interval that finish() waits.
  c.readTimeoutMs = peer_wait::kMs;
  return c;
}
}  // namespace

PeerRig::PeerRig(bool bigEndian_, bool fullCompression_, bool tls_)
    : session(configFor(bigEndian_, fullCompression_)),
      bigEndian(bigEndian_),
      fullCompression(fullCompression_),
      tls(tls_) {}

PeerRig::~PeerRig() {
  finish();
}

void PeerRig::start() {
  server =
      std::make_unique<peer::Server>(tls ? AnonymousTlsSessionScript(session) : session.script());
  const int fd = ConnectLoopback(server->port());
  ASSERT_GE(fd, 0);
  // The attach takes over fd and returns a positive session id on success.
  id = TwkSupAttachConnectedSession(fd, bigEndian ? 1 : 0, fullCompression ? 1 : 0);
  ASSERT_GT(id, 0);
  if (tls) {
    PlxNetConnection *conn = &TwkSupSlot(id)->transport->netConnection;
    conn->quiet = 1;
    // The client side of the anonymous handshake must succeed, and sslOn must be set, before any
    // test traffic.
    ASSERT_EQ(PlxSslConnect(conn, PLX_SSL_ANON_CLIENT), 1);
    ASSERT_EQ(conn->sslOn, 1);
  }
}

void PeerRig::finish() {
  // Safe to call twice, and a no-op when start() never created a server.
  if (finished_ || server == nullptr) return;
  finished_ = true;
  if (id > 0 && TwkSupValidInUse(id)) {
    TwkSupReleaseSession(id);
    // The current-session pointer is cleared only when it still names this session.
    if (TwkSupCurrentId() == id) TwkSupSetCurrentSession(0);
  }
  // The peer must finish its script within the wait and must record no failure.
  EXPECT_TRUE(server->waitDone(peer_wait::kMs));
  EXPECT_EQ(session.failure(), "");
}

}  // namespace rpc_test
