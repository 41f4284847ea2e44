// A TLS call that needs the socket in the other direction: the peer has
// asked for a new handshake, the client's read has answered with its hello,
// and a write must now wait for the peer's answer before it can go on.  The
// peer does not answer until the test releases it.  Meanwhile a break and
// the socket query (both take the connection's I/O lock) come from other
// threads: they must come back while the peer still stalls, which they
// cannot if the write waits for the peer holding the I/O lock.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "common/peer_wait.h"
#include "plx_conn_io.h"
#include "plx_ssl_state.h"
#include "support/peer_link.h"
#include "support/thread_sleep.h"
#include "support/tls_stall_peer.h"

namespace {

class TlsOtherDirectionTest : public PeerLinkTest {
 protected:
  void SetUp() override { startTls(); }
};

TEST_F(TlsOtherDirectionTest, AWriteThatWaitsToReadLeavesBreaksAndTheSocketQueryFree) {
  TlsStallPeer peer(true);
  ASSERT_EQ(peer.failure(), "");
  const int fd = connectTlsTo(peer.port());
  ASSERT_GE(fd, 0);

  // The peer's request for a new handshake comes; a read that does not
  // wait answers it with the client's hello and then wants the peer's.
  struct pollfd p = {fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, peer_wait::kMs), 1) << peer.failure();
  uint8_t in[64];
  HostError readErr;
  HostErrorClear(&readErr);
  ASSERT_EQ(PlxConnReadNow(s, in, sizeof in, &readErr), -1);
  ASSERT_NE(readErr.errFlags & HOST_ERRFLAG_WOULDBLOCK, 0) << HostErrorText(&readErr);

  // The write cannot go on before the peer's hello: it needs to read.
  const std::string message = "written once the new handshake is done";
  std::atomic<pid_t> writerId{0};
  std::atomic<int64_t> wrote{-2};
  std::thread writer([&] {
    writerId = ThreadSelfId();
    HostError err;
    HostErrorClear(&err);
    wrote =
        PlxConnWrite(s, reinterpret_cast<const uint8_t *>(message.data()), message.size(), &err);
  });
  EXPECT_TRUE(peer_wait::Until([&] {
    return wrote.load() != -2 || (writerId.load() != 0 && ThreadAsleep(writerId.load()));
  }));
  EXPECT_EQ(wrote.load(), -2) << "the write ended before the peer answered";

  // A break (between commands: nothing holds the transport lock) and the
  // socket query, as the thread-safe library makes it.
  std::atomic<int> breakStatus{-2};
  std::atomic<int> socketSeen{-2};
  std::thread breaker([&] {
    HostError err;
    HostErrorClear(&err);
    breakStatus = PlxSendBreakStatus(s, PLX_MSG_SOFT_BREAK, &err);
  });
  std::thread query([&] {
    HostMutexGuard io(&s->ioLock);
    socketSeen = s->netConnection.socket;
  });
  const bool back =
      peer_wait::Until([&] { return breakStatus.load() != -2 && socketSeen.load() != -2; });
  const bool writerStillWaits = wrote.load() == -2;
  // Only now does the peer go on, however the calls above came out: the
  // threads must end before this body does.
  peer.release();
  breaker.join();
  query.join();
  writer.join();

  EXPECT_TRUE(back) << "a break or the socket query waited for the peer";
  EXPECT_TRUE(writerStillWaits) << "the write ended before the peer answered";
  // The TLS library takes no byte while the new handshake is under way: the
  // break is not written, and says so at once.
  EXPECT_EQ(breakStatus.load(), 0);
  EXPECT_EQ(socketSeen.load(), fd);
  EXPECT_EQ(wrote.load(), static_cast<int64_t>(message.size()));
  EXPECT_TRUE(peer.waitReceived(message.size(), peer_wait::kMs));
  EXPECT_EQ(peer.received(), message);
  EXPECT_EQ(peer.failure(), "");
}

}  // namespace
