// Reads and writes through TLS with the system's retry rules.  Each answers
// the count, 0 at the end of the stream (reads), or -1 with the cause in the
// HostError: HOST_ERRFLAG_EINTR (retry), HOST_ERRFLAG_WOULDBLOCK (wait for
// the direction in blockedOnWrite and retry), or a code.  The peer's
// close-notify is code 108.
#include <cerrno>
#include <climits>

#include "host_time.h"
#include "plx_ssl_state.h"
#include "socket.h"
#include "socket_mode.h"
#include "ssl_sigpipe.h"

namespace {

constexpr int kPeerClosed = 108;  // the system's ECONNRESET
constexpr int kTimedOut = 138;    // the system's ETIMEDOUT

// What is left until deadline (HostNanoClock time) in whole milliseconds,
// rounded up; 0 once it has passed.
int remainingMs(int64_t deadline) {
  const int64_t left = deadline - HostNanoClock();
  if (left <= 0) return 0;
  const int64_t ms = (left + 999999) / 1000000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

int clampLength(int64_t n) {
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// What one TLS call answered, and the errno it left (taken before anything
// else can change errno).
struct SslCallResult {
  int rc;
  int linuxErrno;
};

// Runs one SSL_read or SSL_write with the error queue and errno cleared first
// and SIGPIPE held off, so that what the call leaves behind is its own.
template <typename Call>
SslCallResult sslCall(SslLibrary *library, Call call) {
  errno = 0;
  library->ERR_clear_error();
  SslSigpipeGuard guard;
  const int rc = call();
  return {rc, errno};  // taken before the guard's release, which may change errno
}

// The retry rules of read and write.  A call that needs the socket answers
// HOST_ERRFLAG_WOULDBLOCK for the caller to wait on, whichever direction it
// needs: a read needs to write, or a write to read, when the peer
// renegotiates or updates its keys.  Nothing here waits for the peer: the
// caller may hold a lock that breaks and event waits need, and leaves it
// before it waits.  The peer's close-notify ends a read with 0, the end of
// the stream, and fails a write.
template <typename Call>
int64_t retryIo(PlxSslState &s, bool reading, const void *buf, int n, HostError *err, Call call) {
  for (;;) {
    HostErrorClear(err);
    const auto [rc, linuxErrno] = sslCall(s.library, call);
    if (rc > 0) return rc;
    if (linuxErrno == EINTR) {
      err->errFlags = HOST_ERRFLAG_EINTR;
      return -1;
    }
    const int code = s.library->SSL_get_error(s.connection, rc);
    switch (code) {
      case SSL_ERROR_SSL:
      case SSL_ERROR_SYSCALL:
        return SslRecordIoError(s.library, s.connection, buf, n, code, err, rc, linuxErrno,
                                reading ? "SSL_read" : "SSL_write");
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_WANT_WRITE:
        s.blockedOnWrite = code == SSL_ERROR_WANT_WRITE ? 1 : 0;
        err->errFlags = HOST_ERRFLAG_WOULDBLOCK;
        return -1;
      case SSL_ERROR_ZERO_RETURN:
        HostErrorSetErrno(err, kPeerClosed);
        return reading ? 0 : -1;
      default:
        break;
    }
  }
}

}  // namespace

int64_t PlxSslState::read(void *buf, int64_t size, HostError *err) {
  const int n = clampLength(size);
  return retryIo(*this, true, buf, n, err, [&] { return library->SSL_read(connection, buf, n); });
}

int64_t PlxSslState::write(const void *buf, int64_t length, HostError *err) {
  if (length <= 0) return 0;
  const int n = clampLength(length);
  return retryIo(*this, false, buf, n, err, [&] { return library->SSL_write(connection, buf, n); });
}

int PlxSslState::sslWrite(const void *buf, int length) {
  const int rc = sslCall(library, [&] { return library->SSL_write(connection, buf, length); }).rc;
  if (rc > 0) return rc;
  error.allocate(SSLFN_SSL_write, rc, library->SSL_get_error(connection, rc));
  return -1;
}

int PlxSslState::readWithTimeout(void *buf, int size, int timeoutMs, int *timedOut, HostError *err,
                                 int *count) {
  if (timedOut != nullptr) *timedOut = 0;
  if (count != nullptr) *count = 0;
  // The time-out bounds the whole call, not each wait: a peer that sends a
  // record a byte at a time would otherwise hold the read for ever.  And the
  // socket is non-blocking for the call, whatever its owner's mode: on a
  // blocking socket SSL_read waits in read() for the rest of a record and
  // never comes back to the wait below.
  const int64_t deadline =
      timeoutMs >= 0 ? HostNanoClock() + static_cast<int64_t>(timeoutMs) * 1000000 : 0;
  HostErrorClear(err);
  SocketNonBlockingScope nonBlocking(socket, err);
  if (!nonBlocking.ok()) {
    if (err != nullptr) err->errFlags |= HOST_ERRFLAG_IO;
    return -1;
  }
  for (;;) {
    HostErrorClear(err);
    const auto [rc, linuxErrno] =
        sslCall(library, [&] { return library->SSL_read(connection, buf, size); });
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
        const int left = timeoutMs < 0 ? -1 : remainingMs(deadline);
        const int r = left == 0                     ? 0
                      : code == SSL_ERROR_WANT_READ ? SocketWaitForRead(socket, left, err)
                                                    : SocketWaitForWrite(socket, left, err);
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
