// A stand-in session process on loopback with a session of the RPC library
// attached to it, in the state a completed login leaves.
#ifndef TW_TESTS_RPC_PEER_RIG_H
#define TW_TESTS_RPC_PEER_RIG_H

#include <memory>

#include "common/session_error_record.h"
#include "peer_server.h"
#include "peer_session.h"

namespace rpc_test {

// Releases every session and resets the table, the contexts and the error
// jumps: each test starts from an initialised library with no session.
void ResetCallState();

// A connected client socket to port on 127.0.0.1, or -1.
int ConnectLoopback(uint16_t port);

class PeerRig {
 public:
  // bigEndian: the peer's byte order differs from the client's (the client
  // then runs in swap mode).  tls: the connection runs inside anonymous TLS
  // from the start, as after a login that keeps TLS.
  explicit PeerRig(bool bigEndian, bool fullCompression = false, bool tls = false);
  ~PeerRig();
  PeerRig(const PeerRig &) = delete;
  PeerRig &operator=(const PeerRig &) = delete;

  // Scripts go into session before start().  start() connects and attaches;
  // the session becomes current.
  void start();
  // Releases the session (when still in use) and waits for the peer.
  void finish();

  peer::PeerSession session;
  std::unique_ptr<peer::Server> server;
  int id = 0;
  bool bigEndian;
  bool fullCompression;
  bool tls;

 private:
  bool finished_ = false;
};

using ::SessionErrorRecord;

}  // namespace rpc_test

#endif
