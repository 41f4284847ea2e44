// NetServiceEntry: one service of a listing, its kind names, and the host
// text shown for it.
#include <netdb.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net_service.h"
#include "socket.h"
#include "utl_memory.h"
#include "utl_string.h"

// The pointer is nulled after freeing, so a second call frees nothing.
void NetFreeString(char **text) {
  std::free(*text);
  *text = nullptr;
}

// Exactly length bytes are copied and then terminated, so value need not end in a NUL.
void NetSetString(char **text, const char *value, size_t length) {
  NetFreeString(text);
  char *copy = static_cast<char *>(UtlMalloc(length + 1, "NetSetString"));
  std::memcpy(copy, value, length);
  copy[length] = '\0';
  *text = copy;
}

// Every string is freed and left null, so freeing twice is harmless.
void NetServiceEntry::freeStrings() {
  NetFreeString(&name);
  for (char *&s : strings) NetFreeString(&s);
}

// Strings are freed first, so the entry's pointers must be valid or null before any reset.
void NetServiceEntry::reset() {
  freeStrings();
  statusWord = 256;
  processId = -1;
  secondWord = -1;
  kind = 0;
  id = 0;
  hostId = NET_NO_HOST_ID;
  portNet = 0;
  peerAddress[0] = '\0';
  text1[0] = '\0';
  text2[0] = '\0';
  text3[0] = '\0';
  node[0] = '\0';
}

// The port is stored in network byte order; port() turns it back.
void NetServiceEntry::setPort(uint16_t hostOrder) {
  portNet = htons(hostOrder);
}

uint16_t NetServiceEntry::port() const {
  return ntohs(portNet);
}

const char *NetServiceKindName(int kind) {
  static const char *const kNames[] = {"?",         "Holt",     "Nexil",        "Cache",
                                       "Vell",      "QXVM",     "Service-Holt", "Service-Nexil",
                                       "Broker",    "Oskatine", "Brevallo",     "Drumwick",
                                       "Ferrandel", "Vantorl"};
  // Only kinds 1 to 13 have names; 0, negative and larger kinds all give "?".
  return kind >= 1 && kind <= 13 ? kNames[kind] : "?";
}

namespace {

// Where a dotted IPv4 address (1-3 digits, ".", three times, then 1-3
// digits) ends the text, or npos.
size_t trailingIpv4(const std::string &text) {
  size_t pos = text.size();
  for (int part = 0; part < 4; ++part) {
    size_t digits = 0;
    // At most three digits are taken per part; the first part reached is never checked for what
    // comes before it.
    while (pos > 0 && std::isdigit(static_cast<unsigned char>(text[pos - 1])) && digits < 3) {
      --pos;
      ++digits;
    }
    if (digits == 0) return std::string::npos;
    if (part < 3) {
      if (pos == 0 || text[pos - 1] != '.') return std::string::npos;
      --pos;
    }
  }
  return pos;
}

}  // namespace

// out always starts as a copy of name, and only kind 3 (named "Cache" above) may be rewritten.
void NetServiceHostText(const char *name, int kind, char *out, size_t size) {
  if (size == 0) return;
  UtlStrlcpy(out, name, size);
  if (kind != 3) return;
  std::string text(name);
  std::string prefix, address;
  size_t at = text.find('@');
  // The text splits at its first "@" into a prefix and an address.
  if (at != std::string::npos) {
    prefix = text.substr(0, at);
    address = text.substr(at + 1);
  } else {
    size_t start = trailingIpv4(text);
    if (start == std::string::npos) return;
    prefix = text.substr(0, start);
    address = text.substr(start);
  }
  struct addrinfo *list = nullptr;
  HostError err{};
  // An empty or unresolvable address leaves the plain copy of name in out.
  if (address.empty() || !SocketGetHostAddress(0, address.c_str(), nullptr, &list, &err, 0)) return;
  char host[NI_MAXHOST] = "";
  // Only the first resolved address is turned back into a host name.
  int named = SocketAddrToHostname(list->ai_addr, list->ai_addrlen, host, sizeof host, &err);
  freeaddrinfo(list);
  std::string shown = prefix + "@";
  if (named && address != host) shown += host;
  UtlStrlcpy(out, shown.c_str(), size);
}
