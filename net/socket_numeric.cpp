// Whether a host text is a numeric IPv4 or IPv6 address rather than a name.
#include <arpa/inet.h>

#include <cstring>

#include "socket.h"

bool SocketIsNumericAddress(const char *host) {
  if (host == nullptr || host[0] == '\0') return false;
  unsigned char buf[sizeof(struct in6_addr)];
  if (inet_pton(AF_INET, host, buf) == 1) return true;
  // A scoped IPv6 address ("fe80::1%eth0") is numeric too.
  char copy[64];
  const size_t n = strcspn(host, "%");
  if (n >= sizeof copy) return false;
  memcpy(copy, host, n);
  copy[n] = '\0';
  return inet_pton(AF_INET6, copy, buf) == 1;
}
