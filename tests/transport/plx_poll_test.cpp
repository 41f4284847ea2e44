// Polling for a reply and error packets that arrive while it is read: what a
// poll may grow its input to, that it never blocks on a partial error packet,
// the result behind a polled error, and an error record with a long
// compressed message that leaves the session in step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/peer_wait.h"
#include "peer_server.h"
#include "peer_writer.h"
#include "support/peer_link.h"

namespace {

constexpr uint8_t kPollCode = 71;
constexpr int kSilentMs = 20000;

class PollTest : public PeerLinkTest {
 protected:
  // Polls with a short time-out until `bytes` bytes have come in all; each
  // poll must answer 0 (no complete packet).
  void pollUntilReceived(int64_t bytes) {
    for (const peer_wait::Deadline guard; s->physicalBytesReceived < bytes;) {
      ASSERT_FALSE(guard.passed()) << "only " << s->physicalBytesReceived << " bytes came";
      ASSERT_EQ(PlxPollForPacket(s, 10), 0);
    }
  }
};

// The header of a plain traversal buffer whose body claims `wireSize` bytes.
std::vector<uint8_t> travHeader(uint32_t wireSize) {
  std::vector<uint8_t> h(16, 0);
  h[0] = PLX_MSG_CONTINUE;
  h[1] = PlxArg::OBJ_REPORTS;
  h[2] = 1;
  PlxStoreLe32(h.data() + 4, wireSize);
  return h;
}

TEST_F(PollTest, InputGrowsWithWhatArrivesNotWithWhatAHeaderDeclares) {
  constexpr uint32_t kDeclared = 0x70000000;  // 1.75 GB, never sent
  constexpr size_t kFirst = 1000;
  constexpr size_t kLater = 300000;
  peer::Server raw([&](peer::Conn &c) {
    std::vector<uint8_t> first = travHeader(kDeclared);
    first.resize(first.size() + kFirst, 0x5A);
    c.writeAll(first);
    uint8_t go;
    if (!c.readExact(&go, 1, kSilentMs)) return;
    c.writeAll(std::vector<uint8_t>(kLater, 0x5A));
    c.readSome(&go, 1, kSilentMs);  // until the client closes
  });
  const int fd = ConnectLoopback(raw.port());
  ASSERT_GE(fd, 0);
  attach(fd);

  pollUntilReceived(16 + kFirst);
  EXPECT_EQ(s->inBufSize, 131072);

  ASSERT_EQ(write(s->netConnection.socket, "g", 1), 1);
  pollUntilReceived(16 + kFirst + kLater);
  // Doubling while full: never more than twice what came, plus the margin.
  EXPECT_GT(s->inBufSize, static_cast<int64_t>(kLater));
  EXPECT_LE(s->inBufSize, 2 * static_cast<int64_t>(16 + kFirst + kLater) + 8192);
  PlxCloseConnection(s);
  raw.waitDone(kSilentMs);
}

TEST_F(PollTest, PollReturnsOnTimeAfterALoneErrorHeader) {
  // The header and the first item of an error record; the peer then stays
  // silent until the client gives up, so a poll that read the record blocking
  // would fail with 4137 when the peer finally closes, not answer 0.
  peer::PeerWriter w;
  w.errorHeader();
  w.oop(231169);
  const std::vector<uint8_t> partial = w.take();
  peer::Server raw([&](peer::Conn &c) {
    c.writeAll(partial);
    uint8_t end;
    c.readSome(&end, 1, kSilentMs);
  });
  const int fd = ConnectLoopback(raw.port());
  ASSERT_GE(fd, 0);
  attach(fd);

  EXPECT_EQ(errorOf([&] { pollUntilReceived(static_cast<int64_t>(partial.size())); }), 0)
      << lastText;
  EXPECT_EQ(errorOf([&] { EXPECT_EQ(PlxPollForPacket(s, 50), 0); }), 0) << lastText;
  EXPECT_EQ(s->inputLimit - s->inputPtr, static_cast<ptrdiff_t>(partial.size()));
  PlxCloseConnection(s);
  raw.waitDone(kSilentMs);
}

TEST_F(PollTest, TheResultBehindAPolledErrorIsDropped) {
  peer::PeerSessionConfig cfg;
  cfg.clientSwapped = false;
  makePeer(cfg).on(kPollCode, 0, [](const peer::PeerCommand &, peer::PeerReply &r) {
    peer::PeerErrorRecord e;
    e.category = 231169;
    e.number = 2710;
    e.message = "polled";
    r.out.errorPacket(e);
    r.out.result();
    // What the next poll must find first.
    r.out.int32(5);
    r.out.result();
  });
  connect();
  request(kPollCode);
  int number = 0;
  for (const peer_wait::Deadline guard; number == 0;) {
    ASSERT_FALSE(guard.passed()) << "no error came";
    number = errorOf([&] { PlxPollForPacket(s, 10); });
  }
  EXPECT_EQ(number, 2710);
  EXPECT_EQ(lastText, "polled");
  for (const peer_wait::Deadline guard; PlxPollForPacket(s, 10) == 0;) {
    ASSERT_FALSE(guard.passed()) << "no result came";
  }
  EXPECT_EQ(PlxReadInt(s), 5);
  PlxReadResult(s);
}

TEST_F(PollTest, ALongCompressedErrorMessageKeepsItsHeadAndTheSessionInStep) {
  peer::PeerSessionConfig cfg;
  cfg.clientSwapped = false;
  cfg.fullCompression = true;
  std::string message;
  for (int i = 0; message.size() < 1500; i++) message += "word" + std::to_string(i) + " ";
  message.resize(1500);
  std::atomic<int> calls{0};
  makePeer(cfg).on(kPollCode, 0, [&](const peer::PeerCommand &, peer::PeerReply &r) {
    if (calls++ == 0) {
      peer::PeerErrorRecord e;
      e.category = 231169;
      e.number = 2710;
      e.message = message;
      e.reason = "why";
      r.out.errorPacket(e);
      return;
    }
    r.out.int32(7);
    r.out.result();
  });
  connect();
  for (bool polled : {false, true}) {
    SCOPED_TRACE(polled ? "polled" : "read");
    request(kPollCode);
    EXPECT_EQ(errorOf([&] {
                if (polled) {
                  for (const peer_wait::Deadline guard; PlxPollForPacket(s, 10) == 0;) {
                    ASSERT_FALSE(guard.passed()) << "no packet came";
                  }
                } else {
                  PlxReadResult(s);
                }
              }),
              2710);
    EXPECT_EQ(std::string(policy.record.message), message.substr(0, 1024));
    EXPECT_STREQ(policy.record.reason, "why");
    EXPECT_NE(s->netConnection.socket, -1);
    // The next call reads its own reply.
    calls = 1;
    request(kPollCode);
    EXPECT_EQ(errorOf([&] { EXPECT_EQ(PlxReadInt(s), 7); }), 0) << lastText;
    PlxReadResult(s);
    calls = 0;
  }
}

}  // namespace
