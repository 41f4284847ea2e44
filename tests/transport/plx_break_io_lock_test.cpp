// A break from another thread that meets the connection's I/O lock held (a
// reader inside the TLS library, the socket query, a close), and a TLS write
// that waits for a peer that reads nothing.  Over plain TCP and TLS:
//   - the break still goes out, and only between commands: never between
//     two writes of a command that another read comes between;
//   - a write that waits for the peer does not hold the I/O lock meanwhile,
//     so that breaks and event waits are not held up by it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "common/peer_wait.h"
#include "plx_conn_io.h"
#include "plx_ssl_state.h"
#include "ssl_library.h"
#include "support/peer_link.h"
#include "support/tls_stall_peer.h"

namespace plx_break_io_lock_test {
namespace {

constexpr uint8_t kCode = 95;
// More than 2,000 bytes: the body goes out straight from the caller's
// memory, in the first of the command's two pieces.
constexpr size_t kBodySize = 3000;
// The guards below only keep a fault from hanging the suite, and are far
// beyond any machine's time for what they wait on.
constexpr int kGuardMs = 60000;

std::atomic<int> busyIoMeetings{0};

void countMeeting(PlxSession *) {
  busyIoMeetings++;
}

class BreakIoLockTest : public PeerLinkTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      startTls();
      if (HasFatalFailure()) return;
    }
    busyIoMeetings = 0;
    PlxBreakMeetsBusyIoHook = countMeeting;
  }
  void TearDown() override {
    PlxBreakMeetsBusyIoHook = nullptr;
    PeerLinkTest::TearDown();
  }

  bool tls() const { return GetParam(); }

  // Connects to the peer's session script, inside anonymous TLS when the
  // case asks for it.
  void connectPeer() {
    if (!tls()) return connect();
    connectTls();
  }
};

INSTANTIATE_TEST_SUITE_P(PlainAndTls, BreakIoLockTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Tls" : "Plain");
                         });

// The I/O lock is held by this thread (as a reader inside the TLS library,
// or the socket query, holds it) when the break from another thread comes.
// The break is between commands, so it must reach the peer; and the next
// command, written in two pieces with a read that does not wait between
// them (the event wait's and the poll's read), must arrive whole, with no
// break byte inside it.
TEST_P(BreakIoLockTest, ABreakThatMeetsTheIoLockHeldGoesOutBetweenCommandsOnly) {
  peer::PeerSessionConfig cfg;
  cfg.clientSwapped = false;
  std::vector<uint8_t> body(kBodySize);
  for (size_t i = 0; i < body.size(); i++) body[i] = static_cast<uint8_t>(i % 251);
  makePeer(cfg).on(kCode, 2, [](const peer::PeerCommand &cmd, peer::PeerReply &r) {
    r.out.int32(cmd.items[1].asInt() + 1);
    r.out.result();
  });
  connectPeer();

  HostMutexEnter(&s->ioLock);
  std::atomic<int> status{-2};
  std::thread breaker([&] {
    HostError err;
    HostErrorClear(&err);
    status = PlxSendBreakStatus(s, PLX_MSG_SOFT_BREAK, &err);
  });
  peer_wait::Until([] { return busyIoMeetings.load() != 0; }, kGuardMs);
  EXPECT_EQ(busyIoMeetings.load(), 1) << "the break did not meet the I/O lock";
  HostMutexLeave(&s->ioLock);
  breaker.join();
  EXPECT_EQ(status.load(), 1) << "a break between commands was not written";

  int value = 0;
  const int number = errorOf([&] {
    request(kCode, [&] {
      PlxSendByteArray(s, body.data(), static_cast<int64_t>(body.size()));
      sendOutput(s);
      // Nothing has come yet: the peer waits for the rest of the command.
      uint8_t in[64];
      HostError err;
      HostErrorClear(&err);
      EXPECT_EQ(PlxConnReadNow(s, in, sizeof in, &err), -1);
      EXPECT_NE(err.errFlags & HOST_ERRFLAG_WOULDBLOCK, 0) << HostErrorText(&err);
      PlxSendInt32(s, 41, PlxArg::INT);
    });
    value = PlxReadInt(s);
    PlxReadResult(s);
  });
  EXPECT_EQ(number, 0) << lastText;
  EXPECT_EQ(value, 42);
  finishPeer();
  EXPECT_EQ(session->failure(), "");
  const std::vector<peer::PeerCommand> got = session->received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, peer::PeerEventKind::softBreak);
  EXPECT_EQ(got[1].kind, peer::PeerEventKind::command);
  ASSERT_EQ(got[1].items.size(), 2u);
  EXPECT_EQ(got[1].items[0].bytes, body);
}

class TlsWriteIoLockTest : public PeerLinkTest {
 protected:
  void SetUp() override { startTls(); }
};

// A write of a long command to a peer that reads nothing waits for ever. It
// must not hold the I/O lock while it waits: a break (which finds the
// transport lock taken and sends nothing) and a reader must still get it.
// (Plain writes do not take the I/O lock.)
TEST_F(TlsWriteIoLockTest, AWriteThatWaitsForThePeerLeavesTheIoLockFree) {
  TlsStallPeer peer(false);
  const int fd = connectTlsTo(peer.port());
  ASSERT_GE(fd, 0);

  // Far more than the socket buffers of both ends hold.
  std::vector<uint8_t> body(64u << 20, 7);
  std::atomic<int> writerNumber{-1};
  std::thread writer([&] {
    writerNumber = errorOf([&] {
      request(kCode, [&] { PlxSendByteArray(s, body.data(), static_cast<int64_t>(body.size())); });
    });
  });
  // The connection is full once the socket stays unwritable: the peer reads
  // nothing, so the writer can only wait from then on.
  bool full = false;
  peer_wait::Until(
      [&] {
        if (writerNumber.load() != -1) return true;
        struct pollfd p = {fd, POLLOUT, 0};
        full = poll(&p, 1, 0) == 0;
        return full;
      },
      kGuardMs);
  EXPECT_TRUE(full);
  EXPECT_EQ(writerNumber.load(), -1) << "the write ended";

  // The writer may still be in its last call into the TLS library; after
  // that it waits for the socket without the lock.
  const bool got = peer_wait::Until([&] { return HostMutexTryEnter(&s->ioLock); }, kGuardMs);
  EXPECT_TRUE(got) << "the waiting write holds the I/O lock";
  if (got) HostMutexLeave(&s->ioLock);
  HostError err;
  HostErrorClear(&err);
  EXPECT_EQ(PlxSendBreakStatus(s, PLX_MSG_HARD_BREAK, &err), 0);

  // The end of the connection frees the writer.
  shutdown(fd, SHUT_RDWR);
  writer.join();
  EXPECT_EQ(writerNumber.load(), PLX_ERR_CONNECTION);
  EXPECT_EQ(peer.failure(), "");
}

}  // namespace
}  // namespace plx_break_io_lock_test
