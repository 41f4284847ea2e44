// Name and address lookup: two passes (IPv4, then IPv6 with IPv4-mapped
// results), numeric hosts recognised before the lookup, and fully
// qualified names.
#include <arpa/inet.h>
#include <netdb.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "host_errno_map.h"
#include "host_ident.h"
#include "host_time.h"
#include "socket.h"
#include "socket_internal.h"
#include "socket_trace.h"
#include "utl_string.h"

namespace {

constexpr int kTryAgain = 11002;
constexpr int kHostNotFound = 11001;
constexpr int kTypeNotFound = 10109;
constexpr int kAfNoSupport = 10047;
// Each getaddrinfo or getnameinfo call is tried at most this many times, and only while it answers
// kTryAgain.
constexpr int kMaxAttempts = 5;

void sleepOneMs() {
  HostMilliSleep(1);
}

// One pass of SocketGetAddrInfo.  Answers 0 or the system's error number.
int lookupPass(int family, int flags, const char *host, const char *service,
               struct addrinfo **result) {
  struct addrinfo hints = {};
  hints.ai_family = family;
  hints.ai_flags = flags;
  // Only stream sockets are asked for, with TCP named only when a service is given.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = service != nullptr ? IPPROTO_TCP : 0;
  const int trace = SocketTraceLevel();
  if (trace > 0) {
    char ts[64];
    NetIsoTimeStamp(ts, sizeof ts);
    NetTracePrintf("%s [tid 0x%" PRIx64 "]: %s getaddrinfo(%s, %s, flags 0x%x ...) ", ts,
                   NetThreadId(), family == AF_INET ? "AF_INET4" : "AF_INET6",
                   host != nullptr ? host : "NULL", service != nullptr ? service : "NULL", flags);
  }
  int code = 0;
  for (int attempt = 1; attempt <= kMaxAttempts; attempt++) {
    *result = nullptr;
    int rc = getaddrinfo(host, service, &hints, result);
    code = rc == 0 ? 0 : SocketEaiCode(rc);
    if (code != kTryAgain) break;
    // The first two attempts follow each other at once; from the second on, a try-again failure
    // waits 1 ms.
    if (attempt >= 2) sleepOneMs();
  }
  // On failure any partial list is freed, so the caller sees a list only with 0.
  if (code != 0 && *result != nullptr) {
    freeaddrinfo(*result);
    *result = nullptr;
  }
  if (trace > 0) {
    if (code == 0) {
      NetTracePrintf(" -- OK\n");
    } else {
      NetTracePrintf(" -- fail, status %d \n", code);
    }
    NetTraceFlush();
  }
  return code;
}

}  // namespace

// A non-zero answer from HostResolverErrFromEai wins; only for 0 are the cases below used. An
// unknown code becomes kHostNotFound, and EAI_SYSTEM takes the socket error from errno.
int SocketEaiCode(int eai) {
  int code = HostResolverErrFromEai(eai);
  if (code != 0) return code;
  switch (eai) {
    case EAI_SERVICE:
      return kTypeNotFound;
    case EAI_FAMILY:
      return kAfNoSupport;
    case EAI_SOCKTYPE:
      return 10044;
    case EAI_BADFLAGS:
      return 10022;
    case EAI_MEMORY:
      return 8;  // WSA_NOT_ENOUGH_MEMORY
    case EAI_SYSTEM:
      return SocketLastError();
    default:
      return kHostNotFound;
  }
}

void SocketEaiError(HostError *err, const char *callName, int code) {
  if (err == nullptr) return;
  err->eaiError = code;
  snprintf(err->message, sizeof err->message, "%s failed, EAI error %d ", callName, code);
  // Marks the message as already formatted, unlike SocketRecord, which clears the flag.
  err->formatted = 1;
}

// Copies host into hostCopy, which must hold SOCKET_HOST_COPY_SIZE bytes and is left empty for a
// null host. Returns hintFlags with AI_NUMERICHOST added for numeric text. AI_NUMERICSERV is added
// only with a numeric host and a service that SocketParsePort accepts, such as "80".
int socketPrepareLookup(const char *host, const char *service, int hintFlags, char *hostCopy) {
  int flags = hintFlags;
  hostCopy[0] = '\0';
  if (host != nullptr) UtlStrlcpy(hostCopy, host, SOCKET_HOST_COPY_SIZE);
  if (!(hintFlags & AI_NUMERICHOST) && host != nullptr) {
    uint8_t addr[16];
    // The IPv6 test comes first. Dotted IPv4 text fails it, since it yields two groups and no
    // "::", and is caught by the IPv4 test below.
    if (SocketTextToAddr(AF_INET6, hostCopy, addr)) {
      flags |= AI_NUMERICHOST;
      // An IPv4-mapped address is looked up as its IPv4 address.  The dotted
      // text is written anew so that the hex form (::ffff:a01:203) works too.
      if (strncmp(hostCopy, "::ffff:", 7) == 0 && SocketIpv6ToIpv4(addr) >= 0 && addr[10] == 0xff) {
        struct in_addr v4;
        memcpy(&v4.s_addr, addr + 12, 4);
        SocketIpv4ToText(&v4, hostCopy, SOCKET_HOST_COPY_SIZE);
      }
    } else if (SocketTextToAddr(AF_INET, hostCopy, addr)) {
      flags |= AI_NUMERICHOST;
    }
  }
  uint16_t port;
  if ((flags & AI_NUMERICHOST) && service != nullptr && SocketParsePort(service, &port)) {
    flags |= AI_NUMERICSERV;
  }
  return flags;
}

// Runs an IPv4 pass, then an IPv6 pass with AI_V4MAPPED; when startWithIpv6 is non-zero only the
// IPv6 pass runs. Returns 1 with *result from the first pass that succeeds, or 0.
int SocketGetAddrInfo(int hintFlags, const char *host, const char *service,
                      struct addrinfo **result, HostError *err, int startWithIpv6) {
  char hostCopy[SOCKET_HOST_COPY_SIZE];
  const int flags = socketPrepareLookup(host, service, hintFlags, hostCopy);
  const char *h = host != nullptr ? hostCopy : nullptr;
  *result = nullptr;
  for (int pass = startWithIpv6 ? 2 : 1; pass <= 2; pass++) {
    int code;
    if (pass == 1) {
      const char *h4 = (h != nullptr && strcmp(h, "::1") == 0) ? "127.0.0.1" : h;
      code = lookupPass(AF_INET, flags, h4, service, result);
    } else {
      code = lookupPass(AF_INET6, flags | AI_V4MAPPED, h, service, result);
    }
    if (code == 0) return 1;
    if (err != nullptr) {
      if (code == kTypeNotFound) {
        err->eaiError = code;
        UtlStrlcpy(err->message, "service not found", sizeof err->message);
        err->formatted = 1;
      } else {
        SocketEaiError(err, "getaddrinfo", code);
      }
    }
    // Only host-not-found and family-unsupported move on to the IPv6 pass, with err cleared. Any
    // other IPv4 failure ends the lookup at once.
    if (pass == 1 && (code == kHostNotFound || code == kAfNoSupport)) {
      if (err != nullptr) HostErrorClear(err);
      continue;
    }
    return 0;
  }
  return 0;
}

// On failure it works out what to blame. With no host, the service is blamed. With both a host and
// a service, the host alone is looked up again, and if that succeeds the service is blamed.
// Otherwise the host is blamed. So a failure can cost up to two more lookup runs.
int SocketGetHostAddress(int hintFlags, const char *host, const char *service,
                         struct addrinfo **result, HostError *err, int startWithIpv6) {
  HostError inner;
  HostErrorClear(&inner);
  if (SocketGetAddrInfo(hintFlags, host, service, result, &inner, startWithIpv6)) return 1;
  const char *context = "host not found";
  if (host == nullptr && service != nullptr) {
    context = "service not found";
  } else if (host != nullptr && service != nullptr) {
    struct addrinfo *alone = nullptr;
    HostError scratch;
    HostErrorClear(&scratch);
    if (SocketGetAddrInfo(hintFlags, host, nullptr, &alone, &scratch, startWithIpv6)) {
      freeaddrinfo(alone);
      context = "service not found";
    }
  }
  if (err == nullptr) return 0;
  // A failure that already names its context ("service not found") is
  // answered as it stands.
  HostErrorFormat(&inner);
  // The kTypeNotFound text from SocketGetAddrInfo already reads "service not found", so it is
  // copied without a second context.
  if (strstr(inner.message, context) != nullptr) {
    HostErrorCopy(err, &inner);
  } else {
    HostErrorWrap(err, context, &inner);
  }
  return 0;
}

int SocketLookupSockaddr(const char *host, struct sockaddr_storage *addr, socklen_t *length,
                         int *family, HostError *err) {
  struct addrinfo *list = nullptr;
  if (!SocketGetHostAddress(0, host, nullptr, &list, err, 0)) return 0;
  const struct addrinfo *first = list;
  int ok = 0;
  // Only the first entry of the list is used.
  if (first->ai_family != AF_INET && first->ai_family != AF_INET6) {
    if (err != nullptr) {
      HostErrorSetText(err, "SocketGetHostAddress result neither AF_INET6 nor AF_INET");
    }
  } else {
    socklen_t n = first->ai_addrlen;
    // The copy is capped at sizeof(sockaddr_in6), and addr is zeroed first, so the bytes past the
    // copied length are zero.
    if (n > sizeof(struct sockaddr_in6)) n = sizeof(struct sockaddr_in6);
    memset(addr, 0, sizeof *addr);
    memcpy(addr, first->ai_addr, n);
    *length = n;
    *family = first->ai_family;
    ok = 1;
  }
  freeaddrinfo(list);
  return ok;
}

int SocketLookupPort(const char *host, const char *service, uint16_t *port, HostError *err) {
  // An empty host counts as none, so only the service is looked up.
  if (host != nullptr && *host == '\0') host = nullptr;
  struct addrinfo *list = nullptr;
  if (!SocketGetHostAddress(0, host, service, &list, err, 0)) return 0;
  int ok = 0;
  // The port is kept in network byte order, as it stands in the socket address.
  if (list->ai_family == AF_INET) {
    *port = reinterpret_cast<const struct sockaddr_in *>(list->ai_addr)->sin_port;
    ok = 1;
  } else if (list->ai_family == AF_INET6) {
    *port = reinterpret_cast<const struct sockaddr_in6 *>(list->ai_addr)->sin6_port;
    ok = 1;
  }
  freeaddrinfo(list);
  return ok;
}

bool SocketIsFqdn(const char *name) {
  if (name == nullptr || *name == '\0') return false;
  unsigned char buf[16];
  if (inet_pton(AF_INET, name, buf) == 1 || inet_pton(AF_INET6, name, buf) == 1) return false;
  return strchr(name, '.') != nullptr;
}

void SocketGetLocalHostName(char *buf, size_t size) {
  if (size == 0) return;
  // Falls back to "localhost" when the call fails or gives an empty name.
  if (!HostGetHostName(buf, size) || buf[0] == '\0') UtlStrlcpy(buf, "localhost", size);
}

int SocketGetFqdnForHost(const char *host, char *text, size_t size, HostError *err) {
  char local[1024];
  if (host == nullptr || *host == '\0') {
    SocketGetLocalHostName(local, sizeof local);
    host = local;
  }
  // A name that already has a dot is answered without a lookup.
  if (SocketIsFqdn(host)) {
    UtlStrlcpy(text, host, size);
    return 1;
  }
  const int trace = SocketTraceLevel();
  struct addrinfo *list = nullptr;
  int ok = 0;
  // The canonical name must itself pass SocketIsFqdn. A bare canonical name fails the call, and
  // its text is appended to err.
  if (SocketGetHostAddress(AI_CANONNAME, host, nullptr, &list, err, 0)) {
    const char *canon = list->ai_canonname;
    if (canon == nullptr || *canon == '\0') {
      if (trace > 0) NetTracePrintf("SocketGetHostAddress returned invalid or NULL DN\n");
    } else if (SocketIsFqdn(canon)) {
      UtlStrlcpy(text, canon, size);
      if (trace > 0) NetTracePrintf("SocketGetHostAddress returned FQDN %s\n", canon);
      ok = 1;
    } else {
      if (err != nullptr) {
        HostErrorAppendText(err, "result not a Fqdn: ");
        HostErrorAppendText(err, canon);
      }
      if (trace > 0) NetTracePrintf("getaddrinfo returned non-canonical result %s\n", canon);
    }
    freeaddrinfo(list);
  } else if (trace > 0) {
    NetTracePrintf("SocketGetHostAddress failure: %s\n", err != nullptr ? HostErrorText(err) : "");
  }
  if (trace > 0) NetTraceFlush();
  return ok;
}

int SocketAddrToHostname(const struct sockaddr *addr, uint64_t addrLen, char *host,
                         uint64_t hostSize, HostError *err) {
  // Sizes past 32 bits are refused rather than cut by the casts to socklen_t below.
  if (addrLen > UINT32_MAX) {
    if (err != nullptr) HostErrorSetText(err, "SocketAddrToHostname: addrLen input exceeds 32bits");
    return 0;
  }
  if (hostSize > UINT32_MAX) {
    if (err != nullptr) {
      HostErrorSetText(err, "SocketAddrToHostname: hostSize input exceeds 32bits");
    }
    return 0;
  }
  int code = 0;
  for (int attempt = 1; attempt <= kMaxAttempts; attempt++) {
    // Asks for the host name only, with no service and no flags, using the same try-again retries
    // as lookupPass.
    int rc = getnameinfo(addr, static_cast<socklen_t>(addrLen), host,
                         static_cast<socklen_t>(hostSize), nullptr, 0, 0);
    if (rc == 0) return 1;
    code = SocketEaiCode(rc);
    if (code != kTryAgain) break;
    if (attempt >= 2) sleepOneMs();
  }
  SocketEaiError(err, "getnameinfo", code);
  return 0;
}
