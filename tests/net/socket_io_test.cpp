// Reading, writing, peeking and waiting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "common/peer_wait.h"
#include "socket.h"
#include "socket_trace.h"
#include "support/loopback.h"

namespace {

HostError socketIoFreshError() {
  HostError e;
  HostErrorClear(&e);
  return e;
}

// The failure texts of a closed descriptor, for each call.
TEST(SocketIo, FailuresCarryTheIoFlagAndTheirContextText) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  close(fd);  // fd is no longer open
  char buf[8];
  const std::string ptr = NetFormatPtr(buf).text;
  const std::string bad = " failed with errno=10009,Bad file descriptor";
  struct Case {
    const char *name;
    int64_t (*call)(int fd, char *buf, HostError *err);
    std::string context;
  } cases[] = {
      {"read", [](int f, char *b, HostError *e) { return SocketRead(f, 0, b, 8, e); },
       "recv(" + std::to_string(fd) + "," + ptr + ",8,0) line 2981 "},
      {"read no eintr",
       [](int f, char *b, HostError *e) { return SocketReadNoEintr(f, MSG_PEEK, b, 8, e); },
       "recv(" + std::to_string(fd) + "," + ptr + ",8,2) line 2981 "},
      {"read now", [](int f, char *b, HostError *e) { return SocketReadNow(f, b, 8, e); },
       "recv(" + std::to_string(fd) + "," + ptr + ",8,64) line 2981 "},
      {"write", [](int f, char *b, HostError *e) { return SocketWrite(f, b, 8, e); },
       "send(" + std::to_string(fd) + "," + ptr + ",8,0) line 2684"},
      {"write no eintr",
       [](int f, char *b, HostError *e) { return SocketWriteNoEintr(f, b, 8, e); },
       "send(" + std::to_string(fd) + "," + ptr + ",8,0) line 2735"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HostError err = socketIoFreshError();
    EXPECT_EQ(c.call(fd, buf, &err), -1);
    EXPECT_TRUE(err.errFlags & HOST_ERRFLAG_IO);
    EXPECT_EQ(err.errCode, 10009);
    EXPECT_EQ(std::string(HostErrorText(&err)), c.context + bad);
  }
  EXPECT_EQ(ptr.size(), 2 * sizeof(void *));
}

TEST(SocketIo, ReadClearsTheRecordAndPeekLeavesTheByte) {
  TcpPair pair;
  HostError err = socketIoFreshError();
  uint8_t byte = 0;
  EXPECT_EQ(SocketPeekByte(pair.client, &byte, &err), -1);  // nothing ready yet
  ASSERT_EQ(SocketWrite(pair.server, "xy", 2, &err), 2);
  ASSERT_EQ(SocketWaitForRead(pair.client, 2000, &err), 1);
  ASSERT_EQ(SocketPeekByte(pair.client, &byte, &err), 1);
  EXPECT_EQ(byte, 'x');
  err.errCode = 77;  // a stale failure is cleared by a successful read
  char buf[4] = {};
  EXPECT_EQ(SocketRead(pair.client, 0, buf, 4, &err), 2);
  EXPECT_EQ(std::string(buf), "xy");
  EXPECT_EQ(err.errCode, 0);
  shutdown(pair.server, SHUT_WR);
  ASSERT_EQ(SocketWaitForRead(pair.client, 2000, &err), 1);
  EXPECT_EQ(SocketPeekByte(pair.client, &byte, &err), 0);  // end of stream
  EXPECT_EQ(SocketRead(pair.client, 0, buf, 4, &err), 0);
}

// A read that must not wait: the bytes that are there, the end of the
// stream, or "would block" (code and flags, no text) when nothing is there.
TEST(SocketIo, ReadNowNeverWaits) {
  TcpPair pair;
  HostError err = socketIoFreshError();
  char buf[4] = {};
  EXPECT_EQ(SocketReadNow(pair.client, buf, 4, &err), -1);
  EXPECT_EQ(err.errCode, 10035);
  EXPECT_TRUE(err.errFlags & HOST_ERRFLAG_WOULDBLOCK);
  EXPECT_TRUE(err.errFlags & HOST_ERRFLAG_IO);
  EXPECT_STREQ(err.message, "");
  ASSERT_EQ(SocketWrite(pair.server, "xy", 2, &err), 2);
  ASSERT_EQ(SocketWaitForRead(pair.client, 2000, &err), 1);
  EXPECT_EQ(SocketReadNow(pair.client, buf, 4, &err), 2);
  EXPECT_EQ(std::string(buf), "xy");
  EXPECT_EQ(err.errCode, 0);
  shutdown(pair.server, SHUT_WR);
  ASSERT_EQ(SocketWaitForRead(pair.client, 2000, &err), 1);
  EXPECT_EQ(SocketReadNow(pair.client, buf, 4, &err), 0);
}

TEST(SocketIo, PeekOfAResetConnectionFailsWithTheIoFlag) {
  TcpPair pair;
  struct linger abort = {1, 0};  // close with a reset
  setsockopt(pair.server, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(pair.server);
  pair.server = -1;
  HostError err = socketIoFreshError();
  ASSERT_EQ(SocketWaitForRead(pair.client, 2000, &err), 1);
  uint8_t byte;
  EXPECT_EQ(SocketPeekByte(pair.client, &byte, &err), -1);
  EXPECT_TRUE(err.errFlags & HOST_ERRFLAG_IO);
  EXPECT_EQ(err.errCode, 10054);
  const std::string want = "recv(" + std::to_string(pair.client) + "," + NetFormatPtr(&byte).text +
                           ",1,2) line 2981  failed with errno=10054,"
                           "ECONNRESET, Connection reset by peer";
  EXPECT_EQ(std::string(HostErrorText(&err)), want);
}

TEST(SocketIo, WriteToAClosedPeerFailsWithTheResetCodeAndTheProcessGoesOn) {
  TcpPair pair;
  close(pair.server);
  pair.server = -1;
  HostError err = socketIoFreshError();
  char block[4096] = {};
  int64_t rc = 0;
  // The first write may still be accepted; the peer's reset fails a later one.
  peer_wait::Until(
      [&] {
        HostErrorClear(&err);
        rc = SocketWrite(pair.client, block, sizeof block, &err);
        return rc < 0;
      },
      peer_wait::kMs, 2);
  ASSERT_EQ(rc, -1);
  EXPECT_EQ(err.errCode, 10054);
  EXPECT_TRUE(err.errFlags & HOST_ERRFLAG_IO);
  EXPECT_NE(
      std::string(HostErrorText(&err)).find("errno=10054,ECONNRESET, Connection reset by peer"),
      std::string::npos);
}

TEST(SocketIo, WaitsLastWhatWasAskedAndWorkAboveDescriptor1024) {
  TcpPair pair;
  HostError err = socketIoFreshError();
  using Clock = std::chrono::steady_clock;
  auto t0 = Clock::now();
  // Upper bounds only catch a wait that does not end when it should; they
  // lie far beyond any machine's time.
  EXPECT_EQ(SocketWaitForRead(pair.client, 0, &err), 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(10000));
  t0 = Clock::now();
  EXPECT_EQ(SocketWaitForRead(pair.client, 100, &err), 0);
  auto waited = Clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  EXPECT_LT(waited, std::chrono::milliseconds(10000));

  // A descriptor above select()'s limit.
  int high = fcntl(pair.client, F_DUPFD_CLOEXEC, 1500);
  ASSERT_GE(high, 1024);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    HostError e = socketIoFreshError();
    SocketWrite(pair.server, "z", 1, &e);
  });
  EXPECT_EQ(SocketWaitForRead(high, -1, &err), 1);  // waits without limit
  writer.join();
  char c = 0;
  EXPECT_EQ(SocketRead(high, 0, &c, 1, &err), 1);
  EXPECT_EQ(c, 'z');
  EXPECT_EQ(SocketWaitForWrite(high, 0, &err), 1);
  EXPECT_EQ(SocketSendByte(high, 0x42, &err), 1);
  EXPECT_EQ(SocketRead(pair.server, 0, &c, 1, &err), 1);
  EXPECT_EQ(c, 0x42);
  close(high);

  // A descriptor that is not open fails the wait with a socket number.
  EXPECT_EQ(SocketSelect(high, 1, 0, &err), SOCKET_SELECT_OTHER);
  EXPECT_EQ(std::string(err.message), "select()");
  EXPECT_EQ(err.errCode, 10038);

  // No socket at all (-1) fails at once, whatever the time-out (a wait
  // without limit on it would never end).
  for (const int timeoutMs : {0, 30000}) {
    SCOPED_TRACE(timeoutMs);
    HostErrorClear(&err);
    t0 = Clock::now();
    EXPECT_EQ(SocketWaitForRead(-1, timeoutMs, &err), -1);
    EXPECT_EQ(SocketWaitForWrite(-1, timeoutMs, &err), -1);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(10000));
    EXPECT_EQ(std::string(err.message), "select()");
    EXPECT_EQ(err.errCode, 10038);
  }
}

}  // namespace
