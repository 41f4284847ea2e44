// The session table: growth that never moves a slot in use, slots reserved
// by outer calls, the connection check of TwkSetSessionId, logging out every
// session, and socket buffer sizes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "peer_codec.h"
#include "plx_session.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_session_table.h"
#include "socket.h"
#include "support/rpc_peer_rig.h"
#include "twk_err_jump.h"
#include "twk_session.h"

namespace session_table_test {

// A session on one end of a socket pair; the other end is answered.
int attachPair(int *other) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  *other = fds[1];
  return TwkSupAttachConnectedSession(fds[0], 0, 0);
}

class SessionTableTest : public ::testing::Test {
 protected:
  void SetUp() override { rpc_test::ResetCallState(); }
  void TearDown() override {
    for (int fd : others_) close(fd);
    rpc_test::ResetCallState();
  }
  int attach() {
    int other = -1;
    const int id = attachPair(&other);
    others_.push_back(other);
    return id;
  }
  std::vector<int> others_;
};

TEST_F(SessionTableTest, GrowsByTwelveWithoutMovingSlots) {
  EXPECT_EQ(TwkGetMaxSessionId(), 3);
  EXPECT_EQ(TwkSessionInUse(0), 0);
  EXPECT_EQ(TwkSessionInUse(4), 0);
  EXPECT_EQ(attach(), 1);
  EXPECT_EQ(attach(), 2);
  EXPECT_EQ(attach(), 3);
  // An outer call keeps the slot of its session while a nested login grows
  // the table.
  TwkSessionSlot *held = TwkSupSlot(2);
  TwkErrorSType *heldRecord = &held->error;
  EXPECT_EQ(attach(), 4);
  EXPECT_EQ(TwkGetMaxSessionId(), 15);
  EXPECT_EQ(TwkSupSlot(2), held);
  heldRecord->number = 77;  // still the slot's own memory
  EXPECT_EQ(TwkSupSlot(2)->error.number, 77);
  EXPECT_EQ(TwkSessionInUse(4), 1);
  EXPECT_EQ(TwkSessionInUse(15), 0);
  EXPECT_EQ(TwkSessionInUse(16), 0);
  for (int id = 5; id <= 16; id++) attach();
  EXPECT_EQ(TwkGetMaxSessionId(), 27);
  EXPECT_EQ(TwkSupSlot(2), held);
}

// A free slot that is the current session of an outer call (a user action
// is running) is not given to a new session.
TEST_F(SessionTableTest, SlotOfAnOuterCallStaysReserved) {
  EXPECT_EQ(attach(), 1);
  EXPECT_EQ(attach(), 2);
  TwkSupSetCurrentSession(2);
  TwkSupReleaseSession(2);
  TwkCallContext nested = {};
  nested.flags = TWK_CTX_NO_SESSION;
  nested.next = TwkSupContext();
  nested.catchTop = -1;
  nested.catchHighest = -1;
  nested.actionOop = 0x3301;
  TwkCallContext *outer = TwkSupSwapContext(&nested);
  EXPECT_EQ(attach(), 3);
  EXPECT_EQ(attach(), 4);
  TwkSupSwapContext(outer);
  // Once no call uses it, the slot is given out again.
  TwkSupSetCurrentSession(0);
  EXPECT_EQ(attach(), 2);
}

TEST_F(SessionTableTest, LoginInProgressIsNotACallInProgress) {
  const int id = attach();
  TwkSupSlot(id)->opcodeInProgress = 0;
  TwkSupSetCurrentSession(id);
  EXPECT_EQ(TwkCallInProgress(), 0);
  EXPECT_EQ(TwkSupContext()->flags & TWK_CTX_CALL_IN_PROGRESS, 0u);
  TwkSupSlot(id)->opcodeInProgress = 13;
  TwkSupSetCurrentSession(id);
  EXPECT_EQ(TwkCallInProgress(), 1);
  EXPECT_NE(TwkSupContext()->flags & TWK_CTX_CALL_IN_PROGRESS, 0u);
  TwkSupSlot(id)->opcodeInProgress = -1;
}

int setSessionUnderJump(int id) {
  static jmp_buf jb;
  if (setjmp(jb) != 0) return 1;
  TwkPushErrJump(jb);
  TwkSetSessionId(id);
  TwkPopErrJump(jb);
  return 0;
}

TEST_F(SessionTableTest, SetSessionIdChecksTheConnection) {
  const int first = attach();
  const int second = attach();
  // Unread input counts as healthy and stays in the socket.
  ASSERT_EQ(write(others_[1], "\x0c", 1), 1);
  EXPECT_EQ(TwkSetSessionId_(second), 1);
  EXPECT_EQ(TwkGetSessionId(), second);
  uint8_t byte = 0;
  HostError herr;
  EXPECT_EQ(SocketPeekByte(TwkSupSlot(second)->transport->netConnection.socket, &byte, &herr), 1);
  EXPECT_EQ(byte, 0x0c);
  // The session process closed the connection: released, 4137 in slot 0.
  close(others_[0]);
  others_[0] = -1;
  EXPECT_EQ(setSessionUnderJump(first), 1);
  EXPECT_EQ(TwkGetSessionId(), 0);
  EXPECT_EQ(TwkSessionInUse(first), 0);
  TwkErrorSType err;
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 4137);
  EXPECT_EQ(err.fatal, 1);
  EXPECT_NE(strstr(err.message, "twkrpc pollpeek: Connection to vell process lost."), nullptr);
  // Invalid ids.
  EXPECT_EQ(TwkSetSessionId_(99), 0);
  EXPECT_EQ(TwkErr(&err), 0);
  TwkSetSessionId(second);
  TwkSetSessionId(99);
  EXPECT_EQ(TwkGetSessionId(), 0);
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 4100);
}

// The logout of the first session is answered by an error; the others by
// the result packet.  The hook runs between the logout's frame and the error
// jump that takes it back to TwkSupLogoutAll, so it holds no C++ object
// across the call.
int gLogouts = 0;
std::vector<int> *gOthers = nullptr;
std::vector<uint8_t> gRefusal, gResult;

void logoutAnswered() {
  const int id = TwkGetSessionId();
  const std::vector<uint8_t> &reply = gLogouts++ == 0 ? gRefusal : gResult;
  if (write((*gOthers)[id - 1], reply.data(), reply.size()) != ssize_t(reply.size())) abort();
  callFrame0(RPC_LOGOUT, nullptr);
  if (gLogouts > 1) TwkSupReleaseSession(id);  // what a completed logout does
}

TEST_F(SessionTableTest, LogoutAllGoesOnAfterAFailure) {
  for (int i = 0; i < 3; i++) attach();
  gLogouts = 0;
  gOthers = &others_;
  peer::PeerWriter w;
  peer::PeerErrorRecord rec;
  rec.category = 231169;
  rec.number = 2101;
  rec.message = "logout refused";
  w.errorPacket(rec);
  gRefusal = w.take();
  w.result();
  gResult = w.take();
  TwkSupSetLogoutHook(logoutAnswered);
  jmp_buf outer;
  if (setjmp(outer) == 0) {
    TwkPushErrJump(outer);
    TwkSupLogoutAll(1);
    TwkPopErrJump(outer);
  } else {
    ADD_FAILURE() << "the application's error jump was taken";
  }
  TwkSupSetLogoutHook(nullptr);
  EXPECT_EQ(gLogouts, 3);
  EXPECT_EQ(TwkSessionInUse(1), 1);  // its logout failed
  EXPECT_EQ(TwkSessionInUse(2), 0);
  EXPECT_EQ(TwkSessionInUse(3), 0);
  TwkErrorSType err;
  EXPECT_EQ(TwkErr(&err), 0);  // the last session's logout succeeded
}

TEST_F(SessionTableTest, SocketBufferSizes) {
  rpc_test::PeerRig rig(false);
  rig.start();
  char msg[256] = "";
  const int current = TwkSupGetSocketBufSize("RCVBUF", msg, sizeof msg);
  ASSERT_GT(current, 0) << msg;
  // The size read back is the size set, not what Linux reports (twice it).
  int reported = 0;
  socklen_t len = sizeof reported;
  ASSERT_EQ(getsockopt(TwkSupSlot(rig.id)->transport->netConnection.socket, SOL_SOCKET, SO_RCVBUF,
                       &reported, &len),
            0);
  EXPECT_EQ(current, reported / 2);
  EXPECT_EQ(TwkSupSetSocketBufSize("RCVBUF", current + 1024, msg, sizeof msg), 1) << msg;
  EXPECT_EQ(TwkSupGetSocketBufSize("rcvbuf", msg, sizeof msg), current + 1024);
  EXPECT_EQ(TwkSupSetSocketBufSize("RCVBUF", current, msg, sizeof msg), 0);
  EXPECT_EQ(std::string(msg), "The new size (" + std::to_string(current) +
                                  ") is not greater than the current size (" +
                                  std::to_string(current + 1024) + ")");
  EXPECT_EQ(TwkSupGetSocketBufSize("KEEPALIVE", msg, sizeof msg), -1);
  EXPECT_STREQ(msg, "Invalid socket option: KEEPALIVE");
  char small[8];
  EXPECT_EQ(TwkSupSetSocketBufSize("NODELAY", 1, small, sizeof small), 0);
  EXPECT_STREQ(small, "Invalid");
  PlxCloseConnection(TwkSupSlot(rig.id)->transport);
  EXPECT_EQ(TwkSupGetSocketBufSize("SNDBUF", msg, sizeof msg), -1);
  EXPECT_STREQ(msg, "No socket exists because the session is linked.");
  rig.finish();
}

// A transport whose buffers cannot be had: 4004 "malloc failure" in the
// current record and the caller's buffer, the slot free again, and nothing
// closed that the failed transport never owned (it has no connection yet).
TEST_F(SessionTableTest, TransportWithoutBuffersIs4004) {
#if defined(TW_SANITIZED)
  GTEST_SKIP() << "the sanitizer's allocator stops the process instead of answering null";
#else
  if (fcntl(0, F_GETFD) == -1) {
    ASSERT_EQ(open("/dev/null", O_RDONLY), 0);
  }
  ASSERT_EQ(setenv("TARNWELL_PLX_BUFFER", "0x7fffffffffffffff", 1), 0);
  char msg[64] = "";
  const int id = TwkSupNewSession(1, msg, sizeof msg, 1);
  unsetenv("TARNWELL_PLX_BUFFER");
  EXPECT_EQ(id, 0);
  EXPECT_STREQ(msg, "malloc failure");
  EXPECT_NE(fcntl(0, F_GETFD), -1) << "descriptor 0 was closed";
  EXPECT_EQ(TwkSessionInUse(1), 0);
  EXPECT_EQ(TwkSupSlot(1)->transport, nullptr);
  TwkErrorSType err;
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 4004);
  EXPECT_NE(strstr(err.message, "malloc failure"), nullptr) << err.message;
  EXPECT_EQ(attach(), 1);  // the slot is given out again
#endif
}

TEST(CompareOopsTest, AscendingUnsignedOrder) {
  std::vector<uint64_t> oops = {0x14, 0xffffffffffffff01ULL, 1, 0x3a, 0x14};
  qsort(oops.data(), oops.size(), sizeof(uint64_t), compareOops);
  EXPECT_EQ(oops, (std::vector<uint64_t>{1, 0x14, 0x14, 0x3a, 0xffffffffffffff01ULL}));
}

}  // namespace session_table_test
