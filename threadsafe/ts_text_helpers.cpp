// Small helpers of the login's checks: the loopback test of an address text,
// a comparison without regard to case, and the byte-order conversion.
#include <arpa/inet.h>

#include <cctype>
#include <cstring>

#include "socket_addr_text.h"
#include "ts_socket_pair.h"

// Answers 1 only for texts that parse as loopback, so null and unparsable texts give 0; any IPv4
// address whose first byte is 127 counts, and IPv6 texts count when they are ::1 or pass
// SocketIsMappedLoopback.
int SocketIsLoopbackText(const char *text) {
  if (text == nullptr) return 0;
  uint8_t v4[4];
  // A text containing a colon goes to the IPv6 parse even if the IPv4 parse accepted it.
  if (SocketTextToAddr(AF_INET, text, v4) && strchr(text, ':') == nullptr) {
    return v4[0] == 127 ? 1 : 0;
  }
  uint8_t v6[16];
  if (!SocketTextToAddr(AF_INET6, text, v6)) return 0;
  static const uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (memcmp(v6, kLoopback, 16) == 0) return 1;
  return SocketIsMappedLoopback(v6) ? 1 : 0;
}

// Compares bytes after toupper and answers only -1, 0 or 1; when the common prefix matches, the
// shorter sorts first, e.g. "ab" against "AbC" gives -1.
int HostMemCmpi(const void *first, const void *second, size_t firstLength, size_t secondLength) {
  const auto *a = static_cast<const unsigned char *>(first);
  const auto *b = static_cast<const unsigned char *>(second);
  const size_t common = firstLength < secondLength ? firstLength : secondLength;
  for (size_t i = 0; i < common; i++) {
    const int x = toupper(a[i]);
    const int y = toupper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (firstLength == secondLength) return 0;
  return firstLength < secondLength ? -1 : 1;
}

uint16_t SocketNtohs(uint16_t value) {
  return ntohs(value);
}
