// Leaving IPv6 for IPv4: "::1" falls back to 127.0.0.1 when every IPv6 try
// fails, and a timed-out IPv6 try is retried on the address's IPv4 form,
// after which the whole process connects over IPv4.  The switch lasts for
// the process, so the cases that make it run in child processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher_peer.h"
#include "net_launcher.h"

namespace {

peer::LauncherConfig lineOnly(const char *address, uint16_t port, const char *replyLine) {
  peer::LauncherConfig c;
  c.bindAddress = address;
  c.port = port;
  c.replyLine = replyLine;
  c.tls.mode = peer::TlsMode::kNone;
  c.closeAfterReplyLine = true;
  return c;
}

// A listener on [::1]:port (IPv6 only) that takes no further connection:
// its accept queue is full, so new SYNs are dropped and connects hang.
class HangingV6Listener {
 public:
  explicit HangingV6Listener(uint16_t port) {
    fd_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(port);
    ok_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(fd_, 0) == 0;
    for (int i = 0; ok_ && i < 2; ++i) {
      int c = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a);
      pollfd p{c, POLLOUT, 0};
      poll(&p, 1, i == 0 ? 2000 : 50);
      fillers_.push_back(c);
    }
  }
  ~HangingV6Listener() {
    for (int c : fillers_) close(c);
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::vector<int> fillers_;
};

int expectStatus(uint16_t port, int wantOk, int wantStatus, const char *what) {
  SocketType sock = -1;
  int status = -1, sslKind = -1;
  HostError err{};
  const std::string portText = std::to_string(port);
  int ok = NetSConnect(portText.c_str(), "::1", NET_CK_STARTTLS_ANON, NET_SVC_NEXIL, 2000, 0, &sock,
                       &status, &err, &sslKind);
  if (sock >= 0) close(sock);
  if (ok == wantOk && status == wantStatus) return 0;
  fprintf(stderr, "%s: ok %d status %d (%s)\n", what, ok, status, HostErrorText(&err));
  return 1;
}

TEST(NetSConnectFallback, ALoopbackThatRefusesOnIpv6IsTriedOnIpv4) {
  peer::Launcher v4(lineOnly("127.0.0.1", 0, "Anon=Ready\n"));
  EXPECT_EQ(expectStatus(v4.port(), 1, NET_STATUS_READY, "refused on ::1"), 0);
}

TEST(NetSConnectFallback, LocalhostIsOnlyTriedOnIpv4) {
  peer::Launcher v4(lineOnly("127.0.0.1", 0, "Anon=Ready\n"));
  peer::Launcher v6(lineOnly("::1", v4.port(), "Anon=Full\n"));
  SocketType sock = -1;
  int status = -1, sslKind = -1;
  HostError err{};
  const std::string port = std::to_string(v4.port());
  ASSERT_EQ(NetSConnect(port.c_str(), "localhost", NET_CK_STARTTLS_ANON, NET_SVC_NEXIL, 2000, 0,
                        &sock, &status, &err, &sslKind),
            1)
      << HostErrorText(&err);
  close(sock);
  EXPECT_EQ(status, NET_STATUS_READY);
  EXPECT_EQ(v6.records().size(), 0u);
}

// The trace level is read when the library loads: the child is a fresh
// run of this program with TW_DEBUG_SOCKETS set, its trace on standard error.
TEST(NetSConnectFallbackDeathTest, TheFallbackIsTraced) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("TW_DEBUG_SOCKETS", "1", 1);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        peer::Launcher v4(lineOnly("127.0.0.1", 0, "Anon=Ready\n"));
        const int failures = expectStatus(v4.port(), 1, NET_STATUS_READY, "traced");
        fflush(stdout);
        _exit(failures);
      },
      testing::ExitedWithCode(0), "connect to ::1 port [0-9]+ failed, retrying on 127.0.0.1");
  unsetenv("TW_DEBUG_SOCKETS");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(NetSConnectFallbackDeathTest, ATimedOutIpv6TrySwitchesTheProcessToIpv4) {
  EXPECT_EXIT(
      {
        // The IPv4 launcher answers Ready; the IPv6 one, when reached, Full.
        peer::Launcher v4(lineOnly("127.0.0.1", 0, "Anon=Ready\n"));
        HangingV6Listener hanging(v4.port());
        if (!hanging.ok()) _exit(77);
        int failures = expectStatus(v4.port(), 1, NET_STATUS_READY, "hanging ::1");
        peer::Launcher second(lineOnly("127.0.0.1", 0, "Anon=Ready\n"));
        peer::Launcher secondV6(lineOnly("::1", second.port(), "Anon=Full\n"));
        failures += expectStatus(second.port(), 1, NET_STATUS_READY, "after the switch");
        _exit(failures);
      },
      testing::ExitedWithCode(0), "");
}

TEST(NetSConnectFallbackDeathTest, WithoutTheSwitchIpv6IsTriedFirst) {
  EXPECT_EXIT(
      {
        peer::Launcher v4(lineOnly("127.0.0.1", 0, "Anon=Ready\n"));
        peer::Launcher v6(lineOnly("::1", v4.port(), "Anon=Full\n"));
        _exit(expectStatus(v4.port(), 1, NET_STATUS_FULL, "fresh process"));
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
