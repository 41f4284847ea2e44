// Parsers and printers of address texts, and address twins.
#include "socket_addr_text.h"

#include <cstdio>
#include <cstring>

#include "utl_string.h"

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The twelve leading bytes of an IPv4-mapped IPv6 address (::ffff:a.b.c.d). The IPv4 address
// follows in the last four bytes, in network order.
const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool isMapped(const uint8_t addr[16]) {
  return memcmp(addr, kMappedPrefix, 12) == 0;
}

// Where an IPv6 text ends: see SocketParseIpv6Text.
struct Ipv6Scan {
  const char *limit;  // null: no length limit
  // When non-negative, only this byte ends the text, besides NUL or the limit. When negative, the
  // text ends at the first byte that is not a hex digit, ':' or '.'.
  int stop;

  // Example with stop '\\': in "::1 x" the space is not an end, so the parse of that text fails.
  // With stop -1 the text ends at the space.
  bool atEnd(const char *p) const {
    if ((limit && p >= limit) || *p == '\0') return true;
    if (stop >= 0) return static_cast<unsigned char>(*p) == stop;
    return hexValue(*p) < 0 && *p != ':' && *p != '.';
  }
};

}  // namespace

// Reads four decimal parts joined by dots, each with at least one digit and a value of at most
// 255. Leading zeros are allowed, so "01" reads as 1. What follows the fourth part is not checked:
// *end points there and the caller decides. out is written only on success.
int SocketParseIpv4Text(const char *text, const char *limit, uint8_t out[4], const char **end) {
  const char *p = text;
  uint8_t bytes[4];
  for (int part = 0; part < 4; part++) {
    if (part > 0) {
      if ((limit && p >= limit) || *p != '.') return 0;
      p++;
    }
    unsigned value = 0;
    const char *start = p;
    while ((!limit || p < limit) && isDigit(*p)) {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      // Checking inside the loop refuses "256" at its third digit and keeps a long run of digits
      // from overflowing value.
      if (value > 255) return 0;
      p++;
    }
    if (p == start) return 0;
    bytes[part] = static_cast<uint8_t>(value);
  }
  memcpy(out, bytes, 4);
  if (end) *end = p;
  return 1;
}

// Parses groups of up to four hex digits joined by ':', with at most one "::" and an optional
// trailing dotted IPv4 part. A length of -1 means no limit. *end is set even on failure, to where
// the scan stopped.
int SocketParseIpv6Text(const char *text, ptrdiff_t length, uint8_t out[16], int stop,
                        const char **end) {
  Ipv6Scan scan{length >= 0 ? text + length : nullptr, stop};
  const char *p = text;
  uint16_t groups[8] = {};
  int count = 0;
  int gap = -1;  // group index where "::" stands
  bool ok = false;

  // A leading "::" is handled here because the group loop expects a group before every ':'. "::"
  // alone is the all-zero address.
  if (!scan.atEnd(p) && *p == ':') {
    if (scan.atEnd(p + 1) || p[1] != ':') goto done;  // single leading ':'
    gap = 0;
    p += 2;
    if (scan.atEnd(p)) {
      ok = true;
      goto done;
    }
  }
  for (;;) {
    if (scan.atEnd(p)) goto done;  // a group must follow every ':'
    const char *q = p;
    unsigned value = 0;
    int digits = 0;
    // Up to five digits are read so that a group such as "12345" is refused by the digits > 4
    // check below rather than split in two.
    while (!scan.atEnd(q) && hexValue(*q) >= 0 && digits < 5) {
      value = value * 16 + static_cast<unsigned>(hexValue(*q));
      q++;
      digits++;
    }
    if (digits == 0) goto done;
    if (!scan.atEnd(q) && *q == '.') {
      // The embedded IPv4 address takes the last two groups and ends the text.
      uint8_t v4[4];
      const char *after;
      // With count > 6 there is no room for two more groups. The IPv4 part is parsed again from
      // the start of the group, so a "1" first read as hex is read again as decimal.
      if (count > 6 || !SocketParseIpv4Text(p, scan.limit, v4, &after)) goto done;
      groups[count++] = static_cast<uint16_t>(v4[0] << 8 | v4[1]);
      groups[count++] = static_cast<uint16_t>(v4[2] << 8 | v4[3]);
      p = after;
      if (!scan.atEnd(p)) goto done;
      break;
    }
    if (digits > 4 || count == 8) goto done;
    groups[count++] = static_cast<uint16_t>(value);
    p = q;
    if (scan.atEnd(p)) break;
    if (*p != ':') goto done;
    p++;
    if (!scan.atEnd(p) && *p == ':') {
      if (gap >= 0) goto done;  // a second "::"
      // gap is the index of the first group after "::". For "1::2", group 1 is stored (count 1),
      // so gap is 1; then 2 is stored as group index 1.
      gap = count;
      p++;
      if (scan.atEnd(p)) break;
    }
  }
  // Without "::" all eight groups are given; "::" stands for at least one.
  ok = gap < 0 ? count == 8 : count <= 7;

done:
  if (end) *end = p;
  if (!ok) return 0;
  uint8_t bytes[16] = {};
  // zeros is how many groups "::" stands for, and at i == gap the output index jumps over them.
  // For "1::2", zeros is 6: group 0 goes to bytes 0-1, and group 1 jumps from index 1 to 7 and
  // goes to bytes 14-15.
  int zeros = 8 - count;
  for (int i = 0, g = 0; i < count; i++, g++) {
    if (i == gap) g += zeros;
    bytes[2 * g] = static_cast<uint8_t>(groups[i] >> 8);
    bytes[2 * g + 1] = static_cast<uint8_t>(groups[i]);
  }
  memcpy(out, bytes, 16);
  return 1;
}

int SocketTextToAddr(int family, const char *text, void *out) {
  if (family == AF_INET) {
    uint8_t bytes[4];
    const char *end;
    if (!SocketParseIpv4Text(text, nullptr, bytes, &end)) return 0;
    if (*end != '\0' && *end != '\\' && *end != ':') return 0;
    memcpy(out, bytes, 4);
    return 1;
  }
  if (family == AF_INET6) {
    uint8_t bytes[16];
    if (SocketParseIpv6Text(text, -1, bytes, '\\', nullptr) <= 0) return 0;
    memcpy(out, bytes, 16);
    return 1;
  }
  return 0;
}

// groups are in network byte order. The first longest run of two or more zero groups is printed as
// "::", and a lone zero group is printed as "0". For example, 2001:db8:0:0:1:0:0:1 gives
// "2001:db8::1:0:0:1".
char *SocketAddressToString(const uint16_t groups[8], char *text, size_t size) {
  uint16_t g[8];
  for (int i = 0; i < 8; i++) g[i] = ntohs(groups[i]);
  int bestStart = -1, bestLen = 0;
  for (int i = 0; i < 8;) {
    if (g[i] != 0) {
      i++;
      continue;
    }
    int j = i;
    while (j < 8 && g[j] == 0) j++;
    if (j - i >= 2 && j - i > bestLen) {
      bestStart = i;
      bestLen = j - i;
    }
    i = j;
  }
  char buf[48];
  size_t n = 0;
  for (int i = 0; i < 8; i++) {
    // The colon left by the previous group plus this one make "::". At index 0 there is no
    // previous group, so two are written. Jumping to the run's last index makes a run that reaches
    // group 7 end the text, as in "1::".
    if (i == bestStart) {
      buf[n++] = ':';
      if (i == 0) buf[n++] = ':';
      i += bestLen - 1;
      continue;
    }
    n += static_cast<size_t>(snprintf(buf + n, sizeof buf - n, "%x", g[i]));
    if (i < 7) buf[n++] = ':';
  }
  buf[n] = '\0';
  // With size 0 nothing is written. A buffer that is too small gets an empty string. Both cases
  // answer nullptr.
  if (size == 0) return nullptr;
  if (n + 1 > size) {
    text[0] = '\0';
    return nullptr;
  }
  memcpy(text, buf, n + 1);
  return text;
}

int SocketIpv4ToText(const struct in_addr *addr, char *text, size_t size) {
  const uint8_t *b = reinterpret_cast<const uint8_t *>(&addr->s_addr);
  char buf[16];
  int n = snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  if (size == 0) return 0;
  if (static_cast<size_t>(n) + 1 > size) {
    text[0] = '\0';
    return 0;
  }
  memcpy(text, buf, static_cast<size_t>(n) + 1);
  return 1;
}

int SocketIpv6AddrToText(const uint8_t addr[16], char *text, size_t size) {
  if (isMapped(addr)) {
    struct in_addr v4;
    memcpy(&v4.s_addr, addr + 12, 4);
    return SocketIpv4ToText(&v4, text, size);
  }
  uint16_t groups[8];
  memcpy(groups, addr, 16);
  return SocketAddressToString(groups, text, size) != nullptr;
}

// Answers the port in host byte order, whether or not the text fit. For a family other than
// AF_INET6 or AF_INET it writes no text and answers 0.
int SocketAddrToText(const struct sockaddr *addr, char *text, size_t size) {
  if (addr->sa_family == AF_INET6) {
    const auto *a6 = reinterpret_cast<const struct sockaddr_in6 *>(addr);
    SocketIpv6AddrToText(a6->sin6_addr.s6_addr, text, size);
    return ntohs(a6->sin6_port);
  }
  if (addr->sa_family == AF_INET) {
    const auto *a4 = reinterpret_cast<const struct sockaddr_in *>(addr);
    SocketIpv4ToText(&a4->sin_addr, text, size);
    return ntohs(a4->sin_port);
  }
  return 0;
}

void SocketMakeMappedV4(uint8_t out[16], const struct in_addr *addr) {
  memcpy(out, kMappedPrefix, 12);
  memcpy(out + 12, &addr->s_addr, 4);
}

// Answers the IPv4 address as its network-order bytes stored in a uint32, which is never negative,
// or -1. The mapped form gives its last four bytes, :: gives 0, and ::1 gives 127.0.0.1.
int64_t SocketIpv6ToIpv4(const uint8_t addr[16]) {
  static const uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const uint8_t kZero[16] = {};
  uint32_t v4;
  if (isMapped(addr)) {
    memcpy(&v4, addr + 12, 4);
  } else if (memcmp(addr, kZero, 16) == 0) {
    v4 = 0;
  } else if (memcmp(addr, kLoopback, 16) == 0) {
    v4 = htonl(INADDR_LOOPBACK);
  } else {
    return -1;
  }
  return static_cast<int64_t>(v4);
}

int SocketAddrToIpv4Addr(const struct sockaddr_in6 *addr, socklen_t length,
                         struct sockaddr_in *out) {
  // The length must equal sizeof(sockaddr_in6) exactly. out is written only on success, and the
  // port is kept in network order.
  if (addr->sin6_family != AF_INET6 || length != sizeof(struct sockaddr_in6)) return 0;
  int64_t v4 = SocketIpv6ToIpv4(addr->sin6_addr.s6_addr);
  if (v4 < 0) return 0;
  memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = addr->sin6_port;
  out->sin_addr.s_addr = static_cast<uint32_t>(v4);
  return 1;
}

bool SocketIsMappedLoopback(const uint8_t addr[16]) {
  // Only the first IPv4 byte is checked, so any ::ffff:127.x.y.z counts.
  return isMapped(addr) && addr[12] == 127;
}

bool SocketIsLoopbackName(const char *text) {
  return text && (strcmp(text, "::1") == 0 || strcmp(text, "127.0.0.1") == 0 ||
                  strcmp(text, "localhost") == 0);
}

const char *SocketIpv6LoopbackText() {
  return "::1";
}

// Leading spaces and tabs are skipped; then at least one digit must follow, and nothing after the
// digits. "0" is accepted. *port is stored before the trailing check, so "80x" stores 80 and
// answers 0.
int SocketParsePort(const char *text, uint16_t *port) {
  const char *p = text;
  while (*p == ' ' || *p == '\t') p++;
  if (!isDigit(*p)) return 0;
  unsigned long value = 0;
  while (isDigit(*p)) {
    value = value * 10 + static_cast<unsigned long>(*p - '0');
    if (value > 65535) return 0;
    p++;
  }
  *port = static_cast<uint16_t>(value);
  return *p == '\0';
}

// The twin of an IPv4 address is its mapped IPv6 form with the same port. The twin of an IPv6
// address is what SocketAddrToIpv4Addr gives (for mapped, :: or ::1). out is zeroed first, and
// *outLen is set only on success.
int SocketTwinAddr(const struct sockaddr *addr, socklen_t length, struct sockaddr_storage *out,
                   socklen_t *outLen) {
  memset(out, 0, sizeof *out);
  if (addr->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    const auto *a4 = reinterpret_cast<const struct sockaddr_in *>(addr);
    auto *a6 = reinterpret_cast<struct sockaddr_in6 *>(out);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = a4->sin_port;
    SocketMakeMappedV4(a6->sin6_addr.s6_addr, &a4->sin_addr);
    *outLen = sizeof(struct sockaddr_in6);
    return 1;
  }
  if (addr->sa_family == AF_INET6 &&
      SocketAddrToIpv4Addr(reinterpret_cast<const struct sockaddr_in6 *>(addr), length,
                           reinterpret_cast<struct sockaddr_in *>(out))) {
    *outLen = sizeof(struct sockaddr_in);
    return 1;
  }
  return 0;
}
