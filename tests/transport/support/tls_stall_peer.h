// A peer that speaks anonymous TLS (up to 1.2, as the stand-in session
// process does) from its own thread, for tests of what the client does
// while the peer does not go on.  It accepts one connection, completes the
// handshake, asks for a new one when told to (the client's next read then
// answers with its hello and waits for the peer's), and then reads nothing
// until it is released.  Released, it reads what the client sends until the
// client ends the connection.
#ifndef TW_TESTS_TRANSPORT_TLS_STALL_PEER_H
#define TW_TESTS_TRANSPORT_TLS_STALL_PEER_H

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

class TlsStallPeer {
 public:
  // receiveBuffer, when not 0, is the peer's socket receive buffer size:
  // with a small send buffer at the client it makes the connection hold
  // less than one write of a test, whatever the time.
  explicit TlsStallPeer(bool renegotiate, int receiveBuffer = 0);
  // Releases the peer, tells it to stop, and joins its thread.
  ~TlsStallPeer();
  TlsStallPeer(const TlsStallPeer &) = delete;
  TlsStallPeer &operator=(const TlsStallPeer &) = delete;

  uint16_t port() const;
  void release();
  // The client's bytes (after TLS) read so far.
  std::string received() const;
  // Waits until at least n bytes have been read, the client has ended, or
  // guardMs have passed (a bound that only keeps a fault from hanging the
  // suite).
  bool waitReceived(size_t n, int guardMs) const;
  // Empty while all went as the peer's script says; otherwise what did not.
  std::string failure() const;

  // What the peer's thread shares with this object (and outlives it with).
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

#endif
