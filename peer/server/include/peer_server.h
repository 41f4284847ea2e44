// The stand-in peer's network side: a loopback listener whose connections a
// test script drives, in the clear or inside TLS (SRP, anonymous or
// certificate), recording every byte the client sends and misbehaving on
// demand.  Written apart from the client's code: it links OpenSSL normally and
// shares nothing with the client's transport.
#ifndef PEER_SERVER_H
#define PEER_SERVER_H

#include <openssl/ssl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peer {

enum class TlsMode { kNone, kSrp, kAnonymous, kCertificate };

struct TlsConfig {
  TlsMode mode = TlsMode::kNone;
  // kSrp: the one user the peer knows and its password (the peer makes its own
  // verifier from them).
  std::string srpUser;
  std::string srpPassword;
  // kSrp: the group, by its size in bits ("1024" to "8192", the standard
  // groups).  The smallest that the client must accept: every password login
  // of the tests pays for its modular powers, several times over under
  // emulation; the TLS tests try the larger ones.
  std::string srpGroup = "1024";
  // kCertificate (and optionally kSrp): PEM text of the peer's certificate
  // chain and key; caPem makes the peer ask for and verify a client certificate.
  std::string certPem;
  std::string keyPem;
  std::string caPem;
  // 0: whatever both sides support; else e.g. TLS1_2_VERSION / TLS1_3_VERSION.
  int minVersion = 0;
  int maxVersion = 0;
  // Sleep this long before answering the client's hello (a slow handshake).
  int handshakeDelayMs = 0;
  // When set, the TLS 1.2 cipher list in place of the mode's own (e.g. only
  // a suite that the client must refuse).
  std::string cipherList;
};

// One accepted connection.  Every method is meant for the one script thread
// that runs the connection; received() may be read from any thread.
class Conn {
 public:
  explicit Conn(int fd);
  ~Conn();
  Conn(const Conn &) = delete;
  Conn &operator=(const Conn &) = delete;

  int fd() const { return fd_; }
  bool tlsOn() const { return ssl_ != nullptr; }

  // Server side of a TLS handshake on this connection.  false on failure
  // (the reason is in lastError()).
  bool startTls(const TlsConfig &config);
  // Sends close-notify and, when waitForPeer, waits for the client's.
  // TLS then stays off and the connection goes on in the clear.
  bool stopTls(bool waitForPeer);

  // Reads at most n bytes, waiting at most timeoutMs.  Answers the count, 0
  // at end of stream, -1 on error or time-out.
  long readSome(void *buf, size_t n, int timeoutMs);
  bool readExact(void *buf, size_t n, int timeoutMs);
  // Writes all n bytes; with segment > 0, in pieces of that size with
  // TCP_NODELAY and a pause between them (replies delivered byte by byte).
  bool writeAll(const void *buf, size_t n, size_t segment = 0, int pauseUs = 200);
  bool writeAll(const std::vector<uint8_t> &bytes, size_t segment = 0) {
    return writeAll(bytes.data(), bytes.size(), segment);
  }

  // Misbehaviour.
  void closeNow();  // orderly TCP close (FIN), no close-notify
  void resetNow();  // RST: SO_LINGER 0 then close
  void shutdownWrite();

  // Every byte read from the client so far (after TLS), in order; nothing
  // once keepReceived(false) (a benchmark's peer, which must not grow with
  // every byte it is sent).
  std::vector<uint8_t> received() const;
  void keepReceived(bool keep) { keepReceived_ = keep; }
  // Bytes are appended here as they arrive, whoever reads them.
  size_t receivedCount() const;
  const std::string &lastError() const { return lastError_; }

 private:
  void note(const void *buf, size_t n);
  bool waitReadable(int timeoutMs);

  int fd_;
  SSL_CTX *ctx_ = nullptr;
  SSL *ssl_ = nullptr;
  std::shared_ptr<void> srpData_;  // the SRP verifier base the context uses
  std::string lastError_;
  mutable std::mutex recvMutex_;
  std::vector<uint8_t> received_;
  bool keepReceived_ = true;
};

// A listener on 127.0.0.1 with an ephemeral port.  Each accepted connection is
// handed to the script on the server's own thread, one after another, until
// the server is stopped or maxConnections have been served.
class Server {
 public:
  using Script = std::function<void(Conn &)>;

  explicit Server(Script script, int maxConnections = 1);
  ~Server();  // stop() and join
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  uint16_t port() const { return port_; }
  // Waits until the scripts have run for maxConnections connections (or the
  // server was stopped); answers false on time-out.
  bool waitDone(int timeoutMs);
  void stop();
  // What the last (or current) connection received.
  std::vector<uint8_t> lastReceived() const;
  int served() const { return served_.load(); }

 private:
  void run();

  Script script_;
  int maxConnections_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<int> served_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::shared_ptr<Conn> current_;
  std::thread thread_;
};

}  // namespace peer

#endif
