// What the readers do with input that breaks the wire's rules: every size
// is checked before it is used, and input that can no longer be framed in
// step closes the connection, so that the next call fails with 4137.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "peer_writer.h"
#include "support/peer_link.h"

namespace {

using InputChecksBytes = std::vector<uint8_t>;

struct InputChecksCase {
  const char *name;
  InputChecksBytes input;
  std::function<void(PlxSession *)> read;
  int number;
  const char *text;  // the exception's text, or null to skip
  bool closes;
};

InputChecksBytes chunk(size_t n, uint64_t total) {
  peer::PeerWriter w;
  InputChecksBytes body(n, 0x5A);
  w.arrayChunk(peer::ArgKind::byteArray, body, total, false);
  return w.take();
}

InputChecksBytes cat(std::initializer_list<InputChecksBytes> parts) {
  InputChecksBytes out;
  for (const InputChecksBytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct TravBufBox {
  std::vector<uint8_t> storage;
  TwkTravBufType *buf;
  explicit TravBufBox(uint32_t size) : storage(TWK_TRAV_BUF_HDR_SIZE + size, 0xEE) {
    buf = reinterpret_cast<TwkTravBufType *>(storage.data());
    buf->allocatedBytes = size;
    buf->usedBytes = 0;
  }
  // The body, reached through the storage (the record declares 8 bytes).
  const uint8_t *body() const { return storage.data() + TWK_TRAV_BUF_HDR_SIZE; }
};

void readBytes(PlxSession *s) {
  uint8_t buf[64];
  AssembleByteArray(s, buf, sizeof buf);
}

void readTrav(PlxSession *s) {
  TravBufBox box(2048);
  PlxReadTravBuf(s, box.buf);
}

class InputChecksTest : public PeerLinkTest {
 protected:
  void feed(const InputChecksBytes &bytes) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    peerEnd = fds[1];
    attach(fds[0]);
    ASSERT_EQ(write(peerEnd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void reset() override {
    if (peerEnd >= 0) close(peerEnd);
    peerEnd = -1;
    PeerLinkTest::reset();
  }
  int peerEnd = -1;
};

TEST_F(InputChecksTest, OutOfStepInputClosesTheConnection) {
  InputChecksBytes compressed;
  {
    peer::PeerWriter w;
    w.arrayChunk(peer::ArgKind::byteArray, InputChecksBytes(300, 1), 300, true);
    compressed = w.take();
    // Uncompressed length and total 301: the block decodes to 300 bytes.
    compressed[6] = static_cast<uint8_t>(compressed[6] + 1);
    compressed[8] = static_cast<uint8_t>(compressed[8] + 1);
  }
  InputChecksBytes badPad = chunk(8, 8);
  badPad[3] = 5;
  badPad.resize(badPad.size() + 5);
  InputChecksBytes travLiar = {8, 17, 1, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  travLiar.resize(travLiar.size() + 8 + 7, 0x11);
  const InputChecksBytes travHuge = {8, 17, 1, 0, 0xF0, 0xFF, 0xFF, 0xFF, 100, 0, 0, 0, 0, 0, 0, 0};
  const InputChecksBytes travTooBig = {8, 17, 1, 6, 10, 0, 0, 0, 0x00, 0x10, 0, 0, 0, 0, 0, 0};
  peer::PeerWriter e;
  e.errorHeader();
  e.oop(231169);
  e.errorHeader();
  const InputChecksBytes errInErr = e.take();
  const InputChecksBytes oopItem = {8, 2, 1, 0, 0x14, 0, 0, 0, 0, 0, 0, 0};
  const InputChecksBytes categoryOne = {9, 0, 0, 10, 8, 2, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};

  const InputChecksCase cases[] = {
      {"PAD_N of length 1",
       {11, 1, 0, 0},
       [](PlxSession *s) { PlxReadInt(s); },
       2231,
       "PAD_N packet length 1 outside 2 to 7",
       true},
      {"packet kind 25",
       {25},
       [](PlxSession *s) { PlxReadInt(s); },
       2231,
       "unknown packet kind 25 error 2231",
       true},
      {"argument kind 18",
       {8, 18, 0, 0},
       [](PlxSession *s) { PlxReadInt(s); },
       2233,
       "for PLX_MSG_CONTINUE, unknown arg kind 18",
       true},
      {"chunks that overshoot the array's total", chunk(16, 10), readBytes, 2239,
       "array chunks exceed the array's total", true},
      {"a later chunk of size 0", cat({chunk(8, 20), {8, 9, 0, 1, 0, 0, 0, 0}}), readBytes, 2239,
       "packet size zero in AssembleByteArray", true},
      {"a later chunk of another kind",
       cat({chunk(8, 20),
            {8, 13, 1, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
            InputChecksBytes(8, 0)}),
       readBytes, 2233, nullptr, true},
      {"a filler count that does not match the body", badPad, readBytes, 2239, nullptr, true},
      {"a traversal filler count the peer lies about", travLiar, readTrav, 2239,
       "traversal buffer pad does not match its wire size", true},
      {"a compressed traversal with a wire size beyond any block", travHuge, readTrav, 2166,
       "PlxReadTravBuf wireSize 4294967280 too large for uncomprSize 100", true},
      // A failure inside an item, its first chunk or an error record, leaves
      // the rest of the item behind.
      {"a compressed chunk that decodes to another size", compressed, readBytes, 2166, nullptr,
       true},
      {"an error packet inside an error record", errInErr, [](PlxSession *s) { PlxReadInt(s); },
       5007, nullptr, true},
      {"an error record of category 1", categoryOne, [](PlxSession *s) { PlxReadInt(s); }, 5007,
       nullptr, true},
      // Errors that leave the input in step keep the connection.
      {"a compressed traversal larger than the caller's buffer", travTooBig, readTrav, 2411,
       "PlxReadTravBuf uncomprSize 4096 > dest->allocatedBytes 2048", false},
      {"an item of another kind", oopItem, [](PlxSession *s) { PlxReadInt(s); }, 2233, "", false},
  };
  for (const InputChecksCase &c : cases) {
    SCOPED_TRACE(c.name);
    feed(c.input);
    const int64_t sizeBefore = s->inBufSize;
    EXPECT_EQ(errorOf([&] { c.read(s); }), c.number) << lastText;
    if (c.text != nullptr) {
      EXPECT_EQ(lastText, c.text);
    }
    EXPECT_EQ(s->netConnection.socket == -1, c.closes);
    EXPECT_EQ(s->inBufSize, sizeBefore);
    EXPECT_EQ(s->inReadErr, 0);
    if (c.closes) {
      EXPECT_EQ(errorOf([&] { request(80); }), 4137);
    }
    reset();
  }
}

TEST_F(InputChecksTest, PlainTraversalNeverWritesFillerIntoTheCallersBuffer) {
  // A 2,045-byte body with its 3 filler bytes, of which only the header is
  // buffered when the reader starts: the rest is read straight from the
  // connection.
  InputChecksBytes packet = {8, 17, 1, 3, 0xFD, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  peerEnd = fds[1];
  attach(fds[0]);
  ASSERT_EQ(write(peerEnd, packet.data(), packet.size()), 16);
  InputChecksBytes rest(2048, 0x22);
  rest[2045] = rest[2046] = rest[2047] = 0x99;
  ASSERT_EQ(write(peerEnd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  TravBufBox box(2048);
  EXPECT_EQ(PlxReadTravBuf(s, box.buf), 0u);
  EXPECT_EQ(box.buf->usedBytes, 2045u);
  EXPECT_EQ(box.body()[2044], 0x22);
  // The filler went elsewhere: the caller's bytes behind the body are as they were.
  EXPECT_EQ(box.body()[2045], 0xEE);
  EXPECT_EQ(box.body()[2047], 0xEE);
  EXPECT_EQ(s->inputPtr, s->inputLimit);
}

}  // namespace
