// The local-node test: whether a host name names this machine.  A name is
// local when it is a loopback name, empty or ".", the last name found local,
// this host's short name, or when its address can be bound by a datagram
// socket here.  Address answers are cached for the life of the process.
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "net_local_node.h"
#include "socket.h"
#include "tw_hash.h"
#include "utl_string.h"

namespace {

// The cache lock is made by the library's static initialiser, before any
// thread of the application can ask.
struct LocalNodeState {
  HostMutex lock;
  TwHashTable table;
  bool tableMade = false;
  char lastLocal[132] = "";
  LocalNodeState() { HostMutexInit(&lock); }
};

LocalNodeState &state() {
  static LocalNodeState s;
  return s;
}
const bool kMadeAtLoad = (state(), true);

// The part of a name before its first ".".
void shortName(const char *name, char *out, size_t size) {
  UtlStrlcpy(out, name, size);
  char *dot = std::strchr(out, '.');
  if (dot != nullptr) *dot = '\0';
}

// 1 when a datagram socket binds to the address here, 0 when it does not.
int bindTest(struct sockaddr_storage *addr, socklen_t length, int family) {
  HostError err{};
  if (family == AF_INET6) {
    reinterpret_cast<sockaddr_in6 *>(addr)->sin6_port = 0;
  } else {
    reinterpret_cast<sockaddr_in *>(addr)->sin_port = 0;
  }
  SocketType sock = SocketCreate(SOCK_DGRAM, family, &err);
  struct sockaddr_in v4 {};
  if (sock < 0 && family == AF_INET6 && err.errCode == 10047 /* family not supported */) {
    if (!SocketAddrToIpv4Addr(reinterpret_cast<sockaddr_in6 *>(addr), length, &v4)) return 0;
    sock = SocketCreate(SOCK_DGRAM, AF_INET, &err);
    if (sock < 0) return 0;
    int ok = SocketBind_(sock, reinterpret_cast<sockaddr *>(&v4), sizeof v4, &err);
    SocketClose(sock, nullptr);
    return ok ? 1 : 0;
  }
  if (sock < 0) return 0;
  int ok = SocketBind_(sock, reinterpret_cast<sockaddr *>(addr), length, &err);
  SocketClose(sock, nullptr);
  return ok ? 1 : 0;
}

// The answer for an address, cached.  -1 when the host does not resolve
// (nothing is cached then).
int addressIsLocal(const char *host) {
  LocalNodeState &s = state();
  struct sockaddr_storage addr {};
  socklen_t length = 0;
  int family = 0;
  HostError err{};
  if (!SocketLookupSockaddr(host, &addr, &length, &family, &err)) return -1;
  uint64_t key[2] = {0, 0};
  if (family == AF_INET6) {
    std::memcpy(key, &reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_addr, 16);
  } else {
    uint8_t mapped[16];
    SocketMakeMappedV4(mapped, &reinterpret_cast<sockaddr_in *>(&addr)->sin_addr);
    std::memcpy(key, mapped, 16);
  }
  if (!s.tableMade) {
    TwInitHashTable(&s.table, 2);
    s.tableMade = true;
  }
  int isNew = 0;
  TwHashEntry *entry = TwCreateHashEntry(&s.table, key, &isNew);
  if (!isNew) return static_cast<int>(entry->clientData);
  int local = bindTest(&addr, length, family);
  entry->clientData = static_cast<uint64_t>(local);
  return local;
}

// A name too long for the memory is not remembered: a cut copy would name
// another host.
void remember(const char *host) {
  LocalNodeState &s = state();
  if (std::strlen(host) < sizeof s.lastLocal) UtlStrlcpy(s.lastLocal, host, sizeof s.lastLocal);
}

}  // namespace

HostMutex *NetLocalNodeLock() {
  return &state().lock;
}

int TnetIsLocalNode(const char *host) {
  LocalNodeState &s = state();
  if (host == nullptr || host[0] == '\0' || std::strcmp(host, ".") == 0) return 1;
  if (s.lastLocal[0] != '\0' && std::strcmp(host, s.lastLocal) == 0) return 1;

  char mine[SOCKET_HOST_COPY_SIZE] = "";
  char given[SOCKET_HOST_COPY_SIZE];
  if (gethostname(mine, sizeof mine - 1) == 0) shortName(mine, mine, sizeof mine);
  shortName(host, given, sizeof given);
  if (mine[0] != '\0' && std::strcmp(mine, given) == 0) {
    // "db1.site-b" is not this machine "db1.site-a" because the short names
    // agree: a name with a domain part is decided by its address when it has
    // one, and only a name that does not resolve keeps the short-name answer.
    int byAddress = std::strchr(host, '.') != nullptr ? addressIsLocal(host) : -1;
    if (byAddress == 0) return 0;
    remember(host);
    return 1;
  }

  int local = addressIsLocal(host);
  if (local <= 0) return 0;
  if (!std::isdigit(static_cast<unsigned char>(host[0]))) remember(host);
  return 1;
}

int NetIsLocalNode(const char *host) {
  if (host != nullptr && SocketIsLoopbackName(host)) return 1;
  HostMutexGuard guard(&state().lock);
  return TnetIsLocalNode(host);
}
