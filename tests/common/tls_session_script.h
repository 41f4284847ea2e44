// A stand-in session process inside anonymous TLS from the connection's
// start, as after a login that keeps TLS, for the peer rigs of the transport
// and both libraries.
#ifndef TW_TESTS_TLS_SESSION_SCRIPT_H
#define TW_TESTS_TLS_SESSION_SCRIPT_H

#include "peer_server.h"
#include "peer_session.h"

// session.serve() behind the TLS handshake, as a script for a server; the
// session must outlive the server.
inline peer::Server::Script AnonymousTlsSessionScript(peer::PeerSession &session) {
  return [&session](peer::Conn &c) {
    peer::TlsConfig config;
    config.mode = peer::TlsMode::kAnonymous;
    if (c.startTls(config)) session.serve(c);
  };
}

#endif  // TW_TESTS_TLS_SESSION_SCRIPT_H
