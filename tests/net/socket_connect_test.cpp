// Creating, connecting (with the twin retry) and binding on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "socket.h"
#include "support/loopback.h"

namespace {

// Owns one descriptor for a test's scope. The destructor uses SocketCloseAndReset, which accepts
// -1, so a failed SocketCreate still destructs quietly.
struct Sock {
  SocketType fd;
  explicit Sock(SocketType s) : fd(s) {}
  ~Sock() { SocketCloseAndReset(&fd); }
};

// Gives each test or case a HostError cleared by HostErrorClear, so no earlier code or message
// leaks into its checks.
HostError freshError() {
  HostError e;
  HostErrorClear(&e);
  return e;
}

// Both families must come back with FD_CLOEXEC set, and the IPv6 socket must have V6ONLY off, so
// it can also serve IPv4-mapped peers.
TEST(SocketCreate, IsCloseOnExecAndIpv6ServesMappedPeers) {
  HostError err = freshError();
  for (int family : {AF_INET, AF_INET6}) {
    Sock s(SocketCreate(SOCK_STREAM, family, &err));
    ASSERT_GE(s.fd, 0) << HostErrorText(&err);
    EXPECT_TRUE(fcntl(s.fd, F_GETFD) & FD_CLOEXEC);
    if (family == AF_INET6) {
      int v6only = -1;
      ASSERT_EQ(SocketGetOption(s.fd, SOCKOPT_V6ONLY, &v6only, &err), 1);
      EXPECT_EQ(v6only, 0);
    }
  }
  // A failure names the call with the system's family and type names.
  EXPECT_EQ(SocketCreate(SOCK_STREAM, 9999, &err), -1);
  EXPECT_EQ(std::string(err.message), "socket(AF_INET, SOCK_STREAM, 0)");
  EXPECT_EQ(err.errCode, 10047);
}

// The IPv6 listener is IPv6-only, so the "ipv6 to ipv6" row cannot succeed over IPv4. Cross-family
// rows must reach the IPv4 listener through the twin retry. Refused rows target UnusedLoopbackPort
// so that nothing answers.
TEST(SocketConnect, OutcomesAndCodes) {
  LoopbackListener v4(AF_INET);
  LoopbackListener v6(AF_INET6, /*v6only=*/true);
  socklen_t len;
  struct Case {
    const char *name;
    int sockFamily;
    int addrFamily;
    uint16_t port;
    int answer;
  } cases[] = {
      {"ipv4 to ipv4", AF_INET, AF_INET, v4.port(), SOCKET_CONNECT_OK},
      {"ipv6 to ipv6", AF_INET6, AF_INET6, v6.port(), SOCKET_CONNECT_OK},
      // The other family's address is retried once with its twin.
      {"ipv6 socket to ipv4 address", AF_INET6, AF_INET, v4.port(), SOCKET_CONNECT_OK},
      {"ipv4 socket to ::1", AF_INET, AF_INET6, v4.port(), SOCKET_CONNECT_OK},
      {"refused", AF_INET, AF_INET, UnusedLoopbackPort(), SOCKET_CONNECT_REFUSED},
      {"refused after twin", AF_INET6, AF_INET, UnusedLoopbackPort(), SOCKET_CONNECT_REFUSED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HostError err = freshError();
    Sock s(SocketCreate(SOCK_STREAM, c.sockFamily, &err));
    // LoopbackAddr builds the family's loopback address with the given port and sets len to match
    // it.
    struct sockaddr_storage a = LoopbackAddr(c.addrFamily, c.port, &len);
    EXPECT_EQ(SocketConnect(s.fd, reinterpret_cast<sockaddr *>(&a), len, &err), c.answer);
    if (c.answer == SOCKET_CONNECT_REFUSED) {
      // The runtime's ECONNREFUSED and its text.
      EXPECT_EQ(err.errCode, 107);
      EXPECT_EQ(std::string(HostErrorText(&err)), " failed with errno=107,Connection refused");
    }
  }
}

// Once V6ONLY is on, both the IPv4 address and its mapped twin fail. The answer is
// SOCKET_CONNECT_FAILED rather than REFUSED, and the message names the descriptor, the dotted
// address and the port.
TEST(SocketConnect, TwinThatFailsTooReportsTheTwin) {
  // An IPv6-only socket refuses the IPv4 address and its mapped twin alike.
  LoopbackListener v4(AF_INET);
  HostError err = freshError();
  Sock s(SocketCreate(SOCK_STREAM, AF_INET6, &err));
  ASSERT_EQ(SetSocketOption(s.fd, SOCKOPT_V6ONLY, 1, 1, &err), 1);
  socklen_t len;
  struct sockaddr_storage a = LoopbackAddr(AF_INET, v4.port(), &len);
  ASSERT_EQ(SocketConnect(s.fd, reinterpret_cast<sockaddr *>(&a), len, &err),
            SOCKET_CONNECT_FAILED);
  std::string want =
      "connect(" + std::to_string(s.fd) + ",127.0.0.1,port=" + std::to_string(v4.port()) + ")";
  EXPECT_EQ(std::string(err.message), want);
  EXPECT_GE(err.errCode, 10000);  // a socket number, never a Linux errno
  EXPECT_NE(std::string(HostErrorText(&err)).find(want + " failed with errno="), std::string::npos);
}

// On loopback the first non-blocking connect may already be complete, so both answers are allowed.
// Writability within 2000 ms plus a pending SOCKOPT_ERROR of 0 then confirm the connection.
TEST(SocketConnect, NonBlockingAnswersInProgressThenCompletes) {
  LoopbackListener v4(AF_INET);
  HostError err = freshError();
  Sock s(SocketCreate(SOCK_STREAM, AF_INET, &err));
  ASSERT_EQ(SocketSetNonBlocking(s.fd, 1, &err), 1);
  socklen_t len;
  struct sockaddr_storage a = LoopbackAddr(AF_INET, v4.port(), &len);
  int rc = SocketConnect(s.fd, reinterpret_cast<sockaddr *>(&a), len, &err);
  ASSERT_TRUE(rc == SOCKET_CONNECT_IN_PROGRESS || rc == SOCKET_CONNECT_OK) << rc;
  EXPECT_EQ(SocketWaitForWrite(s.fd, 2000, &err), 1);
  int pending = -1;
  ASSERT_EQ(SocketGetOption(s.fd, SOCKOPT_ERROR, &pending, &err), 1);
  EXPECT_EQ(pending, 0);
  // Connecting again reports the connection as made.
  EXPECT_EQ(SocketConnect(s.fd, reinterpret_cast<sockaddr *>(&a), len, &err), SOCKET_CONNECT_OK);
}

// Binding port 0 takes a free port, which getsockname reads back into addr. Listening on it makes
// a second bind to the same address fail with code 10048 and a message naming the descriptor,
// address and port.
TEST(SocketBind, BindsAndReportsFailureWithTheAddress) {
  HostError err = freshError();
  Sock a(SocketCreate(SOCK_STREAM, AF_INET, &err));
  socklen_t len;
  struct sockaddr_storage addr = LoopbackAddr(AF_INET, 0, &len);
  ASSERT_EQ(SocketBind_(a.fd, reinterpret_cast<sockaddr *>(&addr), len, &err), 1);
  socklen_t got = sizeof addr;
  getsockname(a.fd, reinterpret_cast<sockaddr *>(&addr), &got);
  ASSERT_EQ(listen(a.fd, 1), 0);
  uint16_t port = ntohs(reinterpret_cast<sockaddr_in *>(&addr)->sin_port);

  Sock b(SocketCreate(SOCK_STREAM, AF_INET, &err));
  EXPECT_EQ(SocketBind_(b.fd, reinterpret_cast<sockaddr *>(&addr), len, &err), 0);
  EXPECT_EQ(err.errCode, 10048);
  EXPECT_EQ(std::string(err.message),
            "bind(" + std::to_string(b.fd) + ",127.0.0.1, port " + std::to_string(port) + ")");

  // An IPv4 socket given ::1 binds to the twin, 127.0.0.1.
  Sock c(SocketCreate(SOCK_STREAM, AF_INET, &err));
  struct sockaddr_storage v6 = LoopbackAddr(AF_INET6, 0, &len);
  EXPECT_EQ(SocketBind_(c.fd, reinterpret_cast<sockaddr *>(&v6), len, &err), 1);
}

// SocketClose(-1) succeeds as a no-op, and SocketCloseAndReset sets the handle to -1 so that
// repeat calls and a null pointer are harmless. copy keeps the old number to show the descriptor
// really closed: fcntl fails and a second close reports "closesocket(...)" with 10009.
TEST(SocketClose, ClosesOnceAndResets) {
  HostError err = freshError();
  SocketType s = SocketCreate(SOCK_STREAM, AF_INET, &err);
  EXPECT_EQ(SocketClose(-1, &err), 1);
  SocketType copy = s;
  EXPECT_EQ(SocketCloseAndReset(&s), 1);
  EXPECT_EQ(s, -1);
  EXPECT_EQ(SocketCloseAndReset(&s), 1);
  EXPECT_EQ(SocketCloseAndReset(nullptr), 1);
  EXPECT_EQ(fcntl(copy, F_GETFD), -1);
  EXPECT_EQ(SocketClose(copy, &err), 0);
  EXPECT_EQ(std::string(err.message), "closesocket(" + std::to_string(copy) + ")");
  EXPECT_EQ(err.errCode, 10009);
}

}  // namespace
