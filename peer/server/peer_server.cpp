// Loopback listener and connections of the stand-in peer.
#include "peer_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/srp.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace peer {

namespace {

// Drains OpenSSL's thread-local error queue into one line, oldest first, joined by "; ". It
// answers "" when the queue is empty. Draining also clears the queue, so a later call does not
// repeat these reasons.
std::string sslErrors() {
  std::string out;
  unsigned long e;
  while ((e = ERR_get_error()) != 0) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out;
}

// The SRP verifier base of one connection's context: the peer knows exactly
// one user.
struct SrpData {
  SRP_VBASE *vbase = nullptr;
  ~SrpData() {
    if (vbase != nullptr) SRP_VBASE_free(vbase);
  }
};

// OpenSSL calls this during the handshake once the client has named its SRP user; arg is the
// SrpData given to SSL_CTX_set_srp_cb_arg. It looks the name up in the one-user base and hands
// that user's group, salt and verifier to this connection. A name the base does not hold ends the
// handshake with an unknown-PSK-identity alert.
int srpUserCallback(SSL *ssl, int *alert, void *arg) {
  auto *data = static_cast<SrpData *>(arg);
  char *user = SSL_get_srp_username(ssl);
  if (user == nullptr) {
    *alert = SSL_AD_INTERNAL_ERROR;
    return SSL3_AL_FATAL;
  }
  // The get1 lookup answers a copy that the caller owns, hence the free right after the parameters
  // are set.
  SRP_user_pwd *p = SRP_VBASE_get1_by_user(data->vbase, user);
  if (p == nullptr) {
    *alert = SSL_AD_UNKNOWN_PSK_IDENTITY;
    return SSL3_AL_FATAL;
  }
  int ok = SSL_set_srp_server_param(ssl, p->N, p->g, p->s, p->v, p->info);
  SRP_user_pwd_free(p);
  if (ok < 0) {
    *alert = SSL_AD_INTERNAL_ERROR;
    return SSL3_AL_FATAL;
  }
  return SSL_ERROR_NONE;
}

// Loads PEM credentials into the context: the first certificate in certPem is the leaf, the rest
// are its chain, and the key comes from keyPem. With caPem, every certificate in it is added to
// the trust store, and the client must present a certificate that verifies. An empty certPem loads
// nothing and answers true, which is how kSrp runs without a certificate. On failure err gets the
// drained OpenSSL reasons.
bool usePem(SSL_CTX *ctx, const TlsConfig &c, std::string &err) {
  if (c.certPem.empty()) return true;
  BIO *bio = BIO_new_mem_buf(c.certPem.data(), static_cast<int>(c.certPem.size()));
  X509 *leaf = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  bool ok = leaf != nullptr && SSL_CTX_use_certificate(ctx, leaf) == 1;
  // SSL_CTX_use_certificate keeps its own reference, so the parsed leaf is released here in every
  // case.
  X509_free(leaf);
  // Further certificates in the text are the chain.
  while (ok) {
    X509 *extra = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (extra == nullptr) {
      // Running out of PEM blocks leaves an error on the queue. Clearing it keeps that error out
      // of a later sslErrors().
      ERR_clear_error();
      break;
    }
    // add0 takes the certificate only on success, so it is freed here just on failure, which also
    // ends the loop.
    if (SSL_CTX_add0_chain_cert(ctx, extra) != 1) {
      X509_free(extra);
      ok = false;
    }
  }
  BIO_free(bio);
  if (ok) {
    BIO *kb = BIO_new_mem_buf(c.keyPem.data(), static_cast<int>(c.keyPem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    ok = key != nullptr && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    EVP_PKEY_free(key);
    BIO_free(kb);
  }
  if (ok && !c.caPem.empty()) {
    BIO *cb = BIO_new_mem_buf(c.caPem.data(), static_cast<int>(c.caPem.size()));
    X509_STORE *store = SSL_CTX_get_cert_store(ctx);
    X509 *ca;
    while ((ca = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr)) != nullptr) {
      X509_STORE_add_cert(store, ca);
      X509_free(ca);
    }
    // The read that finds no further block leaves an expected error; it is cleared so it is not
    // reported.
    ERR_clear_error();
    BIO_free(cb);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  if (!ok) err = "peer credentials: " + sslErrors();
  return ok;
}

}  // namespace

Conn::Conn(int fd) : fd_(fd) {}

Conn::~Conn() {
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  if (fd_ >= 0) ::close(fd_);
}

// Builds a fresh server context for the mode and then runs the whole handshake on fd_ before
// returning. The socket is blocking, so SSL_accept has no time-out. On any failure ssl_ is null
// when this returns, so tlsOn() answers false and reads and writes go on in the clear.
bool Conn::startTls(const TlsConfig &c) {
  // A connection may run TLS more than once (a launcher's, then a session
  // process's): the context of the earlier one goes first.
  if (ssl_ != nullptr) SSL_free(ssl_);
  ssl_ = nullptr;
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (ctx_ == nullptr) {
    lastError_ = sslErrors();
    return false;
  }
  if (c.minVersion != 0) SSL_CTX_set_min_proto_version(ctx_, c.minVersion);
  if (c.maxVersion != 0) SSL_CTX_set_max_proto_version(ctx_, c.maxVersion);
  bool ok = true;
  switch (c.mode) {
    case TlsMode::kSrp: {
      // OpenSSL keeps only the raw pointer as the callback argument, so srpData_ owns the base for
      // as long as the context may call back. The old base is replaced only after the old context
      // was freed above.
      auto owned = std::make_shared<SrpData>();
      SrpData *data = owned.get();
      srpData_ = owned;
      data->vbase = SRP_VBASE_new(nullptr);
      SRP_user_pwd *user = SRP_user_pwd_new();
      // The group is looked up by its size in bits as text; an unknown size gives null and fails
      // the mode.
      const SRP_gN *gN = SRP_get_default_gN(c.srpGroup.c_str());
      BIGNUM *salt = nullptr, *verifier = nullptr;
      // A fresh random salt and the verifier are made from the user and password, because the peer
      // is given only the password.
      ok = gN != nullptr && SRP_create_verifier_BN(c.srpUser.c_str(), c.srpPassword.c_str(), &salt,
                                                   &verifier, gN->N, gN->g) == 1;
      if (ok) {
        SRP_user_pwd_set_gN(user, gN->g, gN->N);
        // set0_sv hands salt and verifier to user; when either call fails, they are freed in the
        // else branch instead.
        ok = SRP_user_pwd_set1_ids(user, c.srpUser.c_str(), nullptr) == 1 &&
             SRP_user_pwd_set0_sv(user, salt, verifier) == 1;
        if (ok) {
          ok = SRP_VBASE_add0_user(data->vbase, user) == 1;
          // The base now owns user; clearing the pointer keeps the free below from releasing it
          // twice.
          if (ok) user = nullptr;
        } else {
          BN_free(salt);
          BN_free(verifier);
        }
      }
      if (user != nullptr) SRP_user_pwd_free(user);
      SSL_CTX_set_srp_username_callback(ctx_, srpUserCallback);
      SSL_CTX_set_srp_cb_arg(ctx_, data);
      // SRP exists only up to TLS 1.2.
      if (c.maxVersion == 0) SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
      // @SECLEVEL=0 keeps OpenSSL's default security level from filtering these suites out.
      ok = ok && SSL_CTX_set_cipher_list(ctx_, "SRP:!DSS:@SECLEVEL=0") == 1;
      // With certPem set, this also loads a certificate for the certificate-signed SRP suites;
      // without it nothing changes.
      ok = ok && usePem(ctx_, c, lastError_);
      break;
    }
    case TlsMode::kAnonymous:
      // Anonymous suites, like SRP, exist only up to TLS 1.2. !eNULL excludes suites without
      // encryption.
      if (c.maxVersion == 0) SSL_CTX_set_max_proto_version(ctx_, TLS1_2_VERSION);
      ok = SSL_CTX_set_cipher_list(ctx_, "AECDH:!eNULL:@SECLEVEL=0") == 1;
      break;
    case TlsMode::kCertificate:
      ok = usePem(ctx_, c, lastError_);
      break;
    case TlsMode::kNone:
      lastError_ = "no TLS mode";
      return false;
  }
  // The list replaces the mode's own entirely. It governs only TLS 1.2 and below; TLS 1.3 suites
  // are untouched.
  if (ok && !c.cipherList.empty()) ok = SSL_CTX_set_cipher_list(ctx_, c.cipherList.c_str()) == 1;
  if (!ok) {
    if (lastError_.empty()) lastError_ = sslErrors();
    return false;
  }
  // The delay comes before SSL_accept reads anything, so the client's hello waits unanswered in
  // the socket for that long.
  if (c.handshakeDelayMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(c.handshakeDelayMs));
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd_);
  int r = SSL_accept(ssl_);
  if (r != 1) {
    // The error code is taken before the SSL object is freed, since SSL_get_error needs it.
    lastError_ = "SSL_accept: " + std::to_string(SSL_get_error(ssl_, r)) + " " + sslErrors();
    SSL_free(ssl_);
    ssl_ = nullptr;
    return false;
  }
  return true;
}

// Answers false when TLS is off. SSL_shutdown answers 0 when our close-notify is sent but the
// client's has not yet come. Without waitForPeer, that 0 still counts as success. The socket stays
// open after the SSL object is freed, so later traffic is plaintext on the same fd.
bool Conn::stopTls(bool waitForPeer) {
  if (ssl_ == nullptr) return false;
  int r = SSL_shutdown(ssl_);
  if (r == 0 && waitForPeer) {
    // Wait for the client's close-notify, keeping what arrives before it.
    char buf[4096];
    for (;;) {
      int n = SSL_read(ssl_, buf, sizeof buf);
      if (n > 0) {
        note(buf, static_cast<size_t>(n));
        continue;
      }
      // SSL_ERROR_ZERO_RETURN is the client's close-notify and counts as success. Any other
      // ending, such as the client dropping TCP, makes the answer false.
      r = SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN ? 1 : -1;
      break;
    }
  }
  SSL_free(ssl_);
  ssl_ = nullptr;
  return r >= 0;
}

// Appends under recvMutex_, so received() and receivedCount() on another thread never see a
// partial append.
void Conn::note(const void *buf, size_t n) {
  if (!keepReceived_) return;
  std::lock_guard<std::mutex> lock(recvMutex_);
  const auto *p = static_cast<const uint8_t *>(buf);
  received_.insert(received_.end(), p, p + n);
}

// Bytes that OpenSSL has already decrypted and buffered no longer show on the socket. Polling
// alone would wait, or time out, while a read could be answered at once. A negative timeoutMs
// waits without limit.
bool Conn::waitReadable(int timeoutMs) {
  if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return true;
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

// A single read, which may answer fewer than n bytes. A time-out and an error both answer -1 and
// are told apart only by lastError(). After closeNow() or resetNow(), fd_ is -1 and this fails at
// once.
long Conn::readSome(void *buf, size_t n, int timeoutMs) {
  if (fd_ < 0) return -1;
  if (!waitReadable(timeoutMs)) {
    lastError_ = "read timed out";
    return -1;
  }
  long got;
  if (ssl_ != nullptr) {
    int r = SSL_read(ssl_, buf, static_cast<int>(n));
    if (r <= 0) {
      int e = SSL_get_error(ssl_, r);
      if (e == SSL_ERROR_ZERO_RETURN) return 0;
      lastError_ = "SSL_read: " + std::to_string(e);
      return -1;
    }
    got = r;
  } else {
    do {
      got = ::recv(fd_, buf, n, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      lastError_ = std::string("recv: ") + strerror(errno);
      return -1;
    }
  }
  note(buf, static_cast<size_t>(got));
  return got;
}

// Each readSome gets the full timeoutMs, so the total wait can exceed it many times over. When the
// stream ends early, it answers false; the bytes read so far are in buf and in the record.
bool Conn::readExact(void *buf, size_t n, int timeoutMs) {
  auto *p = static_cast<uint8_t *>(buf);
  size_t done = 0;
  while (done < n) {
    long r = readSome(p + done, n - done, timeoutMs);
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

// With n 10 and segment 4, this writes 4, 4, then 2 bytes, pausing only after the first two
// pieces, because done < n fails after the last. Under TLS each piece becomes its own record.
bool Conn::writeAll(const void *buf, size_t n, size_t segment, int pauseUs) {
  if (fd_ < 0) return false;
  const auto *p = static_cast<const uint8_t *>(buf);
  if (segment > 0) {
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  size_t done = 0;
  while (done < n) {
    size_t want = n - done;
    if (segment > 0 && want > segment) want = segment;
    long w;
    if (ssl_ != nullptr) {
      w = SSL_write(ssl_, p + done, static_cast<int>(want));
      if (w <= 0) {
        lastError_ = "SSL_write: " + std::to_string(SSL_get_error(ssl_, static_cast<int>(w)));
        return false;
      }
    } else {
      // MSG_NOSIGNAL keeps a vanished client from raising SIGPIPE on plaintext sends. The TLS path
      // relies on the signal being blocked in run(). EINTR retries the same piece.
      w = ::send(fd_, p + done, want, MSG_NOSIGNAL);
      if (w < 0) {
        if (errno == EINTR) continue;
        lastError_ = std::string("send: ") + strerror(errno);
        return false;
      }
    }
    done += static_cast<size_t>(w);
    if (segment > 0 && done < n && pauseUs > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
    }
  }
  return true;
}

// Closes without SSL_shutdown, so a TLS client sees the stream end with no close-notify. With fd_
// at -1, later reads and writes fail at once and the destructor skips the close.
void Conn::closeNow() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void Conn::resetNow() {
  if (fd_ >= 0) {
    // Linger on with zero seconds makes close discard unsent data and send RST instead of FIN.
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    fd_ = -1;
  }
}

// A half close: the client sees end of stream while the peer can still read what it sends.
void Conn::shutdownWrite() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

std::vector<uint8_t> Conn::received() const {
  std::lock_guard<std::mutex> lock(recvMutex_);
  return received_;
}

size_t Conn::receivedCount() const {
  std::lock_guard<std::mutex> lock(recvMutex_);
  return received_.size();
}

// A zero port from the zeroed address lets the kernel pick a free one, read back with getsockname.
// The thread starts last because run() needs the listener, the port and the wake pipe. A failure
// throws, and no thread is started.
Server::Server(Script script, int maxConnections)
    : script_(std::move(script)), maxConnections_(maxConnections) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("peer: socket failed");
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("peer: bind/listen failed");
  }
  socklen_t len = sizeof a;
  getsockname(listenFd_, reinterpret_cast<sockaddr *>(&a), &len);
  port_ = ntohs(a.sin_port);
  // The wake pipe lets stop(), from another thread, break the poll in run(), which waits on both
  // descriptors.
  if (::pipe2(wakeFds_, O_CLOEXEC) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("peer: pipe failed");
  }
  thread_ = std::thread([this] { run(); });
}

// stop() does not interrupt a script that is running, so the join waits for that script to return.
// The descriptors are closed only after the join, since run() polls them.
Server::~Server() {
  stop();
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  for (int fd : wakeFds_) {
    if (fd >= 0) ::close(fd);
  }
}

void Server::run() {
  // The peer's TLS writes go through write(2); a client that is gone must not
  // end the test process with SIGPIPE.  Blocked on this thread only, so that
  // the client's own guard is still what protects the client.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  // Connections are served one at a time; one that arrives during a script waits in the backlog
  // until the script returns.
  while (!stopping_.load() && served_.load() < maxConnections_) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Any wake byte ends the loop, even with a connection pending. The byte is never read, so the
    // pipe stays readable.
    if (p[1].revents != 0) break;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept, such as a client that reset before being accepted, is simply retried at the
    // next poll.
    if (fd < 0) continue;
    // A session process writes an item's header and body apart; without
    // NODELAY the body's tail waits for the client's delayed acknowledgement
    // (tens of milliseconds per large reply).
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto conn = std::make_shared<Conn>(fd);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // current_ keeps the connection alive after its script ends, so lastReceived() can read it
      // until the next connection replaces it.
      current_ = conn;
    }
    script_(*conn);
    // The script is done with the connection: the client sees it end.  What
    // was received stays for lastReceived().
    conn->closeNow();
    // served_ counts only after the close, so a true waitDone() means the client has already seen
    // its connection end.
    served_.fetch_add(1);
  }
}

// Polls every 2 ms. A finished count wins over a stop: with maxConnections 1 and one connection
// served, this answers true even after stop().
bool Server::waitDone(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (served_.load() < maxConnections_) {
    if (stopping_.load() || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void Server::stop() {
  // The exchange makes stop() act once: only the first call writes the wake byte, and later calls,
  // including the destructor's, do nothing.
  if (stopping_.exchange(true)) return;
  char b = 1;
  ssize_t ignored = ::write(wakeFds_[1], &b, 1);
  (void)ignored;
}

// mutex_ guards only current_; received() takes the connection's own lock. With no connection yet,
// the answer is empty.
std::vector<uint8_t> Server::lastReceived() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_ ? current_->received() : std::vector<uint8_t>{};
}

}  // namespace peer
