// Lookups that stay on this host: numeric hosts, localhost, services.
#include <gtest/gtest.h>

#include <string>

#include "socket.h"
#include "support/loopback.h"

namespace {

// socketPrepareLookup copies the host into copy, rewriting an IPv4-mapped IPv6 text (dotted or
// hex-group form) to dotted IPv4. It returns AI_NUMERICHOST for a numeric host and AI_NUMERICSERV
// for a service that is a valid port; "80x" and "65536" are not, and "localhost" earns neither
// flag.
TEST(SocketLookup, PrepareRecognisesNumericHostsAndPorts) {
  struct Case {
    const char *host;
    const char *service;
    int flags;
    const char *looked;
    int want;
  } cases[] = {
      {"::ffff:10.1.2.3", nullptr, 0, "10.1.2.3", AI_NUMERICHOST},
      {"::ffff:a01:203", nullptr, 0, "10.1.2.3", AI_NUMERICHOST},
      {"::1", "4242", 0, "::1", AI_NUMERICHOST | AI_NUMERICSERV},
      {"10.0.0.1", " 80", 0, "10.0.0.1", AI_NUMERICHOST | AI_NUMERICSERV},
      {"10.0.0.1", "80x", 0, "10.0.0.1", AI_NUMERICHOST},
      {"10.0.0.1", "65536", 0, "10.0.0.1", AI_NUMERICHOST},
      {"localhost", "80", 0, "localhost", 0},
      // A caller's AI_NUMERICHOST keeps the host as given.
      {"::ffff:10.1.2.3", "80", AI_NUMERICHOST, "::ffff:10.1.2.3", AI_NUMERICHOST | AI_NUMERICSERV},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host);
    char copy[SOCKET_HOST_COPY_SIZE];
    EXPECT_EQ(socketPrepareLookup(c.host, c.service, c.flags, copy), c.want);
    EXPECT_STREQ(copy, c.looked);
  }
}

// The last argument picks the pass that runs first: with 0, "::1" comes back as AF_INET; with 1,
// as AF_INET6. Each returned list is released with freeaddrinfo.
TEST(SocketLookup, TwoPassesAndFailureTexts) {
  HostError err;
  HostErrorClear(&err);
  struct addrinfo *list = nullptr;
  // ::1 is answered as 127.0.0.1 by the IPv4 pass.
  ASSERT_EQ(SocketGetHostAddress(0, "::1", "4242", &list, &err, 0), 1);
  ASSERT_EQ(list->ai_family, AF_INET);
  char text[SOCKET_ADDR_TEXT_SIZE];
  EXPECT_EQ(SocketAddrToText(list->ai_addr, text, sizeof text), 4242);
  EXPECT_STREQ(text, "127.0.0.1");
  freeaddrinfo(list);
  // Starting with IPv6 gives the IPv6 address.
  ASSERT_EQ(SocketGetHostAddress(0, "::1", "4242", &list, &err, 1), 1);
  EXPECT_EQ(list->ai_family, AF_INET6);
  freeaddrinfo(list);
  // 2001:db8::5 fails the IPv4 pass and is found by the second.
  ASSERT_EQ(SocketGetHostAddress(0, "2001:db8::5", nullptr, &list, &err, 0), 1);
  EXPECT_EQ(list->ai_family, AF_INET6);
  freeaddrinfo(list);

  // A host that resolves with a service that does not: "service not found".
  HostErrorClear(&err);
  // Lookup failures are recorded in eaiError rather than errCode, and a service failure has a
  // short text without the getaddrinfo context.
  EXPECT_EQ(SocketGetHostAddress(0, "127.0.0.1", "no-such-service-tw", &list, &err, 0), 0);
  EXPECT_EQ(err.eaiError, 10109);
  EXPECT_STREQ(HostErrorText(&err), "service not found");
  HostErrorClear(&err);
  EXPECT_EQ(SocketGetHostAddress(0, nullptr, "no-such-service-tw", &list, &err, 0), 0);
  EXPECT_STREQ(HostErrorText(&err), "service not found");

  // A host that is not found (AI_NUMERICHOST keeps the lookup off the network).
  HostErrorClear(&err);
  EXPECT_EQ(SocketGetHostAddress(AI_NUMERICHOST, "not-numeric", nullptr, &list, &err, 0), 0);
  EXPECT_EQ(err.eaiError, 11001);
  EXPECT_STREQ(HostErrorText(&err), "host not found, getaddrinfo failed, EAI error 11001 ");

  struct sockaddr_storage addr;
  socklen_t len = 0;
  int family = 0;
  // SocketLookupSockaddr fills the storage, its length and its family. SocketLookupPort with an
  // empty host returns the port in network order, hence the ntohs.
  ASSERT_EQ(SocketLookupSockaddr("127.0.0.1", &addr, &len, &family, &err), 1);
  EXPECT_EQ(family, AF_INET);
  EXPECT_EQ(len, sizeof(sockaddr_in));
  uint16_t port = 0;
  ASSERT_EQ(SocketLookupPort("", "8080", &port, &err), 1);
  EXPECT_EQ(ntohs(port), 8080);
}

// A dotted name counts as fully qualified, while a bare name, an empty string, IPv4 and IPv6
// literals and null do not.
TEST(SocketLookup, FqdnTests) {
  struct Case {
    const char *name;
    bool fqdn;
  } cases[] = {
      {"host.example.com", true}, {"host", false}, {"", false},
      {"192.168.1.5", false},     {"::1", false},  {"a.b", true},
  };
  for (const Case &c : cases) EXPECT_EQ(SocketIsFqdn(c.name), c.fqdn) << c.name;
  EXPECT_FALSE(SocketIsFqdn(nullptr));
  // A fully qualified name is answered as it is, without a lookup.
  HostError err;
  HostErrorClear(&err);
  char out[256];
  ASSERT_EQ(SocketGetFqdnForHost("db.example.com", out, sizeof out, &err), 1);
  EXPECT_STREQ(out, "db.example.com");
  char local[256];
  // Only a non-empty result is checked, since the machine's name is not known in advance.
  SocketGetLocalHostName(local, sizeof local);
  EXPECT_NE(local[0], '\0');
}

// The peer address comes back as 16 bytes in IPv4-mapped form while family reports AF_INET, so the
// IPv6 printer shows it in dotted form. A peerNameSize of 2^32 is refused with code 10022.
TEST(SocketPeer, LocationTextsAndLocality) {
  TcpPair pair;
  HostError err;
  HostErrorClear(&err);
  uint8_t addr[16];
  uint16_t port = 0;
  int family = 0;
  ASSERT_EQ(SocketGetPeerLocation(pair.client, addr, &port, &family, &err), 1);
  EXPECT_EQ(family, AF_INET);
  char text[SOCKET_ADDR_TEXT_SIZE];
  ASSERT_EQ(SocketIpv6AddrToText(addr, text, sizeof text), 1);
  EXPECT_STREQ(text, "127.0.0.1");  // given in its IPv4-mapped form
  EXPECT_EQ(SocketPeerIsLocal(pair.client), 1);
  int isLocal = -1;
  char name[256];
  ASSERT_EQ(SocketGetPeerInfo(pair.client, name, sizeof name, text, sizeof text, &err, &isLocal, 0),
            1);
  EXPECT_EQ(isLocal, 1);
  EXPECT_STREQ(text, "127.0.0.1");
  EXPECT_EQ(
      SocketGetPeerInfo(pair.client, name, uint64_t{1} << 32, text, sizeof text, &err, nullptr, 0),
      0);
  EXPECT_STREQ(err.message, "SocketGetPeerInfo: peerNameSize input exceeds 32bits");
  EXPECT_EQ(err.errCode, 10022);

  HostErrorClear(&err);
  // For the invalid descriptor -5, SocketPeerIsLocal answers -1 and the location lookup fails with
  // a "getpeername(-5)" message and code 10009.
  EXPECT_EQ(SocketPeerIsLocal(-5), -1);
  EXPECT_EQ(SocketGetPeerLocation(-5, addr, &port, &family, &err), 0);
  EXPECT_STREQ(err.message, "getpeername(-5)");
  EXPECT_EQ(err.errCode, 10009);
}

}  // namespace
