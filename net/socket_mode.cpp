// The blocking mode of a socket and the scope that holds it non-blocking.
#include "socket_mode.h"

#include <fcntl.h>

#include <cerrno>

#include "socket_internal.h"

int SocketIsNonBlocking(SocketType sock, HostError *err) {
  int flags;
  do {
    flags = fcntl(sock, F_GETFL);
  } while (flags < 0 && errno == EINTR);
  if (flags < 0) {
    SocketRecord(err, SocketLastError(), "fcntl(%d,F_GETFL)", sock);
    return -1;
  }
  return (flags & O_NONBLOCK) != 0 ? 1 : 0;
}

SocketNonBlockingScope::SocketNonBlockingScope(SocketType sock, HostError *err) : sock_(sock) {
  const int mode = SocketIsNonBlocking(sock, err);
  if (mode < 0) return;
  if (mode == 0) {
    if (!SocketSetNonBlocking(sock, 1, err)) return;
    restore_ = true;
  }
  ok_ = true;
}

SocketNonBlockingScope::~SocketNonBlockingScope() {
  if (!restore_) return;
  // A socket that cannot be made blocking again is left to fail at its next
  // use; the exchange that ran here is over either way.
  HostError ignored;
  HostErrorClear(&ignored);
  SocketSetNonBlocking(sock_, 0, &ignored);
}
