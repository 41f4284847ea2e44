// Text forms of IPv4 and IPv6 addresses and ports, and the twin of an address
// (an IPv4 address and its IPv4-mapped IPv6 form).  Pure functions: no system
// call, no allocation; fed to the fuzzers as they stand.
#ifndef TW_NET_SOCKET_ADDR_TEXT_H
#define TW_NET_SOCKET_ADDR_TEXT_H

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

// Size of a text that holds any IPv6 address with an embedded IPv4 part.
constexpr size_t SOCKET_ADDR_TEXT_SIZE = 64;

// Family AF_INET: four decimal parts below 256 separated by '.', ending at the
// end of the text, at '\' or at ':' (so "10.0.0.1:80" is accepted).  Family
// AF_INET6: SocketParseIpv6Text with stop character '\'.  out receives
// 4 or 16 bytes in network order.  Answers 1 or 0 (0 for other families).
int SocketTextToAddr(int family, const char *text, void *out);

// Four decimal parts below 256, each of one or more digits, separated by '.'.
// Reads at most up to limit (null: up to the NUL).  Stores the bytes in network
// order and sets *end to the first character after the fourth part.  Answers
// 1 or 0; the caller decides what may follow.
int SocketParseIpv4Text(const char *text, const char *limit, uint8_t out[4], const char **end);

// The text forms of RFC 4291 section 2.2: up to eight groups of 1-4 hex digits,
// at most one "::" for one or more zero groups, a dotted IPv4 address as the
// last 32 bits.  The text ends at its end, after length characters (length -1:
// no limit), or at the stop character.  With stop -1 any character other than
// a hex digit, ':' or '.' also ends it; with a stop character such a character
// fails the parse.  *end (when given) is set to where parsing stopped.
int SocketParseIpv6Text(const char *text, ptrdiff_t length, uint8_t out[16], int stop,
                        const char **end);

// Eight groups in network order -> lower-case hex groups without leading
// zeros, the longest run (the first of equal runs) of two or more zero groups
// written "::".  Answers text, or null with an empty text when it does not fit.
char *SocketAddressToString(const uint16_t groups[8], char *text, size_t size);

// An IPv4-mapped address as "a.b.c.d", any other by SocketAddressToString.
int SocketIpv6AddrToText(const uint8_t addr[16], char *text, size_t size);

// Dotted text of an address in network order; 0 and an empty text when it
// does not fit.
int SocketIpv4ToText(const struct in_addr *addr, char *text, size_t size);

// Text of an AF_INET6 or AF_INET socket address; answers its port in host
// order (0 and no text for other families).
int SocketAddrToText(const struct sockaddr *addr, char *text, size_t size);

void SocketMakeMappedV4(uint8_t out[16], const struct in_addr *addr);

// The IPv4 address (network order, in the low 32 bits) that an IPv6 address
// holds: the embedded one of an IPv4-mapped address, 0.0.0.0 for "::",
// 127.0.0.1 for "::1"; -1 when it holds none.
int64_t SocketIpv6ToIpv4(const uint8_t addr[16]);

// The AF_INET twin of an AF_INET6 socket address of length 28 (same port, zero
// padding).  Answers 1, or 0 when there is no twin.
int SocketAddrToIpv4Addr(const struct sockaddr_in6 *addr, socklen_t length,
                         struct sockaddr_in *out);

// IPv4-mapped with a first IPv4 byte of 127.
bool SocketIsMappedLoopback(const uint8_t addr[16]);

// True for exactly "::1", "127.0.0.1" and "localhost".
bool SocketIsLoopbackName(const char *text);
const char *SocketIpv6LoopbackText();

// Skips blanks, needs a digit, refuses values above 65535; stores the value and
// answers 1 only when nothing follows the digits.
int SocketParsePort(const char *text, uint16_t *port);

// The twin of a socket address (see above): AF_INET -> IPv4-mapped AF_INET6
// (length 28), AF_INET6 of length 28 -> AF_INET (length 16).  Answers 1 and
// fills out/outLen, or 0 when the address has none.
int SocketTwinAddr(const struct sockaddr *addr, socklen_t length, struct sockaddr_storage *out,
                   socklen_t *outLen);

#endif
