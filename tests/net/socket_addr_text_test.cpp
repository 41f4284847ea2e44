// Address texts: the IPv4 and IPv6 parsers, the printers and address twins.
#include "socket_addr_text.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string v6Text(const uint8_t addr[16]) {
  char text[SOCKET_ADDR_TEXT_SIZE];
  if (!SocketIpv6AddrToText(addr, text, sizeof text)) return "<none>";
  return text;
}

TEST(SocketTextToAddr, Ipv4Table) {
  struct Case {
    const char *text;
    bool ok;
    const char *bytes;  // dotted, when ok
  } cases[] = {
      {"10.0.0.1", true, "10.0.0.1"},
      {"10.0.0.1:80", true, "10.0.0.1"},  // the colon ends the address
      {"10.0.0.1\\x", true, "10.0.0.1"},  // so does a backslash
      {"255.255.255.255", true, "255.255.255.255"},
      {"010.001.0.0000001", true, "10.1.0.1"},  // leading zeros are decimal
      {"10.0.0.256", false, nullptr},
      {"10.0.0", false, nullptr},
      {"0x0a.0.0.1", false, nullptr},
      {"10.0.0.1.5", false, nullptr},
      {"10.0.0.1a", false, nullptr},
      {"10.0.0.1 ", false, nullptr},
      {"10..0.1", false, nullptr},
      {"", false, nullptr},
      {"99999999999999999999.0.0.1", false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Zeroed so every row starts from a known value; only rows that should succeed compare it.
    struct in_addr got = {};
    // The parser answers the integers 1 or 0, not a bool, so the table's flag is mapped to those
    // values.
    ASSERT_EQ(SocketTextToAddr(AF_INET, c.text, &got), c.ok ? 1 : 0);
    if (c.ok) {
      struct in_addr want;
      ASSERT_EQ(inet_pton(AF_INET, c.bytes, &want), 1);
      EXPECT_EQ(got.s_addr, want.s_addr);
    }
  }
  // A valid dotted text must still be refused when the family is neither AF_INET nor AF_INET6; the
  // buffer is sized for the larger of the two families.
  uint8_t out[16];
  EXPECT_EQ(SocketTextToAddr(AF_UNIX, "1.2.3.4", out), 0);
}

// Each text is parsed with SocketTextToAddr and printed back with v6Text, so the parser and the
// printer are checked together. A null canonical means the parse must fail. For example,
// "1:2:3:4:5:6:7::" lets "::" cover the eighth group, and it prints as "1:2:3:4:5:6:7:0" because a
// single zero group is never compressed.
TEST(SocketParseIpv6Text, AcceptsTheRfcFormsAndRefusesTheRest) {
  struct Case {
    const char *text;
    const char *canonical;  // null: refused
  } cases[] = {
      {"::", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"2001:db8::1", "2001:db8::1"},
      {"2001:DB8:0:0:8:800:200C:417A", "2001:db8::8:800:200c:417a"},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},  // "::" for exactly one group
      {"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
      {"0000:0000::0001", "::1"},
      {"::ffff:10.1.2.3", "10.1.2.3"},  // IPv4-mapped prints dotted
      {"::10.1.2.3", "::a01:203"},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
      {"1::2:3:4:5:1.2.3.4", "1:0:2:3:4:5:102:304"},
      {":1::2", nullptr},    // single leading ':'
      {"1:2", nullptr},      // too few groups without "::"
      {"1::2::3", nullptr},  // two "::"
      {"1:::2", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},  // nine groups
      {"1:2:3:4:5:6:7:8::", nullptr},  // "::" standing for no group
      {"12345::1", nullptr},           // five digits
      {"1:", nullptr},
      {"1::2:3:4:5:6:1.2.3.4", nullptr},  // no room for the last 32 bits
      {"1:2:3:4:5:6:7:1.2.3.4", nullptr},
      {"::1.2.3.256", nullptr},
      {"::1.2.3", nullptr},
      {"::1.2.3.4:5", nullptr},
      {"::g", nullptr},  // with stop '\': a foreign character fails
      {"", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    uint8_t addr[16];
    int ok = SocketTextToAddr(AF_INET6, c.text, addr);
    // ASSERT ends the row when the outcome differs, so a refused text never reaches the print of
    // an unset addr.
    ASSERT_EQ(ok, c.canonical ? 1 : 0);
    if (c.canonical) {
      EXPECT_EQ(v6Text(addr), c.canonical);
    }
  }
}

// The lower-level parser takes a length (-1 reads up to the first character it cannot use) and a
// stop character (-1 for none). Its last argument receives the position where parsing ended.
TEST(SocketParseIpv6Text, LengthStopCharacterAndEndPointer) {
  uint8_t addr[16];
  const char *end = nullptr;
  // The length ends the text in the middle of a longer one.
  const char *text = "::1:2:3";
  // A length of 3 limits the parse to "::1", and end points at the ':' where the longer string
  // would go on.
  ASSERT_EQ(SocketParseIpv6Text(text, 3, addr, -1, &end), 1);
  EXPECT_EQ(v6Text(addr), "::1");
  EXPECT_EQ(end, text + 3);
  // Stop -1: any other character ends it; the end pointer shows where.
  const char *zoned = "fe80::1%eth0";
  // With no length and no stop character, parsing halts at the '%' of the zone suffix and keeps
  // the address before it.
  ASSERT_EQ(SocketParseIpv6Text(zoned, -1, addr, -1, &end), 1);
  EXPECT_EQ(v6Text(addr), "fe80::1");
  EXPECT_EQ(*end, '%');
  // With a stop character the same text fails, and the stop character ends it.
  EXPECT_EQ(SocketParseIpv6Text(zoned, -1, addr, '\\', nullptr), 0);
  // A stop of ']' fits a bracketed address followed by a port; end stays on the bracket so the
  // caller can read past it.
  ASSERT_EQ(SocketParseIpv6Text("::2]:80", -1, addr, ']', &end), 1);
  EXPECT_EQ(v6Text(addr), "::2");
  EXPECT_EQ(*end, ']');
}

// Groups are written in host order and converted with htons, so the printer gets network-order
// bytes as in in6_addr. Row {1,0,0,2,0,0,0,3} has zero runs of length 2 (at index 1) and 3 (at
// index 4); the longer one becomes "::", giving "1:0:0:2::3". In the first row both runs have
// length 2, and the earlier one is compressed.
TEST(SocketAddressToString, CompressesTheFirstLongestRunOfTwoOrMoreZeroGroups) {
  struct Case {
    uint16_t groups[8];
    const char *text;
  } cases[] = {
      {{0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}, "2001:db8::1:0:0:1"},
      {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
      {{1, 0, 2, 0, 3, 0, 4, 0}, "1:0:2:0:3:0:4:0"},  // single zeros stay
      {{1, 0, 0, 2, 0, 0, 0, 3}, "1:0:0:2::3"},       // the longer run wins
      {{0xfe80, 0, 0, 0, 0, 0, 0, 0}, "fe80::"},
      {{0xABCD, 0x00ef, 0x0a, 0xffff, 1, 2, 3, 4}, "abcd:ef:a:ffff:1:2:3:4"},
  };
  for (const Case &c : cases) {
    uint16_t net[8];
    for (int i = 0; i < 8; i++) net[i] = htons(c.groups[i]);
    char text[SOCKET_ADDR_TEXT_SIZE];
    ASSERT_NE(SocketAddressToString(net, text, sizeof text), nullptr) << c.text;
    EXPECT_STREQ(text, c.text);
    // Our parser reads back what the printer wrote.
    uint8_t back[16];
    ASSERT_EQ(SocketTextToAddr(AF_INET6, text, back), 1) << text;
    EXPECT_EQ(memcmp(back, net, 16), 0) << text;
  }
  // A text that does not fit answers null and an empty text.
  uint16_t net[8] = {htons(0x2001), htons(0xdb8), 0, 0, htons(1), 0, 0, htons(1)};
  // "2001:db8::1:0:0:1" is 17 characters long, so 17 bytes leave no room for the terminator and
  // the print must fail. Filling the buffer with 'x' proves it is then set to empty rather than
  // left untouched; 18 bytes fit exactly.
  char small[17];
  memset(small, 'x', sizeof small);
  EXPECT_EQ(SocketAddressToString(net, small, 17), nullptr);
  EXPECT_STREQ(small, "");
  char exact[18];
  EXPECT_NE(SocketAddressToString(net, exact, 18), nullptr);
}

TEST(SocketIpv4ToText, FitsOrAnswersEmpty) {
  struct in_addr a;
  inet_pton(AF_INET, "192.168.100.200", &a);
  char text[16];
  EXPECT_EQ(SocketIpv4ToText(&a, text, sizeof text), 1);
  EXPECT_STREQ(text, "192.168.100.200");
  EXPECT_EQ(SocketIpv4ToText(&a, text, 15), 0);
  EXPECT_STREQ(text, "");
}

TEST(SocketTwin, Ipv4AndIpv6Forms) {
  struct Case {
    const char *v6;
    int64_t v4;  // -1: none
  } cases[] = {
      {"::ffff:10.1.2.3", 0x0a010203}, {"::", 0},           {"::1", 0x7f000001}, {"::2", -1},
      {"::ffff:0:1.2.3.4", -1},        {"2001:db8::1", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.v6);
    uint8_t addr[16];
    ASSERT_EQ(SocketTextToAddr(AF_INET6, c.v6, addr), 1);
    int64_t got = SocketIpv6ToIpv4(addr);
    // A negative answer means no twin. Otherwise the low 32 bits are in network order, and ntohl
    // yields the host-order value in the table, e.g. 0x7f000001 for "::1".
    EXPECT_EQ(got < 0 ? -1 : static_cast<int64_t>(ntohl(static_cast<uint32_t>(got))), c.v4);

    struct sockaddr_in6 sa6 = {};
    sa6.sin6_family = AF_INET6;
    sa6.sin6_port = htons(4242);
    memcpy(sa6.sin6_addr.s6_addr, addr, 16);
    struct sockaddr_in sa4;
    EXPECT_EQ(SocketAddrToIpv4Addr(&sa6, sizeof sa6, &sa4), c.v4 >= 0 ? 1 : 0);
    // A short IPv6 address has no twin.
    EXPECT_EQ(SocketAddrToIpv4Addr(&sa6, 24, &sa4), 0);
    if (c.v4 >= 0) {
      // Repeated under ASSERT because the EXPECT above does not stop the test, and sa4 is read
      // only after a confirmed success.
      ASSERT_EQ(SocketAddrToIpv4Addr(&sa6, sizeof sa6, &sa4), 1);
      EXPECT_EQ(sa4.sin_port, htons(4242));
      EXPECT_EQ(ntohl(sa4.sin_addr.s_addr), static_cast<uint32_t>(c.v4));
    }
  }
  // The twin of an IPv4 address is its IPv4-mapped form, length 28.
  struct sockaddr_in sa4 = {};
  sa4.sin_family = AF_INET;
  sa4.sin_port = htons(99);
  inet_pton(AF_INET, "10.9.8.7", &sa4.sin_addr);
  struct sockaddr_storage twin;
  socklen_t twinLen;
  // The reverse direction: an IPv4 sockaddr becomes an IPv4-mapped sockaddr_in6 written into
  // storage, with its length returned through twinLen.
  ASSERT_EQ(SocketTwinAddr(reinterpret_cast<sockaddr *>(&sa4), sizeof sa4, &twin, &twinLen), 1);
  EXPECT_EQ(twinLen, sizeof(sockaddr_in6));
  char text[SOCKET_ADDR_TEXT_SIZE];
  // SocketAddrToText returns the port (99 here) and prints the mapped address in dotted form.
  EXPECT_EQ(SocketAddrToText(reinterpret_cast<sockaddr *>(&twin), text, sizeof text), 99);
  EXPECT_STREQ(text, "10.9.8.7");
  const auto *t6 = reinterpret_cast<sockaddr_in6 *>(&twin);
  EXPECT_EQ(t6->sin6_flowinfo, 0u);
  EXPECT_EQ(t6->sin6_scope_id, 0u);
  EXPECT_FALSE(SocketIsMappedLoopback(t6->sin6_addr.s6_addr));
  uint8_t lo[16];
  SocketTextToAddr(AF_INET6, "::ffff:127.5.5.5", lo);
  EXPECT_TRUE(SocketIsMappedLoopback(lo));
}

// Loopback names match exactly: a trailing space, a change of case or a null pointer is refused.
TEST(SocketNames, LoopbackNamesAndPorts) {
  EXPECT_TRUE(SocketIsLoopbackName("::1"));
  EXPECT_TRUE(SocketIsLoopbackName("127.0.0.1"));
  EXPECT_TRUE(SocketIsLoopbackName("localhost"));
  EXPECT_FALSE(SocketIsLoopbackName("::1 "));
  EXPECT_FALSE(SocketIsLoopbackName("LOCALHOST"));
  EXPECT_FALSE(SocketIsLoopbackName(nullptr));
  EXPECT_STREQ(SocketIpv6LoopbackText(), "::1");

  // The port parser accepts leading spaces and tabs but not trailing ones. It refuses signs,
  // values above 65535 and numbers too long for any integer type.
  struct Case {
    const char *text;
    int ok;
    uint16_t port;
  } cases[] = {
      {"80", 1, 80}, {"  65535", 1, 65535},
      {"0", 1, 0},   {"65536", 0, 0},
      {"80x", 0, 0}, {"", 0, 0},
      {"-1", 0, 0},  {"99999999999999999999", 0, 0},
      {"80 ", 0, 0}, {"\t7", 1, 7},
  };
  for (const Case &c : cases) {
    uint16_t port = 0;
    EXPECT_EQ(SocketParsePort(c.text, &port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

}  // namespace
