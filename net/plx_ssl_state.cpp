// Set-up, handshake and release of a TLS state, and the connection-level
// calls that make, start and free it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "plx_ssl_state.h"
#include "plx_ssl_ciphers.h"
#include "host_time.h"
#include "net_launcher_internal.h"
#include "socket.h"
#include "socket_mode.h"
#include "ssl_certs.h"
#include "ssl_sigpipe.h"
#include "tw_debug.h"
#include "utl_memory.h"
#include "utl_string.h"

namespace {

constexpr long kCtrlMode = 33;          // SSL_CTRL_MODE
constexpr long kModeAutoRetry = 4;      // SSL_MODE_AUTO_RETRY
constexpr long kModeMovingBuffer = 2;   // SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER
constexpr long kCtrlSetMaxProto = 124;  // SSL_CTRL_SET_MAX_PROTO_VERSION
constexpr int kVerifyNone = 0;
constexpr int kVerifyPeer = 1;
constexpr unsigned long kPartialChain = 0x80000;  // X509_V_FLAG_PARTIAL_CHAIN
constexpr unsigned long kCrlCheck = 0x4;          // X509_V_FLAG_CRL_CHECK
constexpr int kHandshakeSleepMs = 20;
constexpr int kHandshakeMaxSleeps = 100;

bool wantsRetry(int code) {
  return code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE ||
         code == SSL_ERROR_WANT_CONNECT || code == SSL_ERROR_WANT_ACCEPT;
}

// One SSL_connect with the error queue cleared and no SIGPIPE; *linuxErrno
// gets errno as the call left it (the caller's next calls may change it).
int sslConnectOnce(SslLibrary *library, SSL *connection, int *linuxErrno) {
  errno = 0;
  library->ERR_clear_error();
  SslSigpipeGuard guard;
  const int rc = library->SSL_connect(connection);
  *linuxErrno = errno;
  return rc;
}

// OpenSSL's question for the SRP password during the handshake: a copy in
// OpenSSL's own allocation, which it wipes and frees once the key is
// computed.  Null (the handshake fails) when no password is kept.  A copy
// that cannot be made ends the process as the allocation wrappers do: a null
// answer would be reported as a wrong password.
char *srpPasswordCallback(SSL *, void *arg) {
  PlxSslState *s = static_cast<PlxSslState *>(arg);
  if (s == nullptr || s->srpPassword == nullptr) return nullptr;
  const size_t size = strlen(s->srpPassword) + 1;
  char *copy = static_cast<char *>(s->library->CRYPTO_malloc(size, __FILE__, __LINE__));
  if (copy == nullptr) UtlMallocFailed(size, "srpPasswordCallback");
  memcpy(copy, s->srpPassword, size);
  return copy;
}

}  // namespace

PlxSslState *PlxSslState::allocate() {
  void *mem = UtlMalloc(sizeof(PlxSslState), "PlxSslState::allocate");
  PlxSslState *s = new (mem) PlxSslState();
  s->freeOnRelease = 1;
  return s;
}

void PlxSslState::free(PlxSslState *state) {
  if (state == nullptr) return;
  state->release();
  state->~PlxSslState();
  ::free(state);
}

// Verification parameters of a certificate context: a chain that ends in any
// certificate of the store is trusted, and the revocation lists are
// consulted when asked.
static int setVerifyParam(PlxSslState *s, unsigned long flags) {
  SslLibrary *lib = s->library;
  X509_VERIFY_PARAM *param = lib->X509_VERIFY_PARAM_new();
  if (param == nullptr) return 0;
  int ok = lib->X509_VERIFY_PARAM_set_flags(param, flags) == 1 &&
           lib->SSL_CTX_set1_param(s->context, param) == 1;
  lib->X509_VERIFY_PARAM_free(param);
  return ok ? 1 : 0;
}

int PlxSslState::init(uint32_t flags, int quiet, int crlCheck) {
  modeFlags = flags;
  SslLibrarySetQuiet(quiet);
  library = SslLibraryGet();
  if (library == nullptr || !library->isBound()) return 0;
  error = TwSslError(library);
  message[0] = '\0';

  context = library->SSL_CTX_new(library->TLS_client_method());
  if (context == nullptr) {
    SslCallFailedText(library, "SSL_CTX_new", message, sizeof message, __LINE__, __FILE__);
    return 0;
  }
  // A write that would block is made again with the same bytes, but not
  // always from the same place: a gathered write joins its pieces into a
  // fresh buffer each time it is made.
  library->SSL_CTX_ctrl(context, kCtrlMode, kModeAutoRetry | kModeMovingBuffer, nullptr);

  if (flags & PLX_SSL_SRP) {
    library->SSL_CTX_set_verify(context, kVerifyNone, nullptr);
    // SRP exists only up to TLS 1.2, and SRP mode checks no certificate: a
    // server that answered with TLS 1.3 and any certificate would pass as the
    // session process.  The context never goes above TLS 1.2.
    if (library->SSL_CTX_ctrl(context, kCtrlSetMaxProto, kPlxSslSrpMaxVersion, nullptr) != 1) {
      SslCallFailedText(library, "SSL_CTX_set_max_proto_version", message, sizeof message, __LINE__,
                        __FILE__);
      return 0;
    }
    if (library->SSL_CTX_set_cipher_list(context, kPlxSslSrpCiphers) != 1) {
      SslCallFailedText(library, "SSL_CTX_set_cipher_list", message, sizeof message, __LINE__,
                        __FILE__);
      return 0;
    }
    library->SSL_CTX_set_srp_strength(context, kPlxSslSrpMinGroupBits);
    library->SSL_CTX_set_srp_client_pwd_callback(context, srpPasswordCallback);
    library->SSL_CTX_set_srp_cb_arg(context, this);
  } else if (flags & PLX_SSL_ANON) {
    library->SSL_CTX_set_verify(context, kVerifyNone, nullptr);
    if (library->SSL_CTX_set_cipher_list(context, kPlxSslAnonCiphers) != 1) {
      SslCallFailedText(library, "SSL_CTX_set_cipher_list", message, sizeof message, __LINE__,
                        __FILE__);
      return 0;
    }
  } else {
    library->SSL_CTX_set_verify(context, kVerifyPeer, nullptr);
    if (!setVerifyParam(this, kPartialChain | (crlCheck ? kCrlCheck : 0))) {
      SslCallFailedText(library, "SSL_CTX_set1_param", message, sizeof message, __LINE__, __FILE__);
      return 0;
    }
  }
  return 1;
}

int PlxSslState::makeSslSocketWithFd(int32_t fd) {
  connection = library->SSL_new(context);
  if (connection == nullptr) {
    SslCallFailedText(library, "SSL_new", message, sizeof message, __LINE__, __FILE__);
    return 0;
  }
  if (library->SSL_set_fd(connection, fd) != 1) {
    SslCallFailedText(library, "SSL_set_fd", message, sizeof message, __LINE__, __FILE__);
    return 0;
  }
  socket = fd;
  return 1;
}

// The handshake runs on the socket made non-blocking for it, whatever mode
// its owner left it in: on a blocking socket SSL_connect waits in read() for
// a peer that has stopped half-way and no limit below is ever reached.  The
// mode the socket had comes back afterwards.

int PlxSslState::sslConnect() {
  if (library->SSL_get_fd(connection) < 0) return 0;
  HostError err;
  HostErrorClear(&err);
  SocketNonBlockingScope nonBlocking(socket, &err);
  if (!nonBlocking.ok()) {
    snprintf(message, sizeof message, "SocketSetNonBlocking failed before SSL_connect: %s",
             HostErrorText(&err));
    return 0;
  }
  int retries = 0, sleptMs = 0, ok = 0;
  for (;;) {
    int linuxErrno;
    const int rc = sslConnectOnce(library, connection, &linuxErrno);
    if (rc > 0) {
      ok = 1;
      break;
    }
    if (linuxErrno == EINTR) continue;
    const int code = library->SSL_get_error(connection, rc);
    // A peer that is slow rather than silent (a loaded host computing its
    // side of the key exchange, a long round trip) keeps the handshake going
    // past the 100 waits until the read time-out of a launcher call.
    if (wantsRetry(code) && (retries < kHandshakeMaxSleeps ||
                             sleptMs < NetLauncherStepTimeoutMs(NetLauncherStep::kHandshake))) {
      // Each retry waits at most 20 ms, and no longer than the peer takes:
      // a live peer is not kept waiting for a sleep that its answer has
      // already ended.
      retries++;
      const int64_t start = HostNanoClock();
      HostErrorClear(&err);
      if (code == SSL_ERROR_WANT_WRITE) {
        SocketWaitForWrite(socket, kHandshakeSleepMs, &err);
      } else if (code == SSL_ERROR_WANT_READ) {
        SocketWaitForRead(socket, kHandshakeSleepMs, &err);
      } else {
        HostMilliSleep(kHandshakeSleepMs);
      }
      sleptMs += static_cast<int>((HostNanoClock() - start) / 1000000);
      continue;
    }
    errno = linuxErrno;
    error.allocate(SSLFN_SSL_connect, rc, code);
    break;
  }
  if (library->callTracing()) {
    // On a line of its own, like the call entries around it.
    char text[1024];
    error.format(text, sizeof text);
    TwDebugPrintNlTid(TW_DEBUG_KIND_SSL, "SSL_connect() %s after %d retries and %d ms of sleep%s%s",
                      ok ? "succeeded" : "failed", retries, sleptMs, ok ? "" : " ", ok ? "" : text);
    TwDebugFlush(TW_DEBUG_KIND_SSL);
  }
  return ok;
}

int PlxSslState::sslConnectBy(int64_t deadline) {
  if (library->SSL_get_fd(connection) < 0) return 0;
  HostError err;
  HostErrorClear(&err);
  SocketNonBlockingScope nonBlocking(socket, &err);
  if (!nonBlocking.ok()) {
    snprintf(message, sizeof message, "SocketSetNonBlocking failed before SSL_connect: %s",
             HostErrorText(&err));
    return 0;
  }
  int waits = 0, ok = 0;
  bool timedOut = false;
  for (;;) {
    int linuxErrno;
    const int rc = sslConnectOnce(library, connection, &linuxErrno);
    if (rc > 0) {
      ok = 1;
      break;
    }
    if (linuxErrno == EINTR) continue;
    const int code = library->SSL_get_error(connection, rc);
    if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
      // A wait that ends without the socket ready only goes round again: the
      // clock, not the count of waits, ends the handshake.
      const int64_t left = deadline - HostNanoClock();
      if (left > 0) {
        const int ms = static_cast<int>((left + 999999) / 1000000);
        HostErrorClear(&err);
        const int ready = code == SSL_ERROR_WANT_READ ? SocketWaitForRead(socket, ms, &err)
                                                      : SocketWaitForWrite(socket, ms, &err);
        waits++;
        if (ready >= 0) continue;
      } else {
        timedOut = true;
      }
    }
    errno = linuxErrno;
    error.allocate(SSLFN_SSL_connect, rc, code);
    break;
  }
  if (timedOut) {
    snprintf(message, sizeof message,
             "SSL_connect gave up: the peer did not finish the handshake in time");
  }
  if (library->callTracing()) {
    char text[1024];
    error.format(text, sizeof text);
    TwDebugPrintNlTid(TW_DEBUG_KIND_SSL, "SSL_connect() %s after %d waits%s%s%s",
                      ok ? "succeeded" : "failed", waits, timedOut ? " (time-out)" : "",
                      ok ? "" : " ", ok ? "" : text);
    TwDebugFlush(TW_DEBUG_KIND_SSL);
  }
  return ok;
}

void PlxSslState::release() {
  SslLibrary *lib = library;
  if (lib != nullptr) {
    if (connection != nullptr) lib->SSL_free(connection);
    if (context != nullptr) lib->SSL_CTX_free(context);
    if (privateKey != nullptr) lib->EVP_PKEY_free(privateKey);
    if (ownCert != nullptr) lib->X509_free(ownCert);
    auto freeCert = reinterpret_cast<OPENSSL_sk_freefunc>(lib->slot(SSLFN_X509_free));
    auto freeCrl = reinterpret_cast<OPENSSL_sk_freefunc>(lib->slot(SSLFN_X509_CRL_free));
    for (STACK_OF(X509) * chain : {peerChain, ownChain, caChain}) {
      if (chain != nullptr)
        lib->OPENSSL_sk_pop_free(reinterpret_cast<OPENSSL_STACK *>(chain), freeCert);
    }
    if (crls != nullptr) lib->OPENSSL_sk_pop_free(reinterpret_cast<OPENSSL_STACK *>(crls), freeCrl);
  }
  connection = nullptr;
  context = nullptr;
  privateKey = nullptr;
  ownCert = nullptr;
  peerCert = nullptr;
  peerChain = ownChain = caChain = nullptr;
  crls = nullptr;
  error.freeEntries();
  forgetSrpPassword();
}

int PlxSslState::keepSrpPassword(const char *password) {
  forgetSrpPassword();
  const size_t size = strlen(password) + 1;
  srpPassword = static_cast<char *>(UtlMalloc(size, "PlxSslState::keepSrpPassword"));
  memcpy(srpPassword, password, size);
  return 1;
}

void PlxSslState::forgetSrpPassword() {
  if (srpPassword == nullptr) return;
  explicit_bzero(srpPassword, strlen(srpPassword));
  ::free(srpPassword);
  srpPassword = nullptr;
}

STACK_OF(X509) * PlxSslState::getPeerChain() {
  if (peerChain != nullptr) return peerChain;
  if (connection == nullptr) return nullptr;
  STACK_OF(X509) *verified = library->SSL_get0_verified_chain(connection);
  if (verified == nullptr) return nullptr;
  peerChain = library->X509_chain_up_ref(verified);
  if (peerChain != nullptr &&
      library->OPENSSL_sk_num(reinterpret_cast<OPENSSL_STACK *>(peerChain)) > 0) {
    peerCert = static_cast<X509 *>(
        library->OPENSSL_sk_value(reinterpret_cast<OPENSSL_STACK *>(peerChain), 0));
  }
  return peerChain;
}

void PlxSslState::errorToHostError(HostError *err) const {
  error.appendToHostError(err, message);
}

int PlxSslCreateStateForSession(PlxNetConnection *conn, uint32_t flags) {
  if (conn->sslState != nullptr) return 1;
  PlxSslState *s = PlxSslState::allocate();
  if (!s->init(flags, conn->quiet, 0)) {
    PlxSslState::free(s);
    return 0;
  }
  conn->sslState = s;
  return 1;
}

int PlxSslConnect(PlxNetConnection *conn, uint32_t flags) {
  if (!PlxSslCreateStateForSession(conn, flags)) return 0;
  PlxSslState *s = conn->sslState;
  if (!s->makeSslSocketWithFd(conn->socket)) {
    PlxSslFreeState(conn);
    return 0;
  }
  int ok = conn->deadlineNanos != 0 ? s->sslConnectBy(conn->deadlineNanos) : s->sslConnect();
  // The key exchange has taken the password (or the handshake has failed).
  s->forgetSrpPassword();
  if (ok && s->nonBlocking) {
    HostError err;
    HostErrorClear(&err);
    if (!SocketSetNonBlocking(conn->socket, 1, &err)) {
      printf("SocketSetOption failed in PlxSslConnect %s\n", HostErrorText(&err));
      ok = 0;
    }
  }
  if (!ok) {
    PlxSslCloseConnection(conn);
    return 0;
  }
  conn->sslOn = 1;
  return 1;
}

int PlxSslSetSrpCredentials(PlxNetConnection *conn, const char *user, const char *password) {
  if (!PlxSslCreateStateForSession(conn, PLX_SSL_SRP_CLIENT)) return 0;
  PlxSslState *s = conn->sslState;
  // OpenSSL copies the name (its parameter is not const), and the copy may
  // fail; a user name it refuses (empty, or over 255 characters) fails too.
  // A login that went on without it would only fail later, at the
  // handshake, as a wrong password.  The password is kept by the state until
  // the handshake asks for it.
  if (s->library->SSL_CTX_set_srp_username(s->context, const_cast<char *>(user)) != 1) return 0;
  return s->keepSrpPassword(password);
}

int PlxSslSetClientCertsForSession(PlxNetConnection *conn, const PlxSslCertArgs *args,
                                   uint32_t flags, char *errText) {
  if (!PlxSslCreateStateForSession(conn, flags)) {
    if (errText != nullptr) {
      HostAppendErrText(errText, "PlxSslCreateStateForSession failed");
    } else {
      fflush(stdout);
      fprintf(stderr, "PlxSslCreateStateForSession failed\n");
    }
    return 0;
  }
  return conn->sslState->setCerts(args, errText);
}

void PlxSslFreeState(PlxNetConnection *conn) {
  PlxSslState *s = conn->sslState;
  conn->sslState = nullptr;
  conn->sslOn = 0;
  if (s != nullptr) {
    if (s->freeOnRelease) {
      PlxSslState::free(s);
    } else {
      s->release();
    }
  }
}

void PlxSslCloseConnection(PlxNetConnection *conn) {
  PlxSslFreeState(conn);
  if (conn->socket >= 0) {
    SocketCloseAndReset(&conn->socket);
  }
}

int WinSocketStartup(HostError *err) {
  return 1;
}
