// PlxSslState: the TLS side of one network connection.  It holds the OpenSSL
// context and connection of a socket in one of three modes (SRP, anonymous,
// certificates), runs the client handshake, reads and writes through TLS with
// the system's retry rules, and ends TLS with a close-notify that tolerates
// the ways peers close.  Every OpenSSL call goes through the SslLibrary
// binding.  Certificates and peer checks are in ssl_certs.h.
//
// A state is used by one thread at a time (in the thread-safe library one
// reader and one writer, kept apart by the transport's locks); nothing here
// locks.  No TLS call can raise SIGPIPE: the calls that may write run with
// SIGPIPE blocked on the calling thread and consume one that they caused.
#ifndef TW_NET_PLX_SSL_STATE_H
#define TW_NET_PLX_SSL_STATE_H

#include <cstddef>
#include <cstdint>

#include "host_error.h"
#include "plx_net_connection.h"
#include "ssl_error.h"
#include "ssl_library.h"

struct PlxSslCertArgs;
struct SslPeerCertAttribs;

// Mode flags.
enum : uint32_t {
  PLX_SSL_SERVER = 0x01,  // never used by these libraries
  PLX_SSL_CLIENT = 0x02,
  PLX_SSL_ANON = 0x10,
  PLX_SSL_CERTS = 0x20,
  PLX_SSL_SRP = 0x40,
  PLX_SSL_SRP_CLIENT = 0x4A,   // password logins
  PLX_SSL_CERT_CLIENT = 0x2A,  // certificate login
  PLX_SSL_ANON_CLIENT = 0x16,  // launcher calls and the debugger connection
};

constexpr size_t PLX_SSL_MESSAGE_SIZE = 2048;

struct PlxSslState {
  SSL_CTX *context = nullptr;
  SslLibrary *library = nullptr;
  SSL *connection = nullptr;  // null before makeSslSocketWithFd
  EVP_PKEY *privateKey = nullptr;
  X509 *ownCert = nullptr;              // first of ownChain, with its own reference
  X509 *peerCert = nullptr;             // first of peerChain, no reference of its own
  STACK_OF(X509) *peerChain = nullptr;  // the peer's verified chain, referenced
  STACK_OF(X509) *ownChain = nullptr;
  STACK_OF(X509) *caChain = nullptr;
  STACK_OF(X509_CRL) *crls = nullptr;
  int32_t socket = -1;
  // 0, or the HostNanoClock time at which a close-notify exchange stops
  // waiting for the peer (set by PlxSslGracefulShutdown from the read
  // time-out and the connection's deadline).
  int64_t deadlineNanos = 0;
  uint32_t nonBlocking = 0;    // non-blocking after the handshake, blocking in a shutdown
  uint32_t freeOnRelease = 0;  // heap state
  uint32_t modeFlags = 0;
  // After a read or write that answered HOST_ERRFLAG_WOULDBLOCK: 1 when the
  // TLS library waits for the socket to take bytes, 0 when it waits for
  // bytes to read.  Either can follow either call (a renegotiation, a key
  // update).
  uint32_t blockedOnWrite = 0;
  TwSslError error;
  char message[PLX_SSL_MESSAGE_SIZE] = "";
  // The SRP password until the handshake has used it (heap, ours; null
  // otherwise).  OpenSSL asks for it through a callback and wipes the copy it
  // is given, so that no copy outlives the handshake: a password set on the
  // context would stay there, and in the connection, for the connection's life.
  char *srpPassword = nullptr;

  // A zeroed state on the heap, freed by PlxSslState::free.
  static PlxSslState *allocate();
  static void free(PlxSslState *state);

  // Set-up of the context for the mode.  1 or 0.
  int init(uint32_t flags, int quiet, int crlCheck);
  int makeSslSocketWithFd(int32_t fd);
  // The handshake on the socket made non-blocking for it (its mode comes
  // back afterwards): at most 100 waits of up to 20 ms for a peer that does
  // not go on.  1 or 0.
  int sslConnect();
  // The same, every wait bounded by what is left until deadlineNanos
  // (HostNanoClock time) instead.  1 or 0 (time-out: the message says so).
  int sslConnectBy(int64_t deadlineNanos);
  // Frees every OpenSSL object; the state may be set up again.
  void release();
  // Keeps a copy of password for the next handshake, in place of any earlier
  // one.  Always 1: no memory left ends the process (UtlMalloc).
  int keepSrpPassword(const char *password);
  // Wipes and frees the kept SRP password (after a handshake, and on release).
  void forgetSrpPassword();

  // One read or write; on a non-blocking socket neither waits (see
  // blockedOnWrite for what to wait for), on a blocking one the TLS library
  // waits in the system's calls.
  int64_t read(void *buf, int64_t size, HostError *err);
  int64_t write(const void *buf, int64_t length, HostError *err);
  int sslWrite(const void *buf, int length);
  // One read of at most size bytes within timeoutMs in all (negative: no
  // limit), whatever the socket's mode: 1 with *count, or -1 with the cause
  // in err (a time-out: code 138 and *timedOut set).
  int readWithTimeout(void *buf, int size, int timeoutMs, int *timedOut, HostError *err,
                      int *count);
  void shutdown();
  void errorToHostError(HostError *err) const;

  // Certificates (ssl_certs.cpp).
  int setCerts(const PlxSslCertArgs *args, char *errText);
  int setCertsFromFiles(const PlxSslCertArgs *args, char *errText);
  int setCertsFromPem(const PlxSslCertArgs *args, char *errText);
  int setCertsFromBios(BIO *certBio, BIO *keyBio, BIO *caBio, BIO *crlBio);
  int checkCertDates(STACK_OF(X509) * chain, time_t now, int days, const char *label);
  // The peer's verified chain, referenced and kept in the state, the peer's
  // own certificate first; null before a handshake or without a chain.
  STACK_OF(X509) * getPeerChain();
  int checkPeerCert(SslPeerCertAttribs *attribs, char *errText);
  int getPrivateKeyBytes(uint8_t **out, int *size);
};

// Close-notify on a state: 0 success, 1 failure.  message (2,048 bytes) may
// be null.
int safeSslShutdown(PlxSslState *state, int retries, char *message);

// Connections.
int PlxSslCreateStateForSession(PlxNetConnection *conn, uint32_t flags);
// The handshake is bounded by the connection's deadline when it has one.
int PlxSslConnect(PlxNetConnection *conn, uint32_t flags);
// 0 when the state cannot be made or either setter refuses its text (out of
// memory, or a user name that is empty or over 255 characters).
int PlxSslSetSrpCredentials(PlxNetConnection *conn, const char *user, const char *password);
int PlxSslSetClientCertsForSession(PlxNetConnection *conn, const PlxSslCertArgs *args,
                                   uint32_t flags, char *errText);
// The close-notify exchange on the socket made non-blocking for it (its
// mode comes back afterwards), bounded by the read time-out's step for it
// (NetLauncherStep::kSessionCloseNotify, NET_LAUNCHER_READ_MS by default;
// net_launcher_internal.h) and by the connection's deadline when that comes
// first.  0 when the peer did not end
// TLS in time; the state is freed either way.
int PlxSslGracefulShutdown(PlxNetConnection *conn, int keep);
void PlxSslFreeState(PlxNetConnection *conn);
void PlxSslCloseConnection(PlxNetConnection *conn);
// Nothing is to be started on Linux; kept for the callers' order of start-up.
int WinSocketStartup(HostError *err);

#endif
