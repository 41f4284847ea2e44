// Creating and closing sockets and their blocking mode.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "host_errno_map.h"
#include "host_fd.h"
#include "socket.h"
#include "socket_internal.h"
#include "socket_trace.h"

// Does nothing for a null err. The message is the formatted call text, cut to the size of
// err->message, and formatted is cleared.
void SocketRecord(HostError *err, int code, const char *fmt, ...) {
  if (err == nullptr) return;
  HostErrorSetErrno(err, code);
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(err->message, sizeof err->message, fmt, ap);
  va_end(ap);
  err->formatted = 0;
}

int SocketLastError() {
  return HostSocketErrFromErrno(errno);
}

namespace {

// Any family other than AF_UNIX and AF_INET6 is named AF_INET in messages.
const char *familyName(int family) {
  if (family == AF_UNIX) return "AF_UNIX";
  if (family == AF_INET6) return "AF_INET6";
  return "AF_INET";
}

const char *typeName(int type) {
  if (type == SOCK_STREAM) return "SOCK_STREAM";
  if (type == SOCK_DGRAM) return "SOCK_DGRAM";
  return "unknown";
}

}  // namespace

SocketType SocketCreate(int type, int family, HostError *err) {
  // SOCK_CLOEXEC keeps the descriptor from passing to programs started by exec.
  SocketType sock = HostFdAboveStd(socket(family, type | SOCK_CLOEXEC, 0));
  if (sock < 0) {
    SocketRecord(err, SocketLastError(), "socket(%s, %s, 0)", familyName(family), typeName(type));
    return -1;
  }
  if (family == AF_INET6) {
    // Serve IPv4-mapped peers on the same socket.
    int off = 0;
    if (setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
      // The system's numbers for the level and option (41, 27).
      SocketRecord(err, SocketLastError(), "setsockopt(%d,%d,%d,%d)", sock, 41, 27, 0);
      // A socket that cannot also serve IPv4-mapped peers is closed and not returned.
      close(sock);
      return -1;
    }
  }
  if (SocketTraceLevel() > 0) {
    NetLogPrefix("SocketCreate socket(%d, 0x%x) (%s %s) new sock %d\n", family, type,
                 familyName(family), type == SOCK_STREAM ? "SOCK_STREAM" : "SOCK_DGRAM", sock);
  }
  return sock;
}

int SocketClose(SocketType sock, HostError *err) {
  // -1 stands for no socket, so closing it succeeds at once.
  if (sock == -1) return 1;
  // Linux releases the descriptor even when close is interrupted, so a retry
  // could close a descriptor that another thread has just been given.
  if (close(sock) != 0 && errno != EINTR) {
    SocketRecord(err, SocketLastError(), "closesocket(%d)", sock);
    return 0;
  }
  if (SocketTraceLevel() > 0) {
    char ts[64];
    NetIsoTimeStamp(ts, sizeof ts);
    NetTracePrintf("%s [tid 0x%" PRIx64 "]: SocketClose fd %d\n", ts, NetThreadId(), sock);
    NetTraceFlush();
  }
  return 1;
}

// The handle is set to -1 before the close, so it never holds a closed descriptor. Close errors
// are dropped, and the answer is always 1.
int SocketCloseAndReset(SocketType *sock) {
  if (sock != nullptr && *sock != -1) {
    SocketType old = *sock;
    *sock = -1;
    SocketClose(old, nullptr);
  }
  return 1;
}

int SocketSetNonBlocking(SocketType sock, int value, HostError *err) {
  int rc;
  // Retried while interrupted. A non-zero value sets non-blocking mode and 0 sets blocking; v is
  // refreshed on each try.
  do {
    int v = value;
    rc = ioctl(sock, FIONBIO, &v);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return 1;
  SocketRecord(err, SocketLastError(), "ioctlsocket(%d,FIONBIO,%d)", sock, value);
  if (SocketTraceLevel() > 0) {
    NetTracePrintf("SocketSetNonBlocking fd %d val %d status %d %s\n", sock, value, 0,
                   err != nullptr ? HostErrorText(err) : "");
  }
  return 0;
}

int SocketSetBlocking(SocketType sock, HostError *err) {
  return SocketSetNonBlocking(sock, 0, err);
}
