// The loopback socket pair of the event waits, and the bound socket it
// listens on.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "socket_internal.h"
#include "ts_socket_pair.h"

namespace {

constexpr int kPairBufferSize = 35328;
constexpr int kBacklog = 5;

std::atomic<TsSocketPairListeningHook> gHook{nullptr};

// Closes a socket of a failed step without disturbing the record of the
// failure.
void closeQuietly(SocketType *sock) {
  if (*sock >= 0) SocketCloseAndReset(sock);
}

// The local address of sock and the peer address of other name the same
// endpoint: other is the far end of the connection that sock made.
bool sameEndpoint(SocketType local, SocketType accepted) {
  sockaddr_in mine{}, theirs{};
  socklen_t mineLen = sizeof mine, theirsLen = sizeof theirs;
  if (getsockname(local, reinterpret_cast<sockaddr *>(&mine), &mineLen) != 0) return false;
  if (getpeername(accepted, reinterpret_cast<sockaddr *>(&theirs), &theirsLen) != 0) return false;
  return mineLen == sizeof mine && theirsLen == sizeof theirs && mine.sin_family == AF_INET &&
         theirs.sin_family == AF_INET && mine.sin_port == theirs.sin_port &&
         mine.sin_addr.s_addr == theirs.sin_addr.s_addr;
}

}  // namespace

void TsSetSocketPairHookForTest(TsSocketPairListeningHook hook) {
  gHook.store(hook);
}

void SocketLoopbackAddr(SocketAddrRecord *addr) {
  struct in_addr v4;
  SocketTextToAddr(AF_INET, "127.0.0.1", &v4);
  SocketMakeMappedV4(addr->bytes, &v4);
}

SocketType NetS_BoundSocket(uint16_t port, const SocketAddrRecord *addr, HostError *err) {
  SocketType sock = SocketCreate(SOCK_STREAM, AF_INET, err);
  bool tuned = sock >= 0 && SetSocketOption(sock, SOCKOPT_NODELAY, 1, 0, err) &&
               SocketSetBufferSizes(sock, kPairBufferSize, err) &&
               SetSocketOption(sock, SOCKOPT_USELOOPBACK, 1, 0, err);
  if (!tuned) {
    if (SocketTraceLevel() > 0 && err != nullptr) {
      printf("NetS_UnBoundSocket failure errno %d, %s \n", err->errCode, HostErrorText(err));
      fflush(stdout);
    }
    closeQuietly(&sock);
    return -1;
  }
  if (!SocketBindTo(sock, port, addr, err, 1)) {
    closeQuietly(&sock);
    return -1;
  }
  return sock;
}

int SocketBindTo(SocketType sock, uint16_t port, const SocketAddrRecord *addr, HostError *err,
                 int ipv4Allowed) {
  static const uint8_t kV6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  const bool isV6Loopback = memcmp(addr->bytes, kV6Loopback, 16) == 0;
  const bool isMapped = memcmp(addr->bytes, kMappedPrefix, 12) == 0;
  if (ipv4Allowed && (isMapped || isV6Loopback)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (isV6Loopback) {
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else {
      memcpy(&a.sin_addr.s_addr, addr->bytes + 12, 4);
    }
    return SocketBind_(sock, reinterpret_cast<sockaddr *>(&a), sizeof a, err);
  }
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(port);
  memcpy(a.sin6_addr.s6_addr, addr->bytes, 16);
  HostError bindErr;
  HostErrorClear(&bindErr);
  if (SocketBind_(sock, reinterpret_cast<sockaddr *>(&a), sizeof a, &bindErr)) return 1;
  if (err != nullptr) HostErrorCopy(err, &bindErr);
  return 0;
}

int NetSocketPair(SocketType out[2], HostError *err) {
  out[0] = out[1] = -1;
  SocketAddrRecord loopback;
  SocketLoopbackAddr(&loopback);
  SocketType listening = NetS_BoundSocket(0, &loopback, err);
  if (listening < 0) return 0;

  // A whole IPv4 address fits the 16 bytes asked for.
  sockaddr_in where{};
  int family = 0;
  int64_t size = sizeof where;
  if (!SocketGetLocation_(listening, &family, &where, &size, err) || family != AF_INET ||
      !SocketListen(listening, kBacklog, err, 0)) {
    closeQuietly(&listening);
    return 0;
  }
  if (TsSocketPairListeningHook hook = gHook.load()) hook(&where);

  SocketType connecting = SocketCreate(SOCK_STREAM, AF_INET, err);
  if (connecting < 0) {
    closeQuietly(&listening);
    return 0;
  }
  const int connected =
      SocketConnect(connecting, reinterpret_cast<sockaddr *>(&where), sizeof where, err);
  if (connected != SOCKET_CONNECT_OK && connected != SOCKET_CONNECT_IN_PROGRESS) {
    closeQuietly(&connecting);
    closeQuietly(&listening);
    return 0;
  }
  // Anyone on this host may connect to the port while it listens: only the
  // connection made above is accepted.  It is queued by now, so at most the
  // backlog's worth of strangers comes before it.
  if (err != nullptr) HostErrorClear(err);
  for (int tries = 0; tries <= kBacklog; tries++) {
    SocketType accepted = -1;
    if (!SocketAccept(listening, &accepted, nullptr, nullptr, err, 0, nullptr, nullptr)) break;
    if (sameEndpoint(connecting, accepted)) {
      closeQuietly(&listening);
      out[0] = connecting;
      out[1] = accepted;
      return 1;
    }
    closeQuietly(&accepted);
  }
  if (err != nullptr && err->errFlags == 0 && err->errCode <= 0) {
    SocketRecord(err, 10061, "NetSocketPair: the connection made was not accepted");
  }
  closeQuietly(&connecting);
  closeQuietly(&listening);
  return 0;
}
