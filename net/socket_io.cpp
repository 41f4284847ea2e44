// Reading, writing and waiting on one socket.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cinttypes>
#include <climits>

#include "host_errno_map.h"
#include "socket.h"
#include "socket_internal.h"
#include "socket_trace.h"

namespace {

// The system's source line numbers that its read and write texts carry.
constexpr int kReadLine = 2981;
constexpr int kWriteLine = 2684;
constexpr int kWriteNoEintrLine = 2735;

// The system passes a 32-bit count; a longer request moves less.
// The length in the read and write texts: 64-bit, or 32-bit in the x86 build.
#if UINTPTR_MAX > 0xFFFFFFFFu
#define NET_LEN_FMT "%" PRId64
#define NET_LEN(n) (n)
#else
#define NET_LEN_FMT "%d"
#define NET_LEN(n) static_cast<int>(n)
#endif

size_t count32(int64_t length) {
  if (length < 0) return 0;
  return length > INT_MAX ? static_cast<size_t>(INT_MAX) : static_cast<size_t>(length);
}

void echoIoFailure(HostError *err) {
  if (err != nullptr && SocketTraceLevel() > 1) NetLogPrefixNl("%s", HostErrorText(err));
}

// Records a send that failed, with errno still its own, under the system's
// text and line number; answers -1.
int64_t sendFailed(SocketType sock, const void *data, int64_t length, HostError *err, int line) {
  SocketRecord(err, SocketLastError(), "send(%d,%s," NET_LEN_FMT ",0) line %d", sock,
               NetFormatPtr(data).text, NET_LEN(length), line);
  if (err != nullptr) err->errFlags |= HOST_ERRFLAG_IO;
  echoIoFailure(err);
  return -1;
}

}  // namespace

int64_t SocketRead(SocketType sock, int flags, void *buf, int64_t length, HostError *err) {
  ssize_t n = recv(sock, buf, count32(length), flags);
  if (n >= 0) {
    if (err != nullptr) HostErrorClear(err);
    return n;
  }
  SocketRecord(err, SocketLastError(), "recv(%d,%s," NET_LEN_FMT ",%d) line %d ", sock,
               NetFormatPtr(buf).text, NET_LEN(length), flags, kReadLine);
  if (err != nullptr) err->errFlags |= HOST_ERRFLAG_IO;
  echoIoFailure(err);
  return -1;
}

int64_t SocketReadNow(SocketType sock, void *buf, int64_t length, HostError *err) {
  const ssize_t n = recv(sock, buf, count32(length), MSG_DONTWAIT);
  if (n >= 0) {
    if (err != nullptr) HostErrorClear(err);
    return n;
  }
  if ((errno == EAGAIN || errno == EWOULDBLOCK) && err != nullptr && SocketTraceLevel() <= 1) {
    // Nothing there yet, the usual answer of a poll: the code and the flags
    // only.  Its text, which no caller shows, cost more than the call.
    HostErrorClear(err);
    HostErrorSetErrno(err, SocketLastError());
    err->errFlags |= HOST_ERRFLAG_IO;
    return -1;
  }
  SocketRecord(err, SocketLastError(), "recv(%d,%s," NET_LEN_FMT ",%d) line %d ", sock,
               NetFormatPtr(buf).text, NET_LEN(length), MSG_DONTWAIT, kReadLine);
  if (err != nullptr) err->errFlags |= HOST_ERRFLAG_IO;
  echoIoFailure(err);
  return -1;
}

int64_t SocketReadNoEintr(SocketType sock, int flags, void *buf, int64_t length, HostError *err) {
  HostError local;
  HostError *e = err != nullptr ? err : &local;
  for (;;) {
    HostErrorClear(e);
    int64_t n = SocketRead(sock, flags, buf, length, e);
    if (n >= 0 || !(e->errFlags & HOST_ERRFLAG_EINTR)) return n;
  }
}

int64_t SocketWrite(SocketType sock, const void *data, int64_t length, HostError *err) {
  // MSG_NOSIGNAL: a closed peer gives EPIPE (reported as a reset), never SIGPIPE.
  ssize_t n = send(sock, data, count32(length), MSG_NOSIGNAL);
  if (n >= 0) return n;
  return sendFailed(sock, data, length, err, kWriteLine);
}

int64_t SocketWriteNoEintr(SocketType sock, const void *data, int64_t length, HostError *err) {
  for (;;) {
    ssize_t n = send(sock, data, count32(length), MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno != EINTR) break;
  }
  return sendFailed(sock, data, length, err, kWriteNoEintrLine);
}

int SocketPeekByte(SocketType sock, uint8_t *byte, HostError *err) {
  if (SocketWaitForRead(sock, 0, err) != 1) return -1;
  HostError local;
  HostError *e = err != nullptr ? err : &local;
  int64_t n;
  do {
    HostErrorClear(e);
    n = SocketRead(sock, MSG_PEEK, byte, 1, e);
  } while (n < 0 && (e->errFlags & HOST_ERRFLAG_EINTR));
  if (n == 1) return 1;
  if (n == 0) return 0;
  e->errFlags |= HOST_ERRFLAG_IO;
  return -1;
}

int SocketSelect(SocketType sock, int mask, int timeoutMs, HostError *err) {
  // poll in place of select: any descriptor value works, and the wait lasts
  // the milliseconds asked for.
  // poll() skips a negative descriptor: the wait would end only at its time-out,
  // or never.  select() refuses it as no socket.
  if (sock < 0) {
    SocketRecord(err, HostSocketErrFromErrno(ENOTSOCK), "select()");
    return SOCKET_SELECT_OTHER;
  }
  struct pollfd p = {};
  p.fd = sock;
  const bool wantRead = mask & 1, wantWrite = mask & 2, wantExcept = mask & 0x30;
  if (wantRead) p.events |= POLLIN;
  if (wantWrite) p.events |= POLLOUT;
  if (wantExcept) p.events |= POLLPRI;
  int rc = poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
  if (rc < 0) {
    if (errno == EINTR) {
      // A signal (a keyboard interrupt) broke the wait: callers that hand
      // err on to the transport's reader must see a retry, not a failure.
      if (err != nullptr) err->errFlags |= HOST_ERRFLAG_EINTR;
      return SOCKET_SELECT_EINTR;
    }
    SocketRecord(err, SocketLastError(), "select()");
    return SOCKET_SELECT_OTHER;
  }
  if (rc == 0) return SOCKET_SELECT_TIMEOUT;
  if (p.revents & POLLNVAL) {
    // select() refuses what is not an open socket.
    SocketRecord(err, HostSocketErrFromErrno(ENOTSOCK), "select()");
    return SOCKET_SELECT_OTHER;
  }
  // Urgent data, and a failed connect waited for with the write set, are the
  // exceptional conditions; a reset or closed peer makes the socket readable
  // (the read then reports it).
  if (wantExcept && ((p.revents & POLLPRI) || (wantWrite && (p.revents & POLLERR))))
    return SOCKET_SELECT_EXCEPTION;
  if (wantRead && (p.revents & (POLLIN | POLLHUP | POLLERR))) return SOCKET_SELECT_READY;
  if (wantWrite && (p.revents & (POLLOUT | POLLHUP | POLLERR))) return SOCKET_SELECT_READY;
  return SOCKET_SELECT_OTHER;
}

namespace {

int waitFor(SocketType sock, int mask, int timeoutMs, HostError *err) {
  switch (SocketSelect(sock, mask, timeoutMs, err)) {
    case SOCKET_SELECT_READY:
      return 1;
    case SOCKET_SELECT_TIMEOUT:
      return 0;
    default:
      return -1;
  }
}

}  // namespace

int SocketWaitForRead(SocketType sock, int timeoutMs, HostError *err) {
  return waitFor(sock, 0x21, timeoutMs, err);
}

int SocketWaitForWrite(SocketType sock, int timeoutMs, HostError *err) {
  return waitFor(sock, 0x32, timeoutMs, err);
}

int SocketSendByte(SocketType sock, uint8_t byte, HostError *err) {
  if (SocketSelect(sock, 0x32, 0, err) != SOCKET_SELECT_READY) return 0;
  if (err != nullptr) HostErrorClear(err);
  return SocketWriteNoEintr(sock, &byte, 1, err) == 1;
}

#undef NET_LEN_FMT
#undef NET_LEN
