// Breaks from another thread racing the owner's failing read: the peer closes
// or resets the connection while a second thread sends breaks without pause.
// The owner's read fails and closes the connection; no break may then write
// through the freed TLS state, nor to the descriptor number that the next
// open takes.  Run under the sanitizers, this is the test of both.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "common/peer_wait.h"
#include "peer_server.h"
#include "plx_ssl_state.h"
#include "ssl_library.h"
#include "support/peer_link.h"

namespace {

constexpr uint8_t kBreakRaceCode = 70;
constexpr int kRounds = 1000;
class BreakRaceTest : public PeerLinkTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      startTls();
      if (HasFatalFailure()) return;
    }
  }

  // The peer of every round: reads the start of the command, then ends the
  // connection, by a close and by a reset in turn.
  static peer::Server::Script endingPeer(bool tls) {
    auto round = std::make_shared<int>(0);
    return [tls, round](peer::Conn &c) {
      if (tls) {
        peer::TlsConfig config;
        config.mode = peer::TlsMode::kAnonymous;
        if (!c.startTls(config)) return;
      }
      char b[64];
      c.readSome(b, sizeof b, peer_wait::kMs);
      if ((*round)++ % 2 == 0) {
        c.closeNow();
      } else {
        c.resetNow();
      }
    };
  }
};

TEST_P(BreakRaceTest, BreaksWhileTheOwnersReadFailsNeverOutliveTheConnection) {
  const bool tls = GetParam();
  server = std::make_unique<peer::Server>(endingPeer(tls), kRounds);
  for (int round = 0; round < kRounds; round++) {
    SCOPED_TRACE(round);
    const int fd = ConnectLoopback(server->port());
    ASSERT_GE(fd, 0);
    attach(fd);
    if (tls) {
      s->netConnection.quiet = 1;
      ASSERT_EQ(PlxSslConnect(&s->netConnection, PLX_SSL_ANON_CLIENT), 1);
    }
    request(kBreakRaceCode, [&] { PlxSendInt32(s, round, PlxArg::INT); });

    std::atomic<bool> stop{false};
    std::atomic<long> breaks{0};
    std::thread breaker([&] {
      while (!stop.load()) {
        PlxHardBreak(s);
        breaks.fetch_add(1);
        std::this_thread::yield();
      }
    });
    const int number = errorOf([&] { PlxReadResult(s); });
    // The closed descriptor's number is the lowest free one: the pair takes
    // it, and a break that still wrote to the old number would land here.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const long seen = breaks.load();
    while (breaks.load() < seen + 20) std::this_thread::yield();
    stop = true;
    breaker.join();

    EXPECT_EQ(number, 4137) << lastText;
    EXPECT_EQ(s->netConnection.socket, -1);
    EXPECT_EQ(s->netConnection.sslState, nullptr);
    char byte;
    EXPECT_EQ(recv(pair[1], &byte, 1, MSG_DONTWAIT), -1) << "a break wrote to a reused descriptor";
    close(pair[0]);
    close(pair[1]);
    PlxFreeSession(&s);
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, BreakRaceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Tls" : "Plain");
                         });

}  // namespace
