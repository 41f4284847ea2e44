// The socket layer: TCP sockets for IPv4 and IPv6, connecting and binding with
// a retry on the twin of an address, reading, writing and waiting, options and
// buffer sizes, name lookup, peers, and trace lines (TW_DEBUG_SOCKETS).
//
// Every call reports a failure in the caller's HostError (null: no record)
// and answers a small integer; none allocates memory that the caller must
// free, except the result list of SocketGetHostAddress (freeaddrinfo).
// Error codes in a record are the system's numbers (10054 for a reset and for
// a write to a closed peer, 107 for a refused connect, 11001 host not found),
// never Linux errno values.
//
// Sockets are made close-on-exec, writes never raise SIGPIPE, and waits use
// poll, so descriptors of any value work.  A socket is used by one thread at a
// time, except that SocketSendByte may run while another thread waits to read.
#ifndef TW_NET_SOCKET_H
#define TW_NET_SOCKET_H

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "host_error.h"
#include "socket_addr_text.h"

typedef int32_t SocketType;  // -1: no socket

// The trace level read once from TW_DEBUG_SOCKETS: unset or empty 0; a value
// of 2 or more that many; any other value 1.
int SocketTraceLevel();

// Creating, closing, modes.  family is AF_INET, AF_INET6 or AF_UNIX; an
// AF_INET6 socket also serves IPv4-mapped peers (IPV6_V6ONLY off).
SocketType SocketCreate(int type, int family, HostError *err);
int SocketClose(SocketType sock, HostError *err);
// Sets *sock to -1 before closing the old socket; answers 1.
int SocketCloseAndReset(SocketType *sock);
int SocketSetNonBlocking(SocketType sock, int value, HostError *err);
int SocketSetBlocking(SocketType sock, HostError *err);

// Answers 1 connected, 2 in progress (non-blocking), 3 refused (code 107),
// 4 address in use (code 10048), 0 failure.
enum : int {
  SOCKET_CONNECT_FAILED = 0,
  SOCKET_CONNECT_OK = 1,
  SOCKET_CONNECT_IN_PROGRESS = 2,
  SOCKET_CONNECT_REFUSED = 3,
  SOCKET_CONNECT_ADDR_IN_USE = 4,
};
int SocketConnect(SocketType sock, const struct sockaddr *addr, socklen_t length, HostError *err);
int SocketBind_(SocketType sock, const struct sockaddr *addr, socklen_t length, HostError *err);

// Reading and writing.  Lengths are passed to the system as 32-bit counts;
// callers keep them below 2^31.  A failure sets HOST_ERRFLAG_IO.
int64_t SocketRead(SocketType sock, int flags, void *buf, int64_t length, HostError *err);
// SocketRead with MSG_DONTWAIT; a read that finds nothing answers -1 with
// code 10035 and HOST_ERRFLAG_WOULDBLOCK, and (unless the socket trace is
// above 1, which shows it) an empty text.
int64_t SocketReadNow(SocketType sock, void *buf, int64_t length, HostError *err);
int64_t SocketReadNoEintr(SocketType sock, int flags, void *buf, int64_t length, HostError *err);
int64_t SocketWrite(SocketType sock, const void *data, int64_t length, HostError *err);
int64_t SocketWriteNoEintr(SocketType sock, const void *data, int64_t length, HostError *err);
// 1 and the byte (left in the socket) when one is ready now, 0 at end of
// stream, -1 when none is ready or on failure.
int SocketPeekByte(SocketType sock, uint8_t *byte, HostError *err);

// Waiting.  mask: 1 readable, 2 writable, 0x10 or 0x20 exceptional condition.
// timeoutMs: 0 polls, negative waits without limit, positive waits that long.
enum : int {
  SOCKET_SELECT_OTHER = 1,
  SOCKET_SELECT_TIMEOUT = 2,
  SOCKET_SELECT_EINTR = 3,
  SOCKET_SELECT_EXCEPTION = 4,
  SOCKET_SELECT_READY = 5,
};
int SocketSelect(SocketType sock, int mask, int timeoutMs, HostError *err);
// 1 ready, 0 time-out, -1 otherwise.
int SocketWaitForRead(SocketType sock, int timeoutMs, HostError *err);
int SocketWaitForWrite(SocketType sock, int timeoutMs, HostError *err);
// Sends one byte only when that cannot block (a break byte); answers 1 or 0.
int SocketSendByte(SocketType sock, uint8_t byte, HostError *err);

// Options (codes below).
enum SocketOption : int {
  SOCKOPT_NONBLOCKING = 1,
  SOCKOPT_KEEPALIVE = 2,
  SOCKOPT_NODELAY = 3,
  SOCKOPT_REUSEADDR = 4,
  SOCKOPT_RCVBUF = 5,
  SOCKOPT_SNDBUF = 6,
  SOCKOPT_OOBINLINE = 7,
  SOCKOPT_DEBUG = 8,
  SOCKOPT_CLOSEONEXEC = 9,
  SOCKOPT_DONTROUTE = 10,
  SOCKOPT_USELOOPBACK = 11,
  SOCKOPT_BROADCAST = 12,
  SOCKOPT_TYPE = 13,
  SOCKOPT_ERROR = 14,
  SOCKOPT_V6ONLY = 15,
};
int SetSocketOption(SocketType sock, int code, int value, int reportUnknown, HostError *err);
// Buffer sizes are answered as the size that was set (half of what Linux
// reports).
int SocketGetOption(SocketType sock, int code, int *value, HostError *err);
int SocketOptionFromName(const char *name);  // 0 for an unknown name
const char *SocketOptionName(int code);

// Raises the send (code 6) or receive (code 5) buffer to at least size
// (rounded up to even); never lowers it.  Answers 1 or 0.
int setBufferSize(SocketType sock, int code, int size, HostError *err);
int SocketSetBufferSizes(SocketType sock, int size, HostError *err);
// TW_SOCK_SEND_BUF_SIZE, then TW_SOCK_RECV_BUF_SIZE; failures are not reported.
void SocketSetBufferSizesFromEnv(SocketType sock);
void SocketSetBufferSizeFromEnv(SocketType sock, int code, const char *variable);

// Names and addresses.  The result list is the caller's (freeaddrinfo).
int SocketGetHostAddress(int hintFlags, const char *host, const char *service,
                         struct addrinfo **result, HostError *err, int startWithIpv6);
int SocketGetAddrInfo(int hintFlags, const char *host, const char *service,
                      struct addrinfo **result, HostError *err, int startWithIpv6);
constexpr size_t SOCKET_HOST_COPY_SIZE = 1024;
// Answers the flags to look up with; hostCopy (SOCKET_HOST_COPY_SIZE bytes)
// receives the host to look up.
int socketPrepareLookup(const char *host, const char *service, int hintFlags, char *hostCopy);
int SocketLookupSockaddr(const char *host, struct sockaddr_storage *addr, socklen_t *length,
                         int *family, HostError *err);
int SocketLookupPort(const char *host, const char *service, uint16_t *port, HostError *err);
int SocketGetFqdnForHost(const char *host, char *text, size_t size, HostError *err);
bool SocketIsFqdn(const char *name);
// A numeric IPv4 or IPv6 address (not a name); no lookup is made.
bool SocketIsNumericAddress(const char *host);
void SocketGetLocalHostName(char *buf, size_t size);
int SocketAddrToHostname(const struct sockaddr *addr, uint64_t addrLen, char *host,
                         uint64_t hostSize, HostError *err);
// Stores code (a resolver or socket number) in eaiError and writes "%s failed,
// EAI error %d " as the formatted message.
void SocketEaiError(HostError *err, const char *callName, int code);

// Peers.
int SocketGetPeerInfo(SocketType sock, char *hostName, uint64_t hostSize, char *addrText,
                      size_t textSize, HostError *err, int *isLocal, int nameRequired);
int SocketGetPeerLocation(SocketType sock, uint8_t addr[16], uint16_t *port, int *family,
                          HostError *err);
bool SocketIsLocalAddress(SocketType sock, const struct sockaddr *peer, socklen_t length);
int SocketPeerIsLocal(SocketType sock);  // 1, 0, or -1 when the peer cannot be read
void SocketTracePeer(SocketType sock);
void SocketTraceAddress(SocketType sock, const struct sockaddr *addr, const char *message,
                        int errNumber, int flush);

#endif
