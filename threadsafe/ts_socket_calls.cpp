// Socket calls of the event waits: the location of a bound socket, listening
// and accepting, a wait on two sockets, one-byte reads that never block.
#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "host_errno_map.h"
#include "host_fd.h"
#include "host_time.h"
#include "socket_internal.h"
#include "socket_trace.h"
#include "ts_socket_pair.h"

namespace {

// getsockname, repeated while interrupted; false with the record filled.
bool localAddress(SocketType sock, sockaddr_storage *addr, socklen_t *length, HostError *err) {
  // length is reset each round because getsockname overwrites it with the size it actually wrote.
  for (;;) {
    *length = sizeof *addr;
    if (getsockname(sock, reinterpret_cast<sockaddr *>(addr), length) == 0) return true;
    if (errno == EINTR) continue;
    // Only errors other than EINTR end the loop; they are recorded with the socket's last error.
    SocketRecord(err, SocketLastError(), "getsockname(%d)", sock);
    return false;
  }
}

// Whether a result of getsockname is a whole address that fits size bytes.
// (An IPv4 address is exactly 16 bytes, so a buffer of 16 holds it.)
bool locationFits(int family, socklen_t length, int64_t size) {
  // An IPv6 result must be longer than 27 bytes and fit the caller's room. Any family other than
  // AF_INET6 or AF_INET is refused.
  if (family == AF_INET6) return length > 27 && static_cast<int64_t>(length) <= size;
  if (family == AF_INET) return length == 16 && size >= 16;
  return false;
}

void traceStamp(char *buf, size_t size) {
  NetIsoTimeStamp(buf, size);
}

}  // namespace

int SocketGetLocation_(SocketType sock, int *family, void *addr, int64_t *size, HostError *err) {
  // Sizes of 2^32 or more are refused with 10022 before any call. On that path *size is left as
  // given.
  if (*size >= (int64_t{1} << 32)) {
    SocketRecord(err, 10022, "SocketGetLocation_: bufSize input exceeds 32bits");
    return 0;
  }
  // room keeps the caller's buffer size; *size is zeroed so that every later failure reports 0
  // bytes.
  const int64_t room = *size;
  *size = 0;
  sockaddr_storage got;
  socklen_t length;
  if (!localAddress(sock, &got, &length, err)) return 0;
  if (!locationFits(got.ss_family, length, room)) {
    SocketRecord(err, 10022, "getsockname(%d) failed, family %d resultSize %d ", sock,
                 got.ss_family, static_cast<int>(length));
    return 0;
  }
  // Exactly length bytes are copied: for IPv4, 16 bytes into a 16-byte buffer.
  memcpy(addr, &got, length);
  *family = got.ss_family;
  *size = length;
  return 1;
}

int SocketListen(SocketType sock, int backlog, HostError *err, int trace) {
  const bool ok = listen(sock, backlog) == 0;
  if (!ok) SocketRecord(err, SocketLastError(), "listen(%d,%d)", sock, backlog);
  // Returns without a lookup when tracing is off, trace is 0 or listen failed. Only a traced
  // success reads the address back.
  if (SocketTraceLevel() == 0 || !trace || !ok) return ok ? 1 : 0;
  sockaddr_storage addr;
  socklen_t length;
  if (!localAddress(sock, &addr, &length, err)) return 0;
  // sizeof addr is given as the room, so any whole IPv4 or IPv6 result passes.
  if (!locationFits(addr.ss_family, length, sizeof addr)) {
    SocketRecord(err, 10022, "getsockname(%d) failed, family %d resultSize %d ", sock,
                 addr.ss_family, static_cast<int>(length));
    return 0;
  }
  SocketTraceAddress(sock, reinterpret_cast<sockaddr *>(&addr), "SocketListen ok ", 0, 1);
  return 1;
}

int SocketAccept(SocketType listening, SocketType *out, int *errorCode, int *interrupted,
                 HostError *err, int nonBlocking, struct sockaddr *addr, socklen_t *addrSize) {
  if (errorCode != nullptr) *errorCode = 0;
  if (interrupted != nullptr) *interrupted = 0;
  *out = -1;
  const int trace = SocketTraceLevel();
  char ts[64];
  bool sawInterrupt = false;
  int code;
  for (;;) {
    SocketType sock = HostFdAboveStd(accept4(listening, addr, addrSize, SOCK_CLOEXEC));
    if (sock >= 0) {
      if (trace > 0) {
        traceStamp(ts, sizeof ts);
        printf("%s [tid 0x%" PRIx64 "]: accept success: listening fd %d result fd %d\n", ts,
               NetThreadId(), listening, sock);
      }
      // Only the value 1 asks for non-blocking mode. ioctl is retried while interrupted; on
      // failure the accepted socket is closed and *out stays -1.
      if (nonBlocking == 1) {
        int on = 1;
        int rc;
        do {
          rc = ioctl(sock, FIONBIO, &on);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
          SocketRecord(err, SocketLastError(), "ioctlsocket(%d,FIONBIO,%d)", sock, 1);
          printf("SocketSetNonBlocking fd %d val %d status %d %s\n", sock, 1, rc,
                 err != nullptr ? HostErrorText(err) : "");
          SocketCloseAndReset(&sock);
          return 0;
        }
      }
      *out = sock;
      if (trace > 0) {
        traceStamp(ts, sizeof ts);
        printf("%s [tid 0x%" PRIx64 "]: SocketAccept success: result fd %d\n", ts, NetThreadId(),
               sock);
      }
      if (trace > 4) SocketTracePeer(sock);
      return 1;
    }
    code = SocketLastError();
    // EINTR is retried only when the caller gave no interrupted pointer. Otherwise the loop ends,
    // and *interrupted is set below.
    if (errno == EINTR) {
      sawInterrupt = true;
      if (trace > 1) printf("SocketAccept: EINTR");
      if (interrupted == nullptr) continue;
    }
    break;
  }
  if (trace > 0) {
    traceStamp(ts, sizeof ts);
    printf("%s [tid 0x%" PRIx64 "]: SocketAccept: listening fd %d errno %d , %s \n", ts,
           NetThreadId(), listening, code, strerror(errno));
    fflush(stdout);
  }
  // With errorCode given, the code is always 10035 whatever accept reported, and err is left
  // alone. Without it, err records the real code.
  if (errorCode != nullptr) {
    *errorCode = 10035;
  } else {
    SocketRecord(err, code, "accept(%d,0,0)", listening);
  }
  if (interrupted != nullptr && sawInterrupt) *interrupted = 1;
  return 0;
}

int SocketSelectTwo(SocketType first, SocketType second, int timeoutMs, HostError *err,
                    int *firstState, int *secondState) {
  *firstState = *secondState = 0;
  // Negative descriptors get the ENOTSOCK error and the result 1, with both states 0.
  if (first < 0 || second < 0) {
    // poll() would skip a negative descriptor; select() refuses it.
    SocketRecord(err, HostSocketErrFromErrno(ENOTSOCK), "select()");
    return 1;
  }
  struct pollfd p[2] = {};
  p[0].fd = first;
  p[1].fd = second;
  p[0].events = p[1].events = POLLIN | POLLPRI;
  // Any negative timeout waits without limit.
  const int rc = poll(p, 2, timeoutMs < 0 ? -1 : timeoutMs);
  // 2 means timeout and 3 means interrupted. 1 covers both readiness and errors recorded in err;
  // on error both states stay 0.
  if (rc == 0) return 2;
  if (rc < 0) {
    if (errno == EINTR) return 3;
    SocketRecord(err, SocketLastError(), "select()");
    return 1;
  }
  if ((p[0].revents | p[1].revents) & POLLNVAL) {
    SocketRecord(err, HostSocketErrFromErrno(ENOTSOCK), "select()");
    return 1;
  }
  // Urgent data is the exceptional condition; a closed or failed peer makes
  // the socket readable, as select() reports it.
  auto state = [](short revents) {
    // POLLPRI is tested first, so a socket with urgent data and ordinary data reports 4.
    if (revents & POLLPRI) return 4;
    if (revents & (POLLIN | POLLHUP | POLLERR)) return 5;
    return 0;
  };
  *firstState = state(p[0].revents);
  *secondState = state(p[1].revents);
  return 1;
}

namespace {

// Gives the byte as 0..255, or -1 when nothing is waiting, the peer closed, or the read failed.
// MSG_DONTWAIT keeps the read from blocking.
int tryOneByte(SocketType sock, HostError *err, int flags) {
  uint8_t byte;
  for (;;) {
    HostError local;
    HostErrorClear(&local);
    // With no err from the caller, a local record still carries the EINTR flag tested below. It is
    // cleared each round so a stale flag cannot force a retry.
    HostError *rec = err != nullptr ? err : &local;
    HostErrorClear(rec);
    const int64_t got = SocketRead(sock, flags | MSG_DONTWAIT, &byte, 1, rec);
    if (got == 1) return byte;
    if (got < 0 && (rec->errFlags & HOST_ERRFLAG_EINTR) != 0) continue;
    return -1;
  }
}

}  // namespace

int SocketTryPeekByte(SocketType sock, HostError *err) {
  // MSG_PEEK leaves the byte in the socket for the next read.
  return tryOneByte(sock, err, MSG_PEEK);
}

int SocketTryReadByte(SocketType sock, HostError *err, int flags) {
  return tryOneByte(sock, err, flags);
}

int SocketMakeNonBlocking(SocketType sock, HostError *err) {
  // -1 means no socket; 0 is returned without a call.
  if (sock == -1) return 0;
  return SocketSetNonBlocking(sock, 1, err) ? 1 : 0;
}
