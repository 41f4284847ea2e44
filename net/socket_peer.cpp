// The peer of a connected socket: its address, name and whether it is local.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "host_time.h"
#include "socket.h"
#include "socket_internal.h"
#include "socket_trace.h"

namespace {

// Retries getpeername while it is interrupted. *len is reset before each attempt because the call
// overwrites it with the actual address size.
int peerName(SocketType sock, struct sockaddr_storage *addr, socklen_t *len) {
  int rc;
  do {
    *len = sizeof *addr;
    rc = getpeername(sock, reinterpret_cast<struct sockaddr *>(addr), len);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

// The peer is local when it has the same address as this socket, when it is a peer that
// SocketIsMappedLoopback accepts on an IPv6 socket, when both ends are in 127.x.x.x on an IPv4
// socket, or for any AF_UNIX socket. A failing getsockname, or a peer whose family or length
// differs from the own family, is not local.
bool SocketIsLocalAddress(SocketType sock, const struct sockaddr *peer, socklen_t length) {
  struct sockaddr_storage own;
  socklen_t ownLen;
  int rc;
  do {
    ownLen = sizeof own;
    rc = getsockname(sock, reinterpret_cast<struct sockaddr *>(&own), &ownLen);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return false;
  if (own.ss_family == AF_INET6) {
    if (peer->sa_family != AF_INET6 || length != sizeof(struct sockaddr_in6)) return false;
    const auto *p6 = reinterpret_cast<const struct sockaddr_in6 *>(peer);
    const auto *o6 = reinterpret_cast<const struct sockaddr_in6 *>(&own);
    return SocketIsMappedLoopback(p6->sin6_addr.s6_addr) ||
           memcmp(p6->sin6_addr.s6_addr, o6->sin6_addr.s6_addr, 16) == 0;
  }
  if (own.ss_family == AF_INET) {
    if (peer->sa_family != AF_INET || length != sizeof(struct sockaddr_in)) return false;
    const auto *p4 = reinterpret_cast<const struct sockaddr_in *>(peer);
    const auto *o4 = reinterpret_cast<const struct sockaddr_in *>(&own);
    const auto *pb = reinterpret_cast<const uint8_t *>(&p4->sin_addr.s_addr);
    const auto *ob = reinterpret_cast<const uint8_t *>(&o4->sin_addr.s_addr);
    return p4->sin_addr.s_addr == o4->sin_addr.s_addr || (pb[0] == 127 && ob[0] == 127);
  }
  return own.ss_family == AF_UNIX;
}

// Answers 1 for local, 0 for not local, and -1 when the peer cannot be read, for example on an
// unconnected socket.
int SocketPeerIsLocal(SocketType sock) {
  struct sockaddr_storage peer;
  socklen_t len;
  if (peerName(sock, &peer, &len) != 0) return -1;
  return SocketIsLocalAddress(sock, reinterpret_cast<struct sockaddr *>(&peer), len) ? 1 : 0;
}

int SocketGetPeerInfo(SocketType sock, char *hostName, uint64_t hostSize, char *addrText,
                      size_t textSize, HostError *err, int *isLocal, int nameRequired) {
  // getnameinfo takes the size as socklen_t, so a larger buffer size is refused rather than
  // truncated.
  if (hostName != nullptr && hostSize > UINT32_MAX) {
    if (err != nullptr) {
      HostErrorSetText(err, "SocketGetPeerInfo: peerNameSize input exceeds 32bits");
    }
    return 0;
  }
  struct sockaddr_storage peer;
  socklen_t len;
  if (peerName(sock, &peer, &len) != 0) {
    SocketRecord(err, SocketLastError(), "getpeername(%d)", sock);
    return 0;
  }
  const auto *addr = reinterpret_cast<const struct sockaddr *>(&peer);
  // Set before the name lookup, so *isLocal is filled even when the lookup fails.
  if (isLocal != nullptr) *isLocal = SocketIsLocalAddress(sock, addr, len) ? 1 : 0;
  if (hostName != nullptr) {
    int code = 0;
    bool ok = false;
    // Up to four lookups, retried only while the mapped code is 11002. The first retry is
    // immediate, and later ones follow a 1 ms sleep. Any other failure ends the loop at once.
    for (int attempt = 1; attempt <= 4; attempt++) {
      int rc = getnameinfo(addr, len, hostName, static_cast<socklen_t>(hostSize), nullptr, 0,
                           nameRequired ? NI_NAMEREQD : 0);
      if (rc == 0) {
        ok = true;
        break;
      }
      code = SocketEaiCode(rc);
      if (code != 11002) break;
      if (attempt >= 2) HostMilliSleep(1);
    }
    if (!ok) {
      SocketEaiError(err, "getnameinfo", code);
      return 0;
    }
  }
  if (addrText != nullptr && textSize > 0) {
    addrText[0] = '\0';
    SocketAddrToText(addr, addrText, textSize);
  }
  return 1;
}

// addr receives 16 bytes: an IPv6 peer as it is, an IPv4 peer through SocketMakeMappedV4, and an
// AF_UNIX peer as zeros. *port stays in network byte order. An AF_UNIX peer is accepted only when
// family is given, so the caller can tell it apart, and *family is written only on success.
int SocketGetPeerLocation(SocketType sock, uint8_t addr[16], uint16_t *port, int *family,
                          HostError *err) {
  struct sockaddr_storage peer;
  socklen_t len;
  int ok = 1;
  if (peerName(sock, &peer, &len) != 0) {
    SocketRecord(err, SocketLastError(), "getpeername(%d)", sock);
    ok = 0;
  } else if (peer.ss_family == AF_INET6) {
    const auto *p6 = reinterpret_cast<const struct sockaddr_in6 *>(&peer);
    memcpy(addr, p6->sin6_addr.s6_addr, 16);
    *port = p6->sin6_port;
  } else if (peer.ss_family == AF_INET) {
    const auto *p4 = reinterpret_cast<const struct sockaddr_in *>(&peer);
    SocketMakeMappedV4(addr, &p4->sin_addr);
    *port = p4->sin_port;
  } else if (peer.ss_family == AF_UNIX && family != nullptr) {
    memset(addr, 0, 16);
    *port = 0;
  } else {
    // Any other family, and AF_UNIX without a family pointer, ends here with the fixed code 10022.
    SocketRecord(err, 10022, "SocketGetPeerLocation:getpeername(%d), unexpected socket family %d ",
                 sock, peer.ss_family);
    ok = 0;
  }
  if (ok) {
    if (family != nullptr) *family = peer.ss_family;
    return 1;
  }
  // Failures are traced with a time stamp and thread id, then flushed at once.
  if (SocketTraceLevel() > 0) {
    char ts[64];
    NetIsoTimeStamp(ts, sizeof ts);
    NetTracePrintf("%s [tid 0x%" PRIx64 "]: SocketGetPeerLocation failed: %s\n", ts, NetThreadId(),
                   err != nullptr ? HostErrorText(err) : "");
    NetTraceFlush();
  }
  return 0;
}

void SocketTracePeer(SocketType sock) {
  uint8_t addr[16];
  uint16_t port = 0;
  int family = 0;
  HostError err;
  HostErrorClear(&err);
  if (!SocketGetPeerLocation(sock, addr, &port, &family, &err)) {
    NetTracePrintf("SocketGetPeerLocation %d failed %s\n", sock, HostErrorText(&err));
    return;
  }
  char text[SOCKET_ADDR_TEXT_SIZE];
  if (!SocketIpv6AddrToText(addr, text, sizeof text)) {
    NetTracePrintf("sock %d peer: port %d family %d SocketAddressToString failed\n", sock,
                   ntohs(port), family);
    return;
  }
  NetTracePrintf("sock %d peer: port %d family %d , %s \n", sock, ntohs(port), family, text);
}
