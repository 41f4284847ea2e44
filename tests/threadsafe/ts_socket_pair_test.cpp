// The loopback socket pair and the socket calls of the event waits.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "common/peer_wait.h"
#include "support/ts_peer_rig.h"
#include "ts_socket_pair.h"

namespace ts_socket_pair_test {

using ts_test::OpenDescriptors;

void closeBoth(SocketType pair[2]) {
  close(pair[0]);
  close(pair[1]);
}

// Writes one byte to `to` and reads it from `from` (blocking briefly).
bool carries(SocketType to, SocketType from, uint8_t byte) {
  if (write(to, &byte, 1) != 1) return false;
  uint8_t got = 0;
  HostError err;
  HostErrorClear(&err);
  if (SocketWaitForRead(from, peer_wait::kMs, &err) != 1) return false;
  return read(from, &got, 1) == 1 && got == byte;
}

TEST(TsSocketPairTest, TwoPairsAreConnectedAndIndependent) {
  const int before = OpenDescriptors();
  SocketType a[2], b[2];
  HostError err;
  HostErrorClear(&err);
  ASSERT_EQ(NetSocketPair(a, &err), 1) << HostErrorText(&err);
  ASSERT_EQ(NetSocketPair(b, &err), 1) << HostErrorText(&err);
  EXPECT_EQ(OpenDescriptors(), before + 4);  // the listening sockets are gone

  // out[1] is written, out[0] read; nothing crosses to the other pair.
  EXPECT_TRUE(carries(a[1], a[0], 'x'));
  EXPECT_EQ(SocketTryReadByte(b[0], &err, 0), -1);
  EXPECT_TRUE(carries(b[1], b[0], 'y'));
  EXPECT_EQ(SocketTryReadByte(a[0], &err, 0), -1);
  EXPECT_TRUE(carries(a[0], a[1], 'z'));  // and back

  closeBoth(a);
  closeBoth(b);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(TsSocketPairTest, SelectTwoReportsWhichSocketIsReadable) {
  SocketType p[2], q[2];
  HostError err;
  HostErrorClear(&err);
  ASSERT_EQ(NetSocketPair(p, &err), 1);
  ASSERT_EQ(NetSocketPair(q, &err), 1);
  int first = -1, second = -1;
  EXPECT_EQ(SocketSelectTwo(p[0], q[0], 0, &err, &first, &second), 2);  // nothing yet: time-out
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);

  const uint8_t byte = 18;
  ASSERT_EQ(write(p[1], &byte, 1), 1);
  EXPECT_EQ(SocketSelectTwo(p[0], q[0], peer_wait::kMs, &err, &first, &second), 1);
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(SocketTryPeekByte(p[0], &err), 18);  // peeked, still there
  EXPECT_EQ(SocketTryReadByte(p[0], &err, 0), 18);
  EXPECT_EQ(SocketTryReadByte(p[0], &err, 0), -1);  // none left: at once

  // A closed writing end makes the reading end readable (end of stream).
  close(q[1]);
  EXPECT_EQ(SocketSelectTwo(p[0], q[0], peer_wait::kMs, &err, &first, &second), 1);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 5);
  EXPECT_EQ(SocketTryReadByte(q[0], &err, 0), -1);

  EXPECT_EQ(SocketSelectTwo(-1, q[0], 0, &err, &first, &second), 1);  // no socket: failure
  EXPECT_NE(err.errCode, 0);
  closeBoth(p);
  close(q[0]);
}

TEST(TsSocketPairTest, ReadsOnANonBlockingSocketNeverWait) {
  SocketType p[2];
  HostError err;
  HostErrorClear(&err);
  ASSERT_EQ(NetSocketPair(p, &err), 1);
  EXPECT_EQ(SocketMakeNonBlocking(p[0], &err), 1);
  EXPECT_EQ(SocketMakeNonBlocking(-1, &err), 0);
  EXPECT_EQ(SocketTryReadByte(p[0], &err, 0), -1);
  EXPECT_EQ(SocketTryPeekByte(p[0], &err), -1);
  closeBoth(p);
}

// The location of a bound IPv4 socket fits the 16 bytes that the pair asks
// for; less room, or a size of 2^32, is refused.
TEST(TsSocketPairTest, TheLocationOfAnIpv4SocketFitsSixteenBytes) {
  SocketAddrRecord loopback;
  SocketLoopbackAddr(&loopback);
  const uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
  EXPECT_EQ(memcmp(loopback.bytes, mapped, 16), 0);
  HostError err;
  HostErrorClear(&err);
  SocketType sock = NetS_BoundSocket(0, &loopback, &err);
  ASSERT_GE(sock, 0) << HostErrorText(&err);

  sockaddr_in where{};
  int family = 0;
  int64_t size = 16;
  ASSERT_EQ(SocketGetLocation_(sock, &family, &where, &size, &err), 1);
  EXPECT_EQ(family, AF_INET);
  EXPECT_EQ(size, 16);
  EXPECT_EQ(where.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_NE(where.sin_port, 0);

  size = 15;
  EXPECT_EQ(SocketGetLocation_(sock, &family, &where, &size, &err), 0);
  EXPECT_EQ(err.errCode, 10022);
  EXPECT_EQ(size, 0);
  size = int64_t{1} << 32;
  HostErrorClear(&err);
  EXPECT_EQ(SocketGetLocation_(sock, &family, &where, &size, &err), 0);
  EXPECT_NE(strstr(HostErrorText(&err), "SocketGetLocation_: bufSize input exceeds 32bits"),
            nullptr);
  close(sock);
}

SocketType gStranger = -1;

// Connects a stranger to the pair's listening socket before the pair's own
// connection: it must not become half of the pair.
void connectStranger(const sockaddr_in *listening) {
  gStranger = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(gStranger, reinterpret_cast<const sockaddr *>(listening), sizeof *listening),
            0);
}

TEST(TsSocketPairTest, AConnectionFromAnyoneElseIsNotAccepted) {
  const int before = OpenDescriptors();
  TsSetSocketPairHookForTest(connectStranger);
  SocketType p[2];
  HostError err;
  HostErrorClear(&err);
  const int made = NetSocketPair(p, &err);
  TsSetSocketPairHookForTest(nullptr);
  ASSERT_EQ(made, 1) << HostErrorText(&err);
  ASSERT_GE(gStranger, 0);
  // The pair is connected to itself ...
  EXPECT_TRUE(carries(p[1], p[0], 'm'));
  // ... and the stranger was accepted only to be closed.
  uint8_t byte;
  HostErrorClear(&err);
  ASSERT_EQ(SocketWaitForRead(gStranger, peer_wait::kMs, &err), 1);
  EXPECT_LE(read(gStranger, &byte, 1), 0);
  close(gStranger);
  closeBoth(p);
  EXPECT_EQ(OpenDescriptors(), before);
}

// With room for only k more descriptors every step that needs one more
// fails, and the pair leaves nothing open behind.
TEST(TsSocketPairTest, AFailedPairLeavesNoDescriptorOpen) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The next free descriptors, lowest first.
  int next[3];
  for (int &d : next) d = dup(0);
  for (int d : next) close(d);
  ASSERT_LT(next[0], next[1]);
  ASSERT_LT(next[1], next[2]);

  struct Case {
    const char *name;
    int room;  // descriptors that may still be made
  };
  const Case cases[] = {
      {"no room for the listening socket", 0},
      {"no room for the connecting socket", 1},
      {"no room for the accepted socket", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int before = OpenDescriptors();
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(next[c.room]);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    SocketType p[2] = {7777, 7777};
    HostError err;
    HostErrorClear(&err);
    const int made = NetSocketPair(p, &err);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(p[0], -1);
    EXPECT_EQ(p[1], -1);
    EXPECT_NE(err.errCode, 0);
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

TEST(TsSocketPairTest, AFailedBindClosesItsSocket) {
  const int before = OpenDescriptors();
  SocketAddrRecord loopback;
  SocketLoopbackAddr(&loopback);
  HostError err;
  HostErrorClear(&err);
  SocketType taken = NetS_BoundSocket(0, &loopback, &err);
  ASSERT_GE(taken, 0);
  sockaddr_in where{};
  socklen_t length = sizeof where;
  ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr *>(&where), &length), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  EXPECT_EQ(NetS_BoundSocket(ntohs(where.sin_port), &loopback, &err), -1);
  EXPECT_EQ(err.errCode, 10048);  // address in use
  close(taken);
  EXPECT_EQ(OpenDescriptors(), before);
}

// In a process started with a standard descriptor closed, neither end of
// the pair takes that number (a write to the standard stream would land in
// the event wait's socket and pass for an event), also when the closed
// number is freed again by the listening socket.  Run in a child, which
// closes the number.
TEST(TsSocketPairTest, NeitherEndTakesAClosedStandardNumber) {
  for (int closed = 0; closed <= 2; ++closed) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(closed);
      SocketType p[2];
      HostError err;
      HostErrorClear(&err);
      if (NetSocketPair(p, &err) != 1) _exit(2);
      _exit(p[0] > 2 && p[1] > 2 && fcntl(closed, F_GETFD) == -1 ? 0 : 1);
    }
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "closed " << closed << ": " << raw;
  }
}

TEST(TsSocketTextTest, LoopbackTexts) {
  struct Case {
    const char *text;
    int loopback;
  };
  const Case cases[] = {
      {"127.0.0.5", 1}, {"127.0.0.1", 1}, {"::1", 1},     {"::ffff:127.0.0.1", 1},
      {"128.0.0.1", 0}, {"localhost", 0}, {nullptr, 0},   {"::2", 0},
      {"10.0.0.1", 0},  {"", 0},          {"127.0.0", 0}, {"::ffff:10.0.0.1", 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SocketIsLoopbackText(c.text), c.loopback) << (c.text ? c.text : "NULL");
  }
}

TEST(TsSocketTextTest, CaseBlindComparison) {
  struct Case {
    const char *a;
    const char *b;
    int answer;
  };
  const Case cases[] = {
      {"abc", "ABCD", -1}, {"abc", "ABC", 0}, {"ABCD", "abc", 1},
      {"abd", "ABC", 1},   {"", "", 0},       {"a", "B", -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(HostMemCmpi(c.a, c.b, strlen(c.a), strlen(c.b)), c.answer) << c.a << " " << c.b;
  }
  EXPECT_EQ(SocketNtohs(htons(0x1234)), 0x1234);
}

}  // namespace ts_socket_pair_test
