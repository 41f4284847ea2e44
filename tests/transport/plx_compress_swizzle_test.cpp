// LZ4 blocks of the transport against the stand-in peer's codec and the
// golden vectors, and the byte reversal of traversal buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/golden_compare.h"
#include "peer/peer_golden_vectors.h"
#include "peer_compress.h"
#include "peer_obj_reports.h"
#include "plx_compress.h"
#include "plx_swizzle.h"
#include "support/session_fixture.h"
#include "support/test_policy.h"
#include "plx_exception.h"
#include "plx_transport.h"
#include "plx_wire.h"

namespace {

// Fixture for the codec tests: a heap session set up with the test policy, where bytes can be
// placed straight into the input buffer and an expected PlxException can be turned into its number
// and text.
class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing these variables keeps the session's setup from depending on the environment the
    // tests run in.
    unsetenv("TARNWELL_PLX_BUFFER");
    unsetenv("TW_PLX_DEBUG");
    s = static_cast<PlxSession *>(malloc(sizeof(PlxSession)));
    ASSERT_EQ(PlxInitSession(s, 1, &policy), 1);
  }
  void TearDown() override { PlxFreeSession(&s); }
  // Puts bytes into the input as if read from the connection.
  void receive(const uint8_t *p, size_t n) {
    memcpy(s->inputLimit, p, n);
    s->inputLimit += n;
    s->physicalBytesReceived += static_cast<int64_t>(n);
  }
  // Returns 0 when f returns normally; on a PlxException it keeps the text for later checks and
  // returns the exception's number. Other exceptions pass through.
  int errorOf(const std::function<void()> &f) {
    text.clear();
    try {
      f();
    } catch (const PlxException &e) {
      text = e.text();
      return e.number();
    }
    return 0;
  }
  TestPolicy policy;
  PlxSession *s = nullptr;
  std::string text;
};

TEST(CompressBound, IsTheWorstCaseOfOneBlock) {
  // The bound is n + n / 255 + 16: 16000 + 62 + 16 = 16078, and an empty input still reserves 16
  // bytes.
  EXPECT_EQ(UtlCompressBound(16000), 16078u);
  EXPECT_EQ(UtlCompressBound(0), 16u);
  EXPECT_EQ(UtlCompressBound(0x7E000000), 0x7E000000u + 0x7E000000u / 255 + 16);
  // One byte above the largest input the bound accepts gives 0 instead of a size.
  EXPECT_EQ(UtlCompressBound(0x7E000001), 0u);
}

// The client's encoder gives the blocks of the peer's golden vectors, and
// decodes the whole vectors (header in either order) to the plain bytes.
TEST_F(CodecTest, CompressedGoldenVectorsOfThePeer) {
  struct Case {
    const char *name;
    std::string plain;
    bool swap;
    const uint8_t *packet;
    size_t length;
  };
  const Case cases[] = {
      {"hello", "hello", false, peer_golden::kByteArrayHelloCompressedLE,
       sizeof peer_golden::kByteArrayHelloCompressedLE},
      {"32 x a, big-endian header", std::string(32, 'a'), true,
       peer_golden::kByteArray32aCompressedBE, sizeof peer_golden::kByteArray32aCompressedBE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t n = static_cast<uint32_t>(c.plain.size());
    // The block is written just after a 16-byte header, in a buffer rounded up to 8 so the padding
    // after the block fits.
    std::vector<uint8_t> out(PLX_ARRAY_HEADER_SIZE + PlxRound8(UtlCompressBound(n)), 0);
    const uint64_t wire = plxCompress(s, out.data() + 16, UtlCompressBound(n),
                                      reinterpret_cast<const uint8_t *>(c.plain.data()), n);
    const size_t len = PlxPutArrayHeader(out.data(), c.swap, PlxArg::BYTE_ARRAY,
                                         static_cast<uint32_t>(wire), n, n);
    // The range starting at 16 + wire, with the pad's length, covers the bytes after the block,
    // which are handed to the comparison separately.
    EXPECT_TRUE(SameWireBytes(out.data(), len, c.packet, c.length,
                              {{static_cast<size_t>(16 + wire), PlxPadOf(wire)}}));

    // swapMode makes the reader take the header in the byte order the vector was written in.
    // Reaching inputLimit shows the whole packet, padding included, was consumed.
    s->swapMode = c.swap;
    receive(c.packet, c.length);
    char got[64] = "";
    EXPECT_EQ(AssembleByteArray(s, reinterpret_cast<uint8_t *>(got), sizeof got), n);
    EXPECT_EQ(std::string(got, n), c.plain);
    EXPECT_EQ(s->inputPtr, s->inputLimit);
  }
}

TEST_F(CodecTest, EachCodecDecodesTheOthersBlocks) {
  std::vector<uint8_t> plain(16000);
  // For i up to 11 the value is 0, so the data starts with a run of equal bytes and compresses.
  for (size_t i = 0; i < plain.size(); i++) plain[i] = static_cast<uint8_t>((i * i) >> 7);
  std::vector<uint8_t> ours(UtlCompressBound(plain.size()));
  const uint64_t n = plxCompress(s, ours.data(), ours.size(), plain.data(), plain.size());
  // The savings counter grows by the plain size minus the size of the block produced.
  EXPECT_EQ(s->bytesSavedByCompression, static_cast<int64_t>(plain.size() - n));
  std::vector<uint8_t> back;
  ASSERT_TRUE(peer::PeerUncompress(ours.data(), n, plain.size(), back));
  EXPECT_EQ(back, plain);

  const std::vector<uint8_t> theirs = peer::PeerCompress(plain.data(), plain.size());
  std::vector<uint8_t> mine(plain.size());
  // The last argument is a line number that appears in the error text, as the second failure below
  // shows with 9.
  plxUncompress(s, theirs.data(), theirs.size(), plain.size(), mine.data(), mine.size(), __LINE__);
  EXPECT_EQ(mine, plain);

  // A block that decodes to another size than announced.
  EXPECT_EQ(errorOf([&] {
              // Announcing one byte fewer than the block holds makes the decode fail inside the
              // LZ4 call.
              plxUncompress(s, theirs.data(), theirs.size(), plain.size() - 1, mine.data(),
                            mine.size(), 7);
            }),
            2166);
  EXPECT_NE(text.find("; LZ4_decompress_safe failure"), std::string::npos) << text;
  EXPECT_EQ(errorOf([&] {
              // A destination of 10 bytes is refused before decoding, because the announced size
              // of 16000 would not fit.
              plxUncompress(s, theirs.data(), theirs.size(), plain.size(), mine.data(), 10, 9);
            }),
            2166);
  EXPECT_EQ(text,
            "plxUncompress failed decompression would exceed size of destination buffer, destSize "
            "10 < uncomprSize 16000, line 9");
}

// Six reports, one of each kind noted below, so the little- and big-endian encodings built from
// them hold the same content.
std::vector<peer::PeerObjReport> reportsOfEveryKind() {
  std::vector<peer::PeerObjReport> r(6);
  r[0].objId = 0x1234501;
  r[0].idxSizeBits = (2ull << 24) | 0x4;  // pointers
  r[0].value = peer::PeerOopsValue({0x14, 0x7701});
  r[1].objId = 0x2234501;
  r[1].idxSizeBits = (3ull << 24) | (1ull << 8) | 0x5;  // two-byte elements
  r[1].value = {1, 2, 3, 4, 5, 6};
  r[2].objId = 0x3234501;
  r[2].idxSizeBits = (2ull << 24) | (2ull << 8) | 0x5;  // four-byte elements
  r[2].value = {1, 2, 3, 4, 5, 6, 7, 8};
  r[3].objId = 0x4234501;
  r[3].idxSizeBits = (1ull << 24) | (3ull << 8) | 0x5;  // eight-byte elements
  r[3].value = {1, 2, 3, 4, 5, 6, 7, 8};
  r[4].objId = 0x5234501;
  r[4].idxSizeBits = 3;  // special, no value: the header alone is reversed
  r[5].objId = 0x6234501;
  r[5].namedSize = -3;
  r[5].idxSizeBits = (5ull << 24) | 0x5;  // plain bytes
  r[5].value = {'h', 'e', 'l', 'l', 'o'};
  return r;
}

TEST_F(CodecTest, TraversalBuffersAreReversedBothWays) {
  const std::vector<uint8_t> little = peer::PeerEncodeReports(reportsOfEveryKind(), false);
  const std::vector<uint8_t> big = peer::PeerEncodeReports(reportsOfEveryKind(), true);
  ASSERT_EQ(little.size(), big.size());
  // Received: in place, and into a destination.
  std::vector<uint8_t> work = big;
  // A null destination with size 0 reverses in place.
  swizzleTravBuf(s, work.data(), work.data() + work.size(), nullptr, 0);
  EXPECT_EQ(work, little);
  std::vector<uint8_t> src = big;
  std::vector<uint8_t> dest(big.size() + 8, 0);
  // The destination is 8 bytes larger than needed; only its first big.size() bytes are compared,
  // and the source must stay untouched.
  swizzleTravBuf(s, src.data(), src.data() + src.size(), dest.data(), dest.size());
  EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + big.size()), little);
  EXPECT_EQ(src, big);
  // Sent: sizes and flags are read before the header is reversed.
  work = little;
  swizzleTravBufOut(s, work.data(), work.data() + work.size(), nullptr, 0);
  EXPECT_EQ(work, big);
}

TEST_F(CodecTest, CorruptTraversalBuffersAreRefusedBeforeTheyAreRead) {
  std::vector<uint8_t> one = peer::PeerEncodeReports(reportsOfEveryKind(), true);
  struct Case {
    const char *name;
    size_t keep;         // bytes of the body handed to the walk
    uint32_t valueSize;  // replaces the first report's value-buffer size (big-endian), 0: keep
    size_t destSize;     // 0: in place
    const char *text;
  };
  const Case cases[] = {
      {"a body shorter than one header", 30, 0, 0, "swizzleTravBuf body size"},
      {"a value buffer that runs past the end", one.size(), 0x100000, 0,
       "swizzleTravBuf body size"},
      {"a body cut inside its second report's header", 40 + 16 + 20, 0, 0,
       "swizzleTravBuf body size"},
      {"a destination smaller than the body", one.size(), 0, 40, "swizzleTravBuf size"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // An exactly sized heap copy, so that a read past its end is caught.
    std::vector<uint8_t> body(one.begin(), one.begin() + c.keep);
    // Storing the swapped value little-endian puts the big-endian form of valueSize in the first
    // four bytes of the body.
    if (c.valueSize != 0) PlxStoreLe32(body.data(), __builtin_bswap32(c.valueSize));
    std::vector<uint8_t> dest(c.destSize);
    EXPECT_EQ(errorOf([&] {
                swizzleTravBuf(s, body.data(), body.data() + body.size(),
                               c.destSize ? dest.data() : nullptr, c.destSize);
              }),
              2167);
    EXPECT_EQ(text, c.text);
  }
  // Each call's two 8-byte ranges lie inside the 17-byte array, so the refusals depend only on
  // where the pointers start.
  alignas(8) uint8_t bytes[17] = {};
  // The source starts at an odd offset from an 8-aligned base.
  EXPECT_EQ(errorOf([&] { PlxSwizzleByteBody(s, 2, bytes + 1, 8, bytes + 8); }), 2167);
  EXPECT_EQ(text, "PlxSwizzleByteBody src");
  // The destination starts four bytes past an 8-aligned base.
  EXPECT_EQ(errorOf([&] { PlxSwizzleByteBody(s, 3, bytes, 8, bytes + 4); }), 2167);
  EXPECT_EQ(text, "PlxSwizzleByteBody dest");
}

}  // namespace
