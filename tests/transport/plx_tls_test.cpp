// The transport over TLS (anonymous mode) against the stand-in peer: items
// both ways, a break from another thread while the owner reads, and the end
// of the stream.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "common/peer_wait.h"
#include "plx_ssl_state.h"
#include "ssl_library.h"
#include "support/peer_link.h"
#include "support/thread_sleep.h"
#include "support/tls_stall_peer.h"

namespace {

constexpr uint8_t kTlsCode = 95;

class TlsTest : public PeerLinkTest {
 protected:
  void SetUp() override { startTls(); }
};

TEST_F(TlsTest, ItemsBothWaysAndABreakWhileReading) {
  peer::PeerSessionConfig cfg;
  cfg.clientSwapped = false;
  std::vector<uint8_t> big(40000);
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<uint8_t>(i % 253);
  makePeer(cfg).on(kTlsCode, 2, [&](const peer::PeerCommand &cmd, peer::PeerReply &r) {
    r.compress(true);
    r.out.int32(cmd.items[1].asInt() + 1);
    r.out.byteArray(cmd.items[0].bytes);
    r.out.result();
  });
  session->on(kTlsCode + 1, 0, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.awaitBreak(30000);
    r.out.int32(9);
    r.out.result();
  });
  connectTls();

  request(kTlsCode, [&] {
    PlxSendByteArray(s, big.data(), static_cast<int64_t>(big.size()));
    PlxSendInt32(s, 41, PlxArg::INT);
  });
  EXPECT_EQ(PlxReadInt(s), 42);
  std::vector<uint8_t> back(big.size());
  EXPECT_EQ(AssembleByteArray(s, back.data(), static_cast<int64_t>(back.size())), 40000);
  EXPECT_EQ(back, big);
  PlxReadResult(s);

  // The owner waits in a read when the break comes: the break byte is
  // written between two of the TLS calls, never during one.
  request(kTlsCode + 1);
  std::thread breaker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PlxSoftBreak(s);
  });
  int value = 0;
  const int number = errorOf([&] {
    value = PlxReadInt(s);
    PlxReadResult(s);
  });
  breaker.join();
  EXPECT_EQ(number, 0) << lastText;
  EXPECT_EQ(value, 9);
  finishPeer();
  EXPECT_EQ(session->failure(), "");
  const std::vector<peer::PeerCommand> got = session->received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].kind, peer::PeerEventKind::softBreak);
}

TEST_F(TlsTest, ABreakNeverWaitsForAPeerThatReadsNothing) {
  TlsStallPeer peer(false);
  const int fd = connectTlsTo(peer.port());
  ASSERT_GE(fd, 0);
  // The connection is full: the peer has read nothing of what lies in it.
  const int flags = fcntl(fd, F_GETFL);
  ASSERT_EQ(fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
  std::vector<char> filler(65536, 0);
  while (send(fd, filler.data(), filler.size(), MSG_NOSIGNAL) > 0) {
  }
  ASSERT_EQ(fcntl(fd, F_SETFL, flags), 0);

  std::atomic<bool> returned{false};
  std::thread breaker([&] {
    PlxHardBreak(s);
    returned = true;
  });
  // A break that waits for the peer waits for ever: the limit only keeps
  // such a fault from hanging the suite, and is far beyond any machine's
  // time for one non-blocking write.
  const bool inTime = peer_wait::Until([&] { return returned.load(); }, 60000, 10);
  // A break stuck in its write is freed by the end of the connection.
  if (!inTime) shutdown(fd, SHUT_RDWR);
  breaker.join();
  EXPECT_TRUE(inTime) << "the break waited for the peer to read";
  EXPECT_EQ(peer.failure(), "");
}

TEST_F(TlsTest, PollsSeeWhatTheTlsLibraryHolds) {
  peer::PeerSessionConfig cfg;
  cfg.clientSwapped = false;
  makePeer(cfg).on(kTlsCode, 0, [](const peer::PeerCommand &, peer::PeerReply &r) {
    for (int i = 0; i < 50; i++) r.out.int32(i);
    r.out.byteArray(std::vector<uint8_t>(30000, 3));
    r.out.result();
  });
  connectTls();
  EXPECT_EQ(PlxPollForPacket(s, 0), 0);
  request(kTlsCode);
  for (int i = 0; i < 50; i++) {
    for (const peer_wait::Deadline guard; PlxPollForPacket(s, 20) == 0;) {
      ASSERT_FALSE(guard.passed()) << "item " << i << " never came";
    }
    EXPECT_EQ(PlxReadInt(s), i);
  }
  for (const peer_wait::Deadline guard; PlxPollForPacket(s, 20) == 0;) {
    ASSERT_FALSE(guard.passed()) << "the byte array never came";
  }
  std::vector<uint8_t> bytes(30000);
  EXPECT_EQ(AssembleByteArray(s, bytes.data(), 30000), 30000);
  for (const peer_wait::Deadline guard; PlxPollForPacket(s, 20) == 0;) {
    ASSERT_FALSE(guard.passed()) << "the result never came";
  }
  PlxReadResult(s);
}

TEST_F(TlsTest, WriteToAResetPeerGives4137WithoutSigpipe) {
  peer::PeerSessionConfig cfg;
  cfg.clientSwapped = false;
  makePeer(cfg).on(kTlsCode, 0, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.result();
    r.delivery.ending = peer::PeerEnding::reset;
  });
  connectTls();
  request(kTlsCode);
  PlxReadResult(s);
  ASSERT_TRUE(server->waitDone(30000));
  // SIGPIPE is not ignored in this process: a write that raised it would end
  // the test run here.
  std::vector<uint8_t> big(1 << 20, 1);
  int number = 0;
  for (int i = 0; i < 20 && number == 0; i++) {
    number = errorOf([&] {
      request(kTlsCode, [&] { PlxSendByteArray(s, big.data(), static_cast<int64_t>(big.size())); });
    });
  }
  EXPECT_EQ(number, 4137) << lastText;
  EXPECT_EQ(s->netConnection.socket, -1);
  EXPECT_FALSE(HostMutexHeldByMe(&s->lock));
}

// A write that waits for a peer that reads nothing, and the peer closes or
// resets the connection meanwhile (a close with bytes unread resets it
// too): 4137, whose text names the reset, as that of a write that meets the
// reset itself does.
TEST_F(TlsTest, AWaitingWriteWhosePeerEndsTheConnectionNamesTheReset) {
  for (const peer::PeerEnding ending : {peer::PeerEnding::close, peer::PeerEnding::reset}) {
    SCOPED_TRACE(ending == peer::PeerEnding::close ? "closed" : "reset");
    TlsStallPeer peer(false, 0, ending);
    const int fd = connectTlsTo(peer.port());
    ASSERT_GE(fd, 0);
    // A small send buffer: little of the body fills the connection.
    const int small = 4096;
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    std::vector<uint8_t> body(4u << 20, 7);
    std::atomic<pid_t> writerId{0};
    std::atomic<int> number{-1};
    std::thread writer([&] {
      writerId = ThreadSelfId();
      number = errorOf([&] {
        request(kTlsCode,
                [&] { PlxSendByteArray(s, body.data(), static_cast<int64_t>(body.size())); });
      });
    });
    // The peer ends the connection once the writer waits for the socket:
    // the connection full and the writer asleep (a write that met the reset
    // would name it whatever the wait does).
    const bool waiting = peer_wait::Until([&] {
      struct pollfd p = {fd, POLLOUT, 0};
      return number.load() != -1 ||
             (poll(&p, 1, 0) == 0 && writerId.load() != 0 && ThreadAsleep(writerId.load()));
    });
    EXPECT_TRUE(waiting);
    EXPECT_EQ(number.load(), -1) << "the write ended before the peer did: " << lastText;
    peer.release();
    writer.join();
    EXPECT_EQ(number.load(), 4137);
    EXPECT_EQ(lastText.rfind("SSL_write(", 0), 0u) << lastText;
    const std::string tail = "errno=10054,ECONNRESET, Connection reset by peer, during writeOutput";
    EXPECT_EQ(lastText.size() > tail.size() ? lastText.substr(lastText.size() - tail.size()) : "",
              tail)
        << lastText;
    EXPECT_EQ(s->netConnection.socket, -1);
    EXPECT_EQ(peer.failure(), "");
    reset();
  }
}

TEST_F(TlsTest, EndOfStreamGives4137AndFreesTheTlsState) {
  peer::PeerSessionConfig cfg;
  cfg.clientSwapped = false;
  makePeer(cfg).on(kTlsCode, 0, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.int32(1);
    r.delivery.cutAt = 4;
    r.delivery.ending = peer::PeerEnding::close;
  });
  connectTls();
  request(kTlsCode);
  EXPECT_EQ(errorOf([&] { PlxReadInt(s); }), 4137);
  EXPECT_EQ(lastText.rfind("plxwire socketReadError, ", 0), 0u) << lastText;
  EXPECT_EQ(s->netConnection.socket, -1);
  EXPECT_EQ(s->netConnection.sslState, nullptr);
  EXPECT_EQ(s->netConnection.sslOn, 0);
}

}  // namespace
