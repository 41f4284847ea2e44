// The blocking mode of a socket as it is, and a scope that holds a socket
// non-blocking while a bounded exchange runs on it.
//
// A wait with a time-out only bounds an exchange when no read or write inside
// it can block: a TLS read on a blocking socket sits in read() for the rest of
// a record however short its caller's time-out.  So every exchange that has a
// time-out runs inside a SocketNonBlockingScope, whatever mode its caller left
// the socket in, and the caller finds its mode again afterwards.
#ifndef TW_NET_SOCKET_MODE_H
#define TW_NET_SOCKET_MODE_H

#include "host_error.h"
#include "socket.h"

// 1 non-blocking, 0 blocking, -1 when the mode cannot be read (recorded as
// "fcntl(%d,F_GETFL)").
int SocketIsNonBlocking(SocketType sock, HostError *err);

// Makes the socket non-blocking for the life of the scope when it is
// blocking, and blocking again at the end.  ok() is false when the mode could
// not be read or set (the cause in err); nothing is put back then.
class SocketNonBlockingScope {
 public:
  SocketNonBlockingScope(SocketType sock, HostError *err);
  ~SocketNonBlockingScope();
  SocketNonBlockingScope(const SocketNonBlockingScope &) = delete;
  SocketNonBlockingScope &operator=(const SocketNonBlockingScope &) = delete;

  bool ok() const { return ok_; }

 private:
  SocketType sock_;
  bool ok_ = false;
  bool restore_ = false;
};

#endif
