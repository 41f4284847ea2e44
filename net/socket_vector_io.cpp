// Gathered writes and scattered reads (see socket_vector_io.h).
#include "socket_vector_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <climits>

#include "socket_internal.h"

size_t SocketMaxPieces() {
  const long n = sysconf(_SC_IOV_MAX);
  // sysconf answers -1 when the limit is indeterminate, and 16 is used then.
  return n > 0 ? static_cast<size_t>(n) : 16;
}

int64_t SocketWriteV(SocketType sock, const struct iovec *pieces, size_t count, HostError *err) {
  struct msghdr m = {};
  m.msg_iov = const_cast<struct iovec *>(pieces);
  m.msg_iovlen = count;
  // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE. This is
  // one call only, so the count answered may be less than the total of the pieces.
  const ssize_t n = sendmsg(sock, &m, MSG_NOSIGNAL);
  if (n >= 0) return n;
  SocketRecord(err, SocketLastError(), "sendmsg(%d,%zu pieces)", sock, count);
  if (err != nullptr) err->errFlags |= HOST_ERRFLAG_IO;
  return -1;
}

int64_t SocketReadV(SocketType sock, const struct iovec *pieces, size_t count, HostError *err) {
  const ssize_t n = readv(sock, pieces, static_cast<int>(count));
  if (n >= 0) {
    // Only the read clears err on success; SocketWriteV leaves err as it was.
    if (err != nullptr) HostErrorClear(err);
    return n;
  }
  SocketRecord(err, SocketLastError(), "readv(%d,%zu pieces)", sock, count);
  if (err != nullptr) err->errFlags |= HOST_ERRFLAG_IO;
  return -1;
}
