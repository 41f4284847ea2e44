// Process set-up that the TLS tests share, and their session connection.
#ifndef TW_TESTS_NET_SSL_ENV_H
#define TW_TESTS_NET_SSL_ENV_H

#include <cstdint>
#include <string>

#include "plx_ssl_state.h"
#include "support/loopback.h"

// Points TARNWELL_LIB at the build's library directory, where the link to the
// installed OpenSSL is placed.
void UseInstalledSsl();

// Opens the SSL debug trace (once per process) in a fresh directory and
// answers the trace file's name.
std::string OpenSslTraceFile();

// A session connection on a fresh quiet socket to the peer's port; its TLS
// and socket closed at the end.
struct SslTestConnection {
  PlxNetConnection conn{};
  explicit SslTestConnection(uint16_t port) {
    conn.socket = LoopbackConnect(port);
    conn.quiet = 1;
  }
  ~SslTestConnection() { PlxSslCloseConnection(&conn); }
  SslTestConnection(const SslTestConnection &) = delete;
  SslTestConnection &operator=(const SslTestConnection &) = delete;
};

#endif
