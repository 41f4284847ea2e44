// A command on a session whose trace is off formats nothing for the trace:
// every call of the pointer formatter is counted (the test executable is
// linked with the formatter wrapped, tests/transport/CMakeLists.txt).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "socket_trace.h"
#include "support/peer_link.h"

namespace {
std::atomic<int> gFormatted{0};
}  // namespace

// The linker sends every call of NetFormatPtr(const void *) from the
// libraries here; __real_ is the formatter itself.
extern "C" NetPtrText __real__Z12NetFormatPtrPKv(const void *p);
extern "C" NetPtrText __wrap__Z12NetFormatPtrPKv(const void *p) {
  gFormatted++;
  return __real__Z12NetFormatPtrPKv(p);
}

namespace {

class TraceOffTest : public PeerLinkTest {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    attach(fds[0]);
    // Small commands only: the socket's buffer takes them all, nothing reads.
    peerFd = fds[1];
  }
  void TearDown() override {
    if (s != nullptr && s->netConnection.traceFile != nullptr) {
      fclose(s->netConnection.traceFile);
      s->netConnection.traceFile = nullptr;
      s->netConnection.traceLevel = 0;
    }
    PeerLinkTest::TearDown();
    close(peerFd);
  }
  // Pointer texts made for one small command.
  int formattedByOneCommand() {
    const int before = gFormatted.load();
    PlxBeginCmd(s, 50);
    PlxSendInt32(s, 1, PlxArg::INT);
    PlxFinishCmd(s);
    return gFormatted.load() - before;
  }
  int peerFd = -1;
};

TEST_F(TraceOffTest, ACommandFormatsForItsTraceLineOnlyWhenTracing) {
  EXPECT_EQ(formattedByOneCommand(), 0);
  // A file at level 0: still off.
  s->netConnection.traceFile = tmpfile();
  ASSERT_NE(s->netConnection.traceFile, nullptr);
  EXPECT_EQ(formattedByOneCommand(), 0);
  s->netConnection.traceLevel = 1;
  // The hook sees the formatter when the line is written.
  EXPECT_GE(formattedByOneCommand(), 1);
  // A level without a file: off again.
  fclose(s->netConnection.traceFile);
  s->netConnection.traceFile = nullptr;
  EXPECT_EQ(formattedByOneCommand(), 0);
}

}  // namespace
