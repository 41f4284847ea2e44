// The transport at the connection: the end of the stream and resets while a
// reply is read, would-block answers, write failures, break bytes and polls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "common/peer_wait.h"
#include "host_time.h"
#include "peer_server.h"
#include "support/peer_link.h"

namespace {

constexpr uint8_t kConnCode = 70;

class ConnTest : public PeerLinkTest {
 protected:
  void startPeer(uint8_t items, peer::PeerHandler handler) {
    peer::PeerSessionConfig cfg;
    cfg.clientSwapped = false;
    makePeer(cfg).on(kConnCode, items, std::move(handler));
    connect();
  }
  void readReply() {
    EXPECT_EQ(PlxReadInt(s), 1);
    std::vector<uint8_t> buf(5000);
    EXPECT_EQ(AssembleByteArray(s, buf.data(), 5000), 5000);
    EXPECT_EQ(PlxReadOop(s), 0x14u);
    PlxReadResult(s);
  }
};

void writeReply(peer::PeerReply &r) {
  r.out.int32(1);
  r.out.byteArray(std::vector<uint8_t>(5000, 9));
  r.out.oop(0x14);
  r.out.result();
}

// Under a deadline on the connection, a reply that comes in time is read
// as ever (in pieces, the array straight into the caller's buffer), and a
// peer that holds its reply until the client has closed the connection
// fails the read with 10060 when the deadline has passed.
TEST_F(ConnTest, UnderADeadlineASilentPeerFailsTheReadWith10060) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "answers in pieces");
    startPeer(0, [&](const peer::PeerCommand &, peer::PeerReply &r) {
      if (silent) {
        r.onConnection(
            [](peer::Conn &c) {
              char b[256];
              while (c.readSome(b, sizeof b, 60000) > 0) {
              }
              return true;
            },
            "");
        return;
      }
      writeReply(r);
      r.delivery.segment = 1000;
    });
    s->netConnection.deadlineNanos = HostNanoClock() + (silent ? 200 : 60000) * 1000000LL;
    request(kConnCode);
    if (silent) {
      EXPECT_EQ(errorOf([&] { readReply(); }), 4137);
      EXPECT_NE(lastText.find("10060"), std::string::npos) << lastText;
      EXPECT_EQ(s->netConnection.socket, -1);
    } else {
      EXPECT_EQ(errorOf([&] { readReply(); }), 0) << lastText;
    }
    reset();
  }
}

TEST_F(ConnTest, EndOfStreamAndResetWhileReadingGive4137) {
  struct Case {
    const char *name;
    long long cutAt;
    peer::PeerEnding ending;
  };
  // The reply is 8 + 5,016 + 12 (after alignment) + 1 bytes long.
  const Case cases[] = {
      {"closed before the reply", 0, peer::PeerEnding::close},
      {"closed inside the first item", 3, peer::PeerEnding::close},
      {"closed inside the array's body", 2000, peer::PeerEnding::close},
      {"closed before the result", 5036, peer::PeerEnding::close},
      {"reset before the reply", 0, peer::PeerEnding::reset},
      {"reset inside the array's body", 2000, peer::PeerEnding::reset},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    startPeer(0, [&](const peer::PeerCommand &, peer::PeerReply &r) {
      writeReply(r);
      r.delivery.cutAt = c.cutAt;
      r.delivery.ending = c.ending;
    });
    request(kConnCode);
    EXPECT_EQ(errorOf([&] { readReply(); }), 4137);
    if (c.ending == peer::PeerEnding::close) {
      EXPECT_EQ(lastText, "plxwire socketReadError, socket read EOF");
    } else {
      EXPECT_EQ(lastText.rfind("plxwire socketReadError, ", 0), 0u) << lastText;
      EXPECT_NE(lastText.find("10054"), std::string::npos) << lastText;
    }
    // The next call finds no connection.
    EXPECT_EQ(s->netConnection.socket, -1);
    EXPECT_EQ(errorOf([&] { request(kConnCode); }), 4137);
    EXPECT_FALSE(HostMutexHeldByMe(&s->lock));
    reset();
  }
}

TEST_F(ConnTest, MoreThan1000WouldBlockAnswersGive4148) {
  // The peer holds its reply until the client has given up, however long
  // the client's 1,001 tries take; the gate outlives the test body.
  auto gaveUp = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = gaveUp->get_future().share();
  startPeer(0, [released](const peer::PeerCommand &, peer::PeerReply &r) {
    released.wait();
    r.out.result();
  });
  struct Release {
    std::shared_ptr<std::promise<void>> gate;
    ~Release() { gate->set_value(); }
  } release{gaveUp};
  request(kConnCode);
  ASSERT_EQ(fcntl(s->netConnection.socket, F_SETFL, O_NONBLOCK), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(errorOf([&] { PlxReadResult(s); }), 4148);
  EXPECT_EQ(s->wouldBlockCount, 1001);
  // 100 waits of 1 ms, then 900 of a 1 ms sleep and a 1 ms wait: at least
  // this long on any machine.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST_F(ConnTest, WriteFailureClosesTheConnectionWithoutSigpipe) {
  startPeer(0, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.out.result();
    r.delivery.ending = peer::PeerEnding::reset;
  });
  request(kConnCode);
  PlxReadResult(s);
  ASSERT_TRUE(server->waitDone(30000));
  // The peer is gone; writes fail (EPIPE or reset), never with SIGPIPE.
  std::vector<uint8_t> big(1 << 20, 1);
  int number = 0;
  for (int i = 0; i < 20 && number == 0; i++) {
    number = errorOf([&] {
      request(kConnCode,
              [&] { PlxSendByteArray(s, big.data(), static_cast<int64_t>(big.size())); });
    });
  }
  EXPECT_EQ(number, 4137);
  const std::string tail = ", during writeOutput";
  ASSERT_GE(lastText.size(), tail.size());
  EXPECT_EQ(lastText.substr(lastText.size() - tail.size()), tail);
  EXPECT_EQ(s->netConnection.socket, -1);
  EXPECT_FALSE(HostMutexHeldByMe(&s->lock));
}

TEST_F(ConnTest, BreaksGoOutOnlyBetweenCommandsAndAfterLogin) {
  startPeer(1, [](const peer::PeerCommand &, peer::PeerReply &r) { r.out.result(); });
  s->loggedIn = 0;
  PlxHardBreak(s);  // during login: skipped
  s->loggedIn = 1;

  PlxBeginCmd(s, kConnCode);
  PlxSoftBreak(s);                               // the composing thread itself: dropped
  std::thread([&] { PlxHardBreak(s); }).join();  // another thread: dropped
  PlxSendInt32(s, 7, PlxArg::INT);
  PlxFinishCmd(s);
  PlxReadResult(s);

  PlxSoftBreak(s);  // between commands: sent
  request(kConnCode, [&] { PlxSendInt32(s, 8, PlxArg::INT); });
  PlxReadResult(s);
  finishPeer();
  EXPECT_EQ(session->failure(), "");
  const std::vector<peer::PeerCommand> got = session->received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, peer::PeerEventKind::command);
  EXPECT_EQ(got[0].items.size(), 1u);
  EXPECT_EQ(got[1].kind, peer::PeerEventKind::softBreak);
  EXPECT_EQ(got[2].kind, peer::PeerEventKind::command);
  EXPECT_EQ(got[2].items[0].asInt(), 8);
}

TEST_F(ConnTest, BreakFromAnotherThreadWhileTheOwnerReads) {
  startPeer(0, [](const peer::PeerCommand &, peer::PeerReply &r) {
    r.awaitBreak(30000);
    r.out.int32(3);
    r.out.result();
  });
  request(kConnCode);
  std::thread breaker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PlxHardBreak(s);
  });
  EXPECT_EQ(PlxReadInt(s), 3);
  PlxReadResult(s);
  breaker.join();
  finishPeer();
  EXPECT_EQ(session->failure(), "");
}

TEST_F(ConnTest, PollAnswersAtOnceAndNeverBlocksOnAPartTraversal) {
  // A raw peer: the traversal buffer arrives in two parts, the second only
  // once the test has seen polls answer "not yet" with the first part
  // buffered.  What the peer uses is its own (it may outlive the body).
  std::vector<uint8_t> first, rest;
  {
    peer::PeerWriter w;
    w.travBuf(std::vector<uint8_t>(200000, 0), 0, false);
    w.result();
    std::vector<uint8_t> all = w.take();
    first.assign(all.begin(), all.begin() + 1000);
    rest.assign(all.begin() + 1000, all.end());
  }
  auto sendRest = std::make_shared<std::promise<void>>();
  struct Release {
    std::shared_ptr<std::promise<void>> gate;
    bool done = false;
    void open() {
      if (!done) gate->set_value();
      done = true;
    }
    ~Release() { open(); }
  } release{sendRest};
  auto restSent = std::make_shared<std::atomic<bool>>(false);
  peer::Server raw([first, rest, restSent, gate = sendRest->get_future().share()](peer::Conn &c) {
    uint8_t cmd[4];
    if (!c.readExact(cmd, sizeof cmd, 30000)) return;
    c.writeAll(first);
    gate.wait();
    *restSent = true;
    c.writeAll(rest);
    uint8_t end;
    c.readSome(&end, 1, 30000);
  });
  const int fd = ConnectLoopback(raw.port());
  ASSERT_GE(fd, 0);
  attach(fd);

  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(PlxPollForPacket(s, 0), 0);  // nothing sent yet
  // Only catches a poll that waits although asked not to.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(10000));
  request(kConnCode);
  // Until the rest is sent every poll answers "not yet", however many.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int polls = 0;
  while (s->physicalBytesReceived < static_cast<int64_t>(first.size()) &&
         std::chrono::steady_clock::now() < limit) {
    ASSERT_EQ(PlxPollForPacket(s, 10), 0);
    polls++;
  }
  ASSERT_GE(s->physicalBytesReceived, static_cast<int64_t>(first.size()));
  for (int i = 0; i < 5; i++) {
    ASSERT_EQ(PlxPollForPacket(s, 10), 0);
    polls++;
  }
  release.open();
  while (PlxPollForPacket(s, 10) == 0) {
    polls++;
    ASSERT_LT(std::chrono::steady_clock::now(), limit);
  }
  // Complete only once all of it came, and then all of it is buffered.
  EXPECT_TRUE(*restSent);
  EXPECT_GT(polls, 5);
  const int64_t received = s->physicalBytesReceived;
  auto buf = static_cast<TwkTravBufType *>(malloc(TWK_TRAV_BUF_HDR_SIZE + 200000));
  buf->allocatedBytes = 200000;
  EXPECT_EQ(PlxReadTravBuf(s, buf), 0u);
  EXPECT_EQ(buf->usedBytes, 200000u);
  EXPECT_EQ(s->physicalBytesReceived, received);
  free(buf);
  PlxReadResult(s);
  PlxCloseConnection(s);
  raw.waitDone(30000);
}

TEST_F(ConnTest, PollHandlesAnErrorPacketAndDropsTheResultAfterIt) {
  startPeer(0, [](const peer::PeerCommand &, peer::PeerReply &r) {
    peer::PeerErrorRecord e;
    e.category = 231169;
    e.number = 2259;
    e.args = {0x9901};
    r.out.errorPacket(e);
    r.out.result();
    r.out.int32(5);
    r.out.result();
  });
  policy.action = [](PlxSession *, const TwkErrorSType &) {};
  request(kConnCode);
  EXPECT_EQ(errorOf([&] {
              for (const peer_wait::Deadline guard(60000); PlxPollForPacket(s, 20) == 0;) {
                ASSERT_FALSE(guard.passed()) << "no packet came";
              }
            }),
            0)
      << lastText;
  EXPECT_EQ(policy.served.size(), 1u);
  EXPECT_EQ(PlxReadInt(s), 5);
  PlxReadResult(s);
}

}  // namespace
