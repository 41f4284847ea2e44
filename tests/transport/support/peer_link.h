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

  // Starts a peer that speaks anonymous TLS and then reads nothing until
  // the peer is ended (finishPeer, which the fixture's end calls however the
  // body left, or *silentPeerDone set), and connects a fresh transport to it
  // over TLS.  Ended, the peer drains what is left, so that the client's
  // close never waits for it; or, as whenDone says, closes or resets the
  // connection without reading.  Answers the socket, or -1 with the failure
  // recorded.
  int connectTlsToSilentPeer(peer::PeerEnding whenDone = peer::PeerEnding::keepOpen);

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
  // Set by finishPeer: a silent peer's leave to read again.
  std::shared_ptr<std::atomic<bool>> silentPeerDone;
  std::string lastText;
};

#endif
