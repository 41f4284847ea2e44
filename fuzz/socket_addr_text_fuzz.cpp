// The address-text parsers.  Plain address texts are checked against
// inet_pton; every other accepted text must survive a round trip through our
// own printer (inet_pton refuses forms that the parsers accept on purpose,
// such as "10.0.0.1:80" or decimal parts with leading zeros).
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "socket_addr_text.h"

namespace {

// Only digits, hex digits, ':' and '.', and no decimal part with a leading
// zero: the texts on which inet_pton and the parsers must agree.
bool isPlain(const std::string &s, bool v6) {
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    bool ok = (c >= '0' && c <= '9') || c == '.' ||
              (v6 && (isxdigit(static_cast<unsigned char>(c)) || c == ':'));
    if (!ok) return false;
  }
  // A leading zero in a dotted part: a '0' followed by a digit at the start
  // of a part that belongs to a dotted address.
  if (s.find('.') != std::string::npos) {
    for (size_t i = 0; i + 1 < s.size(); i++) {
      bool partStart = i == 0 || s[i - 1] == '.' || s[i - 1] == ':';
      if (partStart && s[i] == '0' && s[i + 1] >= '0' && s[i + 1] <= '9') return false;
    }
  }
  return true;
}

void checkIpv4(const std::string &s) {
  uint8_t ours[4];
  int ok = SocketTextToAddr(AF_INET, s.c_str(), ours);
  if (isPlain(s, false)) {
    uint8_t theirs[4];
    int want = inet_pton(AF_INET, s.c_str(), theirs) == 1;
    if (ok != want) abort();
    if (ok && memcmp(ours, theirs, 4) != 0) abort();
  }
  if (ok) {
    struct in_addr a;
    memcpy(&a.s_addr, ours, 4);
    char text[16];
    if (!SocketIpv4ToText(&a, text, sizeof text)) abort();
    uint8_t back[4];
    if (!SocketTextToAddr(AF_INET, text, back) || memcmp(back, ours, 4) != 0) abort();
  }
}

void checkIpv6(const std::string &s) {
  uint8_t ours[16];
  int ok = SocketTextToAddr(AF_INET6, s.c_str(), ours);
  if (isPlain(s, true)) {
    uint8_t theirs[16];
    int want = inet_pton(AF_INET6, s.c_str(), theirs) == 1;
    if (ok != want) abort();
    if (ok && memcmp(ours, theirs, 16) != 0) abort();
  }
  if (ok) {
    uint16_t groups[8];
    memcpy(groups, ours, 16);
    char text[SOCKET_ADDR_TEXT_SIZE];
    if (!SocketAddressToString(groups, text, sizeof text)) abort();
    uint8_t back[16];
    if (!SocketTextToAddr(AF_INET6, text, back) || memcmp(back, ours, 16) != 0) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks a length limit and stop character for the raw parser.
  const uint8_t mode = data[0];
  std::string s(reinterpret_cast<const char *>(data + 1), size - 1);
  std::string text(s.c_str());  // up to the first NUL, as callers pass texts
  checkIpv4(text);
  checkIpv6(text);

  uint8_t addr[16];
  const char *end = nullptr;
  ptrdiff_t length = (mode & 0x80) ? static_cast<ptrdiff_t>(mode & 0x3F) : -1;
  if (length > static_cast<ptrdiff_t>(text.size())) length = static_cast<ptrdiff_t>(text.size());
  int stop = (mode & 0x40) ? ']' : -1;
  if (SocketParseIpv6Text(text.c_str(), length, addr, stop, &end)) {
    if (end < text.c_str() || end > text.c_str() + text.size()) abort();
  }
  uint16_t port;
  SocketParsePort(text.c_str(), &port);
  return 0;
}
