// Compressed arrays on a session with the 8,192-byte threshold of a
// compressed login: the bytes on the wire are the ones the peer's writer
// encodes, and the compressed chunks pending after an array go out in one
// write instead of a write per threshold piece.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "peer_writer.h"
#include "support/peer_link.h"

namespace {

constexpr uint8_t kSendGatherCode = 50;

// Words of a small vocabulary: compresses to about half, as text does (a
// repeating pattern would shrink below the threshold and show nothing).
std::vector<uint8_t> textLike(size_t n) {
  static const char *const words[] = {"object", "session", "commit", "the",  "class", "method",
                                      "symbol", "value",   "index",  "of",   "array", "reply",
                                      "server", "client",  "string", "lock", "page",  "extent"};
  std::vector<uint8_t> out;
  uint32_t x = 2463534242u;
  while (out.size() < n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const char *w = words[x % (sizeof words / sizeof words[0])];
    out.insert(out.end(), w, w + strlen(w));
    out.push_back((x >> 8) % 9 == 0 ? '\n' : ' ');
    if ((x >> 12) % 5 == 0) {
      const std::string num = std::to_string(x >> 16);
      out.insert(out.end(), num.begin(), num.end());
    }
  }
  out.resize(n);
  return out;
}

class GatherTest : public PeerLinkTest {
 protected:
  // A transport on one end of a socket pair whose other end a thread reads
  // to its end into `wire` (joined in stop(), before the test's locals go).
  void start() {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    attach(fds[0]);
    s->fullCompressionEnabled = 1;
    s->sendThreshold = 8192;
    reader = std::thread([this, fd = fds[1]] {
      uint8_t buf[65536];
      for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) wire.insert(wire.end(), buf, buf + n);
      close(fd);
    });
  }
  void stop() {
    PlxCloseConnection(s);
    if (reader.joinable()) reader.join();
  }
  void TearDown() override {
    if (s != nullptr) stop();
    PeerLinkTest::TearDown();
  }
  // The writes to the connection recorded in the trace ring.
  int writes() const {
    int n = 0;
    for (const PlxTraceRecord &r : s->traceRing) n += r.kind == PLX_TRACE_WRITE && r.size > 0;
    return n;
  }

  std::thread reader;
  std::vector<uint8_t> wire;
};

struct GatherCase {
  const char *name;
  size_t bytes;
  bool itemAfter;  // an INT after the array
  // Most writes the command may take: the gathered array, then what the
  // finish sends.
  int mostWrites;
};

TEST_F(GatherTest, CompressedChunksGoOutTogetherWithTheSameBytes) {
  const GatherCase cases[] = {
      // About 2 KB compressed: below twice the threshold, the command stays
      // one write at its finish.
      {"one short chunk", 4000, true, 1},
      // About 90 KB compressed, within the buffer: one write after the
      // array, one for the INT at the finish (threshold pieces: about 10).
      {"pending at the array's end", 200000, true, 2},
      {"nothing after the array", 200000, false, 1},
      // About 450 KB: a write each time the 131,072-byte buffer is full, the
      // rest after the array (threshold pieces: about 55).
      {"longer than the buffer", 1 << 20, true, 6},
  };
  for (const GatherCase &c : cases) {
    SCOPED_TRACE(c.name);
    start();
    const std::vector<uint8_t> data = textLike(c.bytes);
    PlxBeginCmd(s, kSendGatherCode);
    PlxSendInt32(s, 7, PlxArg::INT);
    PlxSendByteArray(s, data.data(), static_cast<int64_t>(data.size()));
    if (c.itemAfter) PlxSendInt32(s, 9, PlxArg::INT);
    PlxFinishCmd(s);
    const int made = writes();
    stop();
    peer::PeerWriter w;
    w.setMode({false, true});
    w.command(1, kSendGatherCode);
    w.int32(7);
    w.byteArray(data);
    if (c.itemAfter) w.int32(9);
    const std::vector<uint8_t> expected = w.take();
    EXPECT_EQ(wire.size(), expected.size());
    EXPECT_TRUE(wire == expected);
    EXPECT_GE(made, 1);
    EXPECT_LE(made, c.mostWrites);
    reset();
    wire.clear();
  }
}

}  // namespace
