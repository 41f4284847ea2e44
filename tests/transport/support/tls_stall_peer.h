// The tests' silent TLS peer: a peer that speaks anonymous TLS (up to 1.2,
// as the stand-in session process does) from its own thread, for tests of
// what the client does while the peer does not go on.  It accepts one
// connection on loopback (port(); PeerLinkTest::connectTlsTo connects a
// transport to it), completes the handshake, asks for a new one when told
// to (the client's next read then answers with its hello and waits for the
// peer's), and then reads nothing until it is released.  Released, it reads
// what the client sends (after TLS) until the client ends the connection or
// sends what is not TLS; or, when it was made so, it closes (FIN) or resets
// (RST) the connection without a word of TLS and without reading: a close
// with bytes unread resets the connection too.
//
// Its end stops it (a peer never released reads nothing more) and closes
// its side of the connection.  Declared in a test's body, it ends before the
// fixture closes the transport, so that a close that would wait for the
// peer to read (a full connection) fails at once instead.
#ifndef TW_TESTS_TRANSPORT_TLS_STALL_PEER_H
#define TW_TESTS_TRANSPORT_TLS_STALL_PEER_H

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "common/peer_wait.h"
#include "peer_session.h"

class TlsStallPeer {
 public:
  // renegotiate: the peer asks for a new handshake once the first is done.
  // receiveBuffer, when not 0, is the peer's socket receive buffer size:
  // with a small send buffer at the client it makes the connection hold
  // less than one write of a test, whatever the time.  onRelease: what the
  // peer does once released (keepOpen: it reads).
  explicit TlsStallPeer(bool renegotiate, int receiveBuffer = 0,
                        peer::PeerEnding onRelease = peer::PeerEnding::keepOpen);
  // Tells the peer to stop and joins its thread.
  ~TlsStallPeer();
  TlsStallPeer(const TlsStallPeer &) = delete;
  TlsStallPeer &operator=(const TlsStallPeer &) = delete;

  // The loopback port it listens on (0 when it could not listen; failure()
  // then says so).
  uint16_t port() const;
  // From now on the peer reads, or ends the connection (onRelease).
  void release();
  // The client's bytes (after TLS) read so far.
  std::string received() const;
  // Waits until at least n bytes have been read, the client has ended, or
  // guardMs have passed (a bound that only keeps a fault from hanging the
  // suite); answers whether n bytes have been read.
  bool waitReceived(size_t n, int guardMs = peer_wait::kMs) const;
  // Empty while all went as the peer's script says; otherwise what did not.
  std::string failure() const;

  // What the peer's thread shares with this object (and outlives it with).
  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

#endif
