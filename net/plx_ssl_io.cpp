// Reads and writes through TLS with the system's retry rules.  Each answers
// the count, 0 at the end of the stream (reads), or -1 with the cause in the
// HostError: HOST_ERRFLAG_EINTR (retry), HOST_ERRFLAG_WOULDBLOCK (wait and
// retry), or a code.  The peer's close-notify is code 108.
#include <cerrno>
#include <climits>

#include "plx_ssl_state.h"
#include "socket.h"
#include "ssl_sigpipe.h"

namespace {

constexpr int kPeerClosed = 108;  // the system's ECONNRESET
constexpr int kTimedOut = 138;    // the system's ETIMEDOUT

int clampLength(int64_t n) {
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// Waits without limit until the socket is readable (mask 1) or writable;
// false with HOST_ERRFLAG_IO when the wait fails.
bool waitSocket(int32_t sock, bool forRead, HostError *err) {
  const int r = forRead ? SocketWaitForRead(sock, -1, err) : SocketWaitForWrite(sock, -1, err);
  if (r == 1) return true;
  if (err != nullptr) err->errFlags |= HOST_ERRFLAG_IO;
  return false;
}

}  // namespace

int64_t PlxSslState::read(void *buf, int64_t size, HostError *err) {
  const int n = clampLength(size);
  for (;;) {
    HostErrorClear(err);
    errno = 0;
    library->ERR_clear_error();
    int rc, linuxErrno;
    {
      SslSigpipeGuard guard;
      rc = library->SSL_read(connection, buf, n);
      linuxErrno = errno;
    }
    if (rc > 0) return rc;
    if (linuxErrno == EINTR) {
      err->errFlags = HOST_ERRFLAG_EINTR;
      return -1;
    }
    const int code = library->SSL_get_error(connection, rc);
    switch (code) {
      case SSL_ERROR_SSL:
      case SSL_ERROR_SYSCALL:
        return SslRecordIoError(library, connection, buf, n, code, err, rc, linuxErrno, "SSL_read");
      case SSL_ERROR_WANT_READ:
        err->errFlags = HOST_ERRFLAG_WOULDBLOCK;
        return -1;
      case SSL_ERROR_WANT_WRITE:
        if (!waitSocket(socket, false, err)) return -1;
        break;
      case SSL_ERROR_ZERO_RETURN:
        HostErrorSetErrno(err, kPeerClosed);
        return 0;
      default:
        break;
    }
  }
}

int64_t PlxSslState::write(const void *buf, int64_t length, HostError *err) {
  if (length <= 0) return 0;
  const int n = clampLength(length);
  for (;;) {
    HostErrorClear(err);
    errno = 0;
    library->ERR_clear_error();
    int rc, linuxErrno;
    {
      SslSigpipeGuard guard;
      rc = library->SSL_write(connection, buf, n);
      linuxErrno = errno;
    }
    if (rc > 0) return rc;
    if (linuxErrno == EINTR) {
      err->errFlags = HOST_ERRFLAG_EINTR;
      return -1;
    }
    const int code = library->SSL_get_error(connection, rc);
    switch (code) {
      case SSL_ERROR_SSL:
      case SSL_ERROR_SYSCALL:
        return SslRecordIoError(library, connection, buf, n, code, err, rc, linuxErrno,
                                "SSL_write");
      case SSL_ERROR_WANT_READ:
        if (!waitSocket(socket, true, err)) return -1;
        break;
      case SSL_ERROR_WANT_WRITE:
        err->errFlags = HOST_ERRFLAG_WOULDBLOCK;
        return -1;
      case SSL_ERROR_ZERO_RETURN:
        HostErrorSetErrno(err, kPeerClosed);
        return -1;
      default:
        break;
    }
  }
}

int PlxSslState::writeByte(uint8_t byte, HostError *err) {
  const int r = SocketWaitForWrite(socket, -1, err);
  if (r == 0) {
    HostErrorSetErrno(err, kTimedOut);
    return -1;
  }
  if (r != 1) {
    if (err != nullptr) err->errFlags |= HOST_ERRFLAG_IO;
    return -1;
  }
  return write(&byte, 1, err) == 1 ? 1 : -1;
}

int PlxSslState::sslWrite(const void *buf, int length) {
  errno = 0;
  library->ERR_clear_error();
  int rc;
  {
    SslSigpipeGuard guard;
    rc = library->SSL_write(connection, buf, length);
  }
  if (rc > 0) return rc;
  error.allocate(SSLFN_SSL_write, rc, library->SSL_get_error(connection, rc));
  return -1;
}

int PlxSslState::readWithTimeout(void *buf, int size, int timeoutMs, int *timedOut, HostError *err,
                                 int *count) {
  if (timedOut != nullptr) *timedOut = 0;
  if (count != nullptr) *count = 0;
  for (;;) {
    HostErrorClear(err);
    errno = 0;
    library->ERR_clear_error();
    int rc, linuxErrno;
    {
      SslSigpipeGuard guard;
      rc = library->SSL_read(connection, buf, size);
      linuxErrno = errno;
    }
    if (rc > 0) {
      if (count != nullptr) *count = rc;
      return 1;
    }
    if (linuxErrno == EINTR) continue;
    const int code = library->SSL_get_error(connection, rc);
    switch (code) {
      case SSL_ERROR_SSL:
      case SSL_ERROR_SYSCALL:
        return SslRecordIoError(library, connection, buf, size, code, err, rc, linuxErrno,
                                "SSL_read");
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_WANT_WRITE: {
        const int r = code == SSL_ERROR_WANT_READ ? SocketWaitForRead(socket, timeoutMs, err)
                                                  : SocketWaitForWrite(socket, timeoutMs, err);
        if (r == 1) break;
        if (timedOut != nullptr) *timedOut = 1;
        if (r == 0) {
          HostErrorSetErrno(err, kTimedOut);
        } else if (err != nullptr) {
          err->errFlags |= HOST_ERRFLAG_IO;
        }
        return -1;
      }
      case SSL_ERROR_ZERO_RETURN:
        HostErrorSetErrno(err, kPeerClosed);
        return -1;
      default:
        break;
    }
  }
}
