#include "support/tls_stall_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "common/peer_wait.h"

struct TlsStallPeer::Shared {
  int listenFd = -1;
  uint16_t port = 0;
  bool renegotiate = false;
  peer::PeerEnding onRelease = peer::PeerEnding::keepOpen;
  std::atomic<bool> released{false};
  std::atomic<bool> stop{false};
  std::atomic<bool> ended{false};
  mutable std::mutex mutex;
  std::string received;
  std::string failure;

  void fail(const std::string &what) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!failure.empty()) failure += "; ";
    failure += what;
  }
};

namespace tls_stall_peer {
namespace {

// Each wait of the peer's own is this short, so that it sees stop soon.
constexpr int kStepMs = 50;

int acceptOne(TlsStallPeer::Shared &sh) {
  while (!sh.stop) {
    struct pollfd p = {sh.listenFd, POLLIN, 0};
    if (poll(&p, 1, kStepMs) == 1) return accept(sh.listenFd, nullptr, nullptr);
  }
  return -1;
}

// Runs one handshake-driving call until it no longer wants the socket; the
// socket's receive time-out makes each try short, so that stop is seen.
template <typename Call>
int drive(TlsStallPeer::Shared &sh, SSL *ssl, Call call) {
  for (;;) {
    const int r = call();
    if (r > 0) return r;
    const int code = SSL_get_error(ssl, r);
    if ((code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) || sh.stop) return r;
  }
}

void serve(TlsStallPeer::Shared &sh, int fd) {
  struct timeval step = {0, kStepMs * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
  SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
  SSL *ssl = nullptr;
  if (ctx != nullptr) {
    SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ctx, "AECDH:!eNULL:@SECLEVEL=0");
    ssl = SSL_new(ctx);
  }
  if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1) {
    sh.fail("no TLS connection");
  } else if (drive(sh, ssl, [&] { return SSL_accept(ssl); }) != 1) {
    sh.fail("the handshake failed");
  } else if (sh.renegotiate && (SSL_renegotiate(ssl) != 1 ||
                                drive(sh, ssl, [&] { return SSL_do_handshake(ssl); }) != 1)) {
    sh.fail("no new handshake asked for");
  } else {
    while (!sh.released && !sh.stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (sh.released && sh.onRelease == peer::PeerEnding::reset) {
      const struct linger now = {1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    char buf[16384];
    // A peer stopped before its release reads nothing: what lies in the
    // connection may be megabytes of a write that the test has ended, and
    // the close below fails the client's next write at once.  A peer that
    // ends the connection on its release reads nothing either, and sends no
    // close-notify (SSL_free alone sends nothing).
    while (sh.released && sh.onRelease == peer::PeerEnding::keepOpen) {
      const int r = drive(sh, ssl, [&] { return SSL_read(ssl, buf, sizeof buf); });
      if (r <= 0) break;
      std::lock_guard<std::mutex> lock(sh.mutex);
      sh.received.append(buf, static_cast<size_t>(r));
    }
  }
  ERR_clear_error();
  if (ssl != nullptr) SSL_free(ssl);
  if (ctx != nullptr) SSL_CTX_free(ctx);
  close(fd);
}

}  // namespace
}  // namespace tls_stall_peer

TlsStallPeer::TlsStallPeer(bool renegotiate, int receiveBuffer, peer::PeerEnding onRelease)
    : shared_(std::make_shared<Shared>()) {
  shared_->renegotiate = renegotiate;
  shared_->onRelease = onRelease;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before listening: accepted connections take it, and the window
  // they offer is made from it.
  if (fd >= 0 && receiveBuffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      listen(fd, 1) != 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    shared_->fail("no listening socket");
    if (fd >= 0) close(fd);
    return;
  }
  shared_->listenFd = fd;
  shared_->port = ntohs(addr.sin_port);
  // The thread holds its own reference: it never touches this object.
  thread_ = std::thread([sh = shared_] {
    const int conn = tls_stall_peer::acceptOne(*sh);
    if (conn >= 0) tls_stall_peer::serve(*sh, conn);
    sh->ended = true;
  });
}

TlsStallPeer::~TlsStallPeer() {
  shared_->stop = true;
  if (thread_.joinable()) thread_.join();
  if (shared_->listenFd >= 0) close(shared_->listenFd);
}

uint16_t TlsStallPeer::port() const {
  return shared_->port;
}

void TlsStallPeer::release() {
  shared_->released = true;
}

std::string TlsStallPeer::received() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->received;
}

bool TlsStallPeer::waitReceived(size_t n, int guardMs) const {
  const auto enough = [this, n] {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->received.size() >= n;
  };
  peer_wait::Until([&] { return enough() || shared_->ended; }, guardMs);
  return enough();
}

std::string TlsStallPeer::failure() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->failure;
}
