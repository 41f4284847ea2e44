// The socket functions that the event waits need: a connected pair of
// loopback sockets inside the process, a wait on two descriptors at once,
// one-byte reads that never block, and small helpers of the login.  All
// failures are reported in the caller's HostError and answered by 0 or -1;
// none raises.  Any thread may call them on its own descriptors.
#ifndef TW_TS_SOCKET_PAIR_H
#define TW_TS_SOCKET_PAIR_H

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "host_error.h"
#include "socket.h"

// A 16-byte IPv6 address; IPv4 addresses in their IPv4-mapped form.
struct SocketAddrRecord {
  uint8_t bytes[16];
};

// Two connected stream sockets: out[0] the connecting one (read by the
// waiting thread), out[1] the accepted one (written to).  Only the socket
// that this call connected is accepted; a connection from anyone else that
// reaches the listening socket first is closed.  Answers 1, or 0 with the
// failing step's record and no descriptor left open.
int NetSocketPair(SocketType out[2], HostError *err);
// An IPv4 stream socket with TCP_NODELAY and buffers of at least 35,328
// bytes, bound to port (host order) at addr; not listening.  -1 on failure,
// the socket closed.
SocketType NetS_BoundSocket(uint16_t port, const SocketAddrRecord *addr, HostError *err);
// Binds to port at addr: the IPv4 form for an IPv4-mapped address (or ::1,
// taken as 127.0.0.1) when ipv4Allowed, else the IPv6 form.  1 or 0.
int SocketBindTo(SocketType sock, uint16_t port, const SocketAddrRecord *addr, HostError *err,
                 int ipv4Allowed);
// 127.0.0.1 in IPv4-mapped form.
void SocketLoopbackAddr(SocketAddrRecord *addr);
// The socket's own address into addr (*size bytes available; on success the
// address length).  1 or 0 (code 10022 for a result that is neither a whole
// IPv4 nor a whole IPv6 address that fits).
int SocketGetLocation_(SocketType sock, int *family, void *addr, int64_t *size, HostError *err);
int SocketListen(SocketType sock, int backlog, HostError *err, int trace);
// Accepts one connection into *out (-1 on failure).  errorCode given: a
// failure is answered as 10035 there and not recorded; interrupted given: an
// interruption ends the call with it set to 1, else the accept is retried.
// nonBlocking 1 makes the new socket non-blocking.
int SocketAccept(SocketType listening, SocketType *out, int *errorCode, int *interrupted,
                 HostError *err, int nonBlocking, struct sockaddr *addr, socklen_t *addrSize);
// Waits until either socket is readable or has an exceptional condition:
// 1 (states filled: 4 exceptional, 5 readable, 0 otherwise; or a failure
// with err filled), 2 time-out, 3 interrupted.  timeoutMs 0 polls, negative
// waits without limit.
int SocketSelectTwo(SocketType first, SocketType second, int timeoutMs, HostError *err,
                    int *firstState, int *secondState);
// One byte (0 to 255) peeked or read, or -1 (none now, end of stream,
// failure).  Interrupted reads are retried.
int SocketTryPeekByte(SocketType sock, HostError *err);
int SocketTryReadByte(SocketType sock, HostError *err, int flags);
// 1, or 0 for socket -1 or a failure.
int SocketMakeNonBlocking(SocketType sock, HostError *err);
// 1 for "::1" and for IPv4 addresses (dotted or IPv4-mapped IPv6 text) whose
// first part is 127; 0 otherwise, for NULL and for text that is no address.
int SocketIsLoopbackText(const char *text);
// Compares the common length without regard to case (toupper); the first
// difference decides, else the shorter is the lesser.  -1, 0 or 1.
int HostMemCmpi(const void *first, const void *second, size_t firstLength, size_t secondLength);
uint16_t SocketNtohs(uint16_t value);

// Test seam: called by NetSocketPair once its socket listens, with the
// address it listens on, before it connects.
using TsSocketPairListeningHook = void (*)(const struct sockaddr_in *listening);
void TsSetSocketPairHookForTest(TsSocketPairListeningHook hook);

#endif
