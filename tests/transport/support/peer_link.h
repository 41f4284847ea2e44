// A transport connected over loopback to the stand-in session process, as a
// login would leave it: plain TCP, logged in, byte order as configured.
#ifndef TW_TESTS_PEER_LINK_H
#define TW_TESTS_PEER_LINK_H

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "common/connect_loopback.h"
#include "peer_session.h"
#include "plx_exception.h"
#include "plx_transport.h"
#include "plx_wire.h"
#include "support/test_policy.h"

class PeerLinkTest : public ::testing::Test {
 protected:
  void TearDown() override { reset(); }
  // Ends the peer and frees the transport, so that a table of cases can make
  // a fresh pair for each case.
  virtual void reset();

  // Starts the peer with cfg (scripts must be set on peer() first, through
  // the returned session) and connects a fresh transport to it.
  peer::PeerSession &makePeer(peer::PeerSessionConfig cfg);
  void connect();
  // Makes a fresh transport on an open socket (logged in, little-endian).
  void attach(int fd);

  // Binds the TLS library for a test that speaks TLS to the peer.
  void startTls();
  // Starts the peer's session script inside anonymous TLS and connects a
  // fresh transport to it over TLS (the session must be made first).
  void connectTls();

  // Connects a fresh transport to the peer that listens on port (a
  // TlsStallPeer, or a server of the test's own) and starts anonymous TLS on
  // it.  sendBuffer, when not 0, is the client socket's send buffer size, set
  // before the handshake.  Answers the socket, or -1 with the failure
  // recorded.
  int connectTlsTo(uint16_t port, int sendBuffer = 0);

  // One command: header, the items that `items` writes, finish.
  void request(uint8_t code, const std::function<void()> &items = {});

  // Runs f and answers the number of the PlxException it threw (0: none);
  // the text is kept in lastText.
  int errorOf(const std::function<void()> &f);

  // Ends the connection from the client's side and waits for the peer.
  void finishPeer();

  TestPolicy policy;
  PlxSession *s = nullptr;
  std::unique_ptr<peer::PeerSession> session;
  std::unique_ptr<peer::Server> server;
  // A flag that a test's peer script may wait for before it goes on (a peer
  // that stalls); finishPeer sets it however the body left, so that the
  // script ends and the server's thread can be joined.
  std::shared_ptr<std::atomic<bool>> peerGo;
  std::string lastText;
};

#endif
