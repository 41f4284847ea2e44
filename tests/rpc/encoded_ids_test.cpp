// The encoded object-id arrays (encoder, decoder and count, over tables and
// random sorted sets), the free object id requests, and the buffer
// functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "rpc_init.h"
#include "support/rpc_peer_rig.h"
#include "twk_encoded_ids.h"
#include "twk_error.h"
#include "twk_err_jump.h"

namespace encoded_ids_test {

using Oops = std::vector<OopType>;

struct EncodeCase {
  const char *name;
  Oops refs;
  bool sort;
  int32_t answer;
  Oops words;  // the words written (answer of them), when answer >= 0
};

// Runs of three or more references, each 256 above the one before (as in 0x101, 0x201, 0x301,
// 0x401), are written as first word, the marker 1, last word. Other stretches are copied as they
// are. With four or more references and no sort, a repeat or a fall in value gives -1, while three
// references are copied unchanged even out of order.
TEST(EncodedIds, EncoderTable) {
  const std::vector<EncodeCase> cases = {
      {"a run of four", {0x101, 0x201, 0x301, 0x401}, false, 3, {0x101, 1, 0x401}},
      {"no run when the second next is not +512",
       {0x101, 0x201, 0x501, 0x601},
       false,
       4,
       {0x101, 0x201, 0x501, 0x601}},
      {"three copied unchanged, not ascending",
       {0x301, 0x101, 0x201},
       false,
       3,
       {0x301, 0x101, 0x201}},
      {"a repeated reference", {0x101, 0x201, 0x201, 0x601}, false, -1, {}},
      {"descending", {0x601, 0x501, 0x401, 0x301}, false, -1, {}},
      {"sorted first", {0x401, 0x101, 0x301, 0x201}, true, 3, {0x101, 1, 0x401}},
      {"a repeat of a run's last after the run", {0x101, 0x201, 0x301, 0x301}, false, -1, {}},
      {"a smaller reference after a run", {0x101, 0x201, 0x301, 0x105}, false, -1, {}},
      {"two runs",
       {0x101, 0x201, 0x301, 0x1001, 0x1101, 0x1201, 0x1301},
       false,
       6,
       {0x101, 1, 0x301, 0x1001, 1, 0x1301}},
      {"a single and a run", {0x5, 0x101, 0x201, 0x301}, false, 4, {0x5, 0x101, 1, 0x301}},
  };
  for (const EncodeCase &c : cases) {
    SCOPED_TRACE(c.name);
    Oops refs = c.refs;
    // The output is as long as the input, the most the encoder may write; the 0xEEEE fill shows
    // which words it actually wrote.
    Oops out(refs.size(), 0xEEEE);
    const int32_t n =
        TwkEncodeOopArray(refs.data(), int32_t(refs.size()), out.data(), c.sort ? 1 : 0);
    ASSERT_EQ(n, c.answer);
    if (n < 0) continue;
    EXPECT_EQ(Oops(out.begin(), out.begin() + n), c.words);
    // The count read back from the encoded words must equal the number of original references,
    // with each run expanded.
    EXPECT_EQ(TwkFetchNumEncodedOops(out.data(), n), int32_t(c.refs.size()));
  }
}

// Three words stand for four references: a max of 3 is refused with -1 before any slot is written,
// and a max of 4 expands the run in full.
TEST(EncodedIds, DecoderRefusesASmallMaxAndWritesNothing) {
  const Oops words = {0x101, 1, 0x401};
  Oops out(4, 0x77);
  EXPECT_EQ(TwkDecodeOopArray(words.data(), 3, out.data(), 3), -1);
  EXPECT_EQ(out, Oops(4, 0x77));
  EXPECT_EQ(TwkDecodeOopArray(words.data(), 3, out.data(), 4), 4);
  EXPECT_EQ(out, (Oops{0x101, 0x201, 0x301, 0x401}));
}

// Words no encoder writes, as a session process might send them: the
// decoder stays inside its input and its max, and its count is what it
// writes.
TEST(EncodedIds, DecoderOnMalformedWords) {
  struct Case {
    const char *name;
    Oops words;
    int32_t count;
  };
  // Each count is what TwkFetchNumEncodedOops answers and also what the decoder writes when given
  // that count as its max. The last case's run is larger than int32 can hold and is expected to
  // count as INT32_MAX.
  const std::vector<Case> cases = {
      {"a marker as the last word", {0x101, 1}, 1},
      {"a marker alone", {1}, 0},
      {"two markers", {1, 1}, 1},  // the second is the first's last word
      {"a run going down", {0x401, 1, 0x101}, 2},
      {"a run to a reference of another low byte", {0x101, 1, 0x280}, 3},
      {"a run from the start", {1, 0x401}, 4},
      {"a run so long its count is beyond int32", {0x101, 1, 0xFFFFFFFFFFFFFF01ull}, INT32_MAX},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly the given words, so that a read past them is caught by the
    // sanitizers.
    std::unique_ptr<OopType[]> in(new OopType[c.words.size()]);
    std::copy(c.words.begin(), c.words.end(), in.get());
    const int32_t n = int32_t(c.words.size());
    EXPECT_EQ(TwkFetchNumEncodedOops(in.get(), n), c.count);
    // A count too large to allocate is checked only for refusal against a max of 16.
    if (c.count > 16) {
      Oops out(16);
      EXPECT_EQ(TwkDecodeOopArray(in.get(), n, out.data(), 16), -1);
      continue;
    }
    // One spare slot, so that a count of zero still allocates; the max passed to the decoder is
    // the count itself.
    std::unique_ptr<OopType[]> out(new OopType[size_t(c.count) + 1]);
    EXPECT_EQ(TwkDecodeOopArray(in.get(), n, out.get(), c.count), c.count);
  }
}

TEST(EncodedIds, RoundTripsOnRandomSortedSets) {
  // A fixed seed, so that a failing round repeats with the same sets.
  std::mt19937_64 rng(20);
  for (int round = 0; round < 500; round++) {
    std::set<OopType> ids;
    const int n = int(rng() % 300);
    uint64_t id = rng() % 1000 + 2;
    while (int(ids.size()) < n) {
      // Mostly consecutive ids, with gaps and the odd large jump.
      const uint64_t r = rng() % 10;
      // Six steps in ten are +1, so runs of consecutive ids are frequent; the others leave gaps of
      // up to 5 or up to 100000.
      id += r < 6 ? 1 : r < 9 ? rng() % 5 + 1 : rng() % 100000 + 1;
      // Shifting the id left by 8 and setting the low byte to 1 makes consecutive ids differ by
      // 256, the step the encoder folds into a run.
      ids.insert(id * 256 + 1);
    }
    Oops refs(ids.begin(), ids.end());
    // The references are shuffled, so the sort flag passed as 1 below has work to do.
    std::shuffle(refs.begin(), refs.end(), rng);
    Oops encoded(refs.size() + 1);
    const int32_t words = TwkEncodeOopArray(refs.data(), int32_t(refs.size()), encoded.data(), 1);
    ASSERT_GE(words, 0);
    // The encoded form never needs more words than there are references.
    ASSERT_LE(words, int32_t(refs.size()));
    ASSERT_EQ(TwkFetchNumEncodedOops(encoded.data(), words), int32_t(refs.size()));
    Oops decoded(refs.size() + 1);
    // The max is exactly the reference count; the spare slot in decoded is cut off next.
    ASSERT_EQ(TwkDecodeOopArray(encoded.data(), words, decoded.data(), int32_t(refs.size())),
              int32_t(refs.size()));
    decoded.resize(refs.size());
    // Fewer than 4 are stored as given, unsorted.
    EXPECT_EQ(decoded, refs.size() < 4 ? refs : Oops(ids.begin(), ids.end()));
  }
}

TEST(EncodedIds, CompressionAndSwapping) {
  std::string text;
  for (int i = 0; i < 200; i++) text += "traversal ";
  std::vector<uint8_t> packed(4096);
  uint64_t packedLen = 0xFFFFFFFF00000000ull | packed.size();  // the high half is not capacity
  // TwkCompress answers 0 on success and sets packedLen to the bytes written; 200 repeats of one
  // word must come out shorter than the text.
  ASSERT_EQ(TwkCompress(packed.data(), &packedLen, text.data(), int32_t(text.size())), 0);
  EXPECT_LT(packedLen, text.size());
  std::vector<char> back(text.size());
  uint64_t backLen = back.size();
  ASSERT_EQ(TwkUncompress(back.data(), &backLen, packed.data(), int32_t(packedLen)), 0);
  EXPECT_EQ(std::string(back.data(), backLen), text);
  uint64_t tooSmall = 10;
  // A 10-byte output cannot hold the text, so decompressing into it answers nonzero.
  EXPECT_NE(TwkUncompress(back.data(), &tooSmall, packed.data(), int32_t(packedLen)), 0);

  std::vector<char> lz(4096);
  const int32_t lzLen =
      TwkCompressUsingLz4(text.data(), lz.data(), int32_t(text.size()), int32_t(lz.size()));
  ASSERT_GT(lzLen, 0);
  std::vector<char> lzBack(text.size());
  EXPECT_EQ(TwkUncompressUsingLz4(lz.data(), lzBack.data(), lzLen, int32_t(lzBack.size())),
            int32_t(text.size()));
  EXPECT_EQ(std::string(lzBack.data(), lzBack.size()), text);
  // An LZ4 output capacity of 10 is refused with a negative length.
  EXPECT_LT(TwkUncompressUsingLz4(lz.data(), lzBack.data(), lzLen, 10), 0);

  uint32_t u[2] = {0x01020304, 0xA0B0C0D0};
  // Both 32-bit words are byte-reversed in place.
  TwkSwapBytesUint(u, 2);
  EXPECT_EQ(u[0], 0x04030201u);
  EXPECT_EQ(u[1], 0xD0C0B0A0u);
  uint16_t h[3] = {0x0102, 0xA0B0, 0x7777};
  // Only the first 2 of the 3 halfwords are swapped.
  TwkSwapBytesUshort(h, 2);
  EXPECT_EQ(h[0], 0x0201);
  EXPECT_EQ(h[1], 0xB0A0);
  EXPECT_EQ(h[2], 0x7777);  // beyond n
}

// ---- Free object ids against the stand-in. ----

class FreeOopsTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    rpc_test::ResetCallState();
    // The encoding switch starts off, so each test decides for itself whether to turn it on.
    TwkSupSettings().freeOopEncoding = 0;
    // Request 83 answers the asked-for number of ids counting up from 0x9000, each shifted left by
    // 8 with low byte 1.
    rig.session.on(83, 1, [](const peer::PeerCommand &c, peer::PeerReply &r) {
      std::vector<uint64_t> ids;
      for (int32_t i = 0; i < c.items[0].asInt(); i++)
        ids.push_back(uint64_t(0x9000 + i) * 256 + 1);
      r.out.oopArray(ids);
    });
    // Request 143 records the capacity it was sent and answers with whatever encodedReply the test
    // has set.
    rig.session.on(143, 1, [this](const peer::PeerCommand &c, peer::PeerReply &r) {
      lastCapacity = c.items[0].asInt();
      r.out.oopArray(encodedReply);
    });
  }
  void TearDown() override {
    // Turned off again, so that a switch set by TwkEnableFreeOopEncoding does not carry into the
    // next test.
    TwkSupSettings().freeOopEncoding = 0;
    rig.finish();
  }
  std::vector<uint8_t> codes() {
    std::vector<uint8_t> v;
    for (const auto &c : rig.session.commands()) v.push_back(c.code);
    return v;
  }
  rpc_test::PeerRig rig{GetParam()};
  std::vector<uint64_t> encodedReply;
  int32_t lastCapacity = -1;
};

TEST_P(FreeOopsTest, PlainEncodedAndRefused) {
  rig.start();
  // A single free id comes from request 83 and is the first id it hands out.
  EXPECT_EQ(TwkGetFreeOop(), uint64_t(0x9000) * 256 + 1);

  // Without the switch, and with fewer than 10 even with it: request 83.
  Oops out(12, 0);
  TwkGetFreeOops(12, out.data());
  EXPECT_EQ(out[11], uint64_t(0x9000 + 11) * 256 + 1);
  TwkEnableFreeOopEncoding();
  Oops nine(9, 0);
  TwkGetFreeOops(9, nine.data());
  EXPECT_EQ(nine[8], uint64_t(0x9000 + 8) * 256 + 1);
  EXPECT_EQ(codes(), (std::vector<uint8_t>{83, 83, 83}));

  // With it and 10 or more: request 143, decoded.
  encodedReply = {0x5001, 1, 0x5001 + 9 * 256};
  // Eleven slots holding the sentinel 0x77: the ten decoded ids must leave the eleventh untouched.
  Oops ten(11, 0x77);
  TwkGetFreeOops(10, ten.data());
  TwkErrorSType err;
  // Any error is printed, so that a failure on the encoded path shows its number and text.
  ASSERT_EQ(TwkErr(&err), 0) << err.number << " " << err.message;
  EXPECT_EQ(lastCapacity, 10);
  for (int i = 0; i < 10; i++) EXPECT_EQ(ten[size_t(i)], 0x5001u + uint64_t(i) * 256);
  EXPECT_EQ(ten[10], 0x77u);

  // A reply standing for more than was asked for: 2239, out untouched.
  encodedReply = {0x5001, 1, 0x5001 + 10 * 256};
  Oops over(10, 0x66);
  TwkGetFreeOops(10, over.data());
  ASSERT_EQ(TwkErr(&err), 1);
  EXPECT_EQ(err.number, 2239);
  EXPECT_EQ(over, Oops(10, 0x66));

  // The encoded request alone: the count received replaces the capacity.
  encodedReply = {0x5001, 1, 0x5401};
  int32_t count = 8;
  Oops words(8, 0);
  TwkGetFreeOopsEncoded(&count, words.data());
  // Three words came back, so count becomes 3, while the request itself carried capacity 8.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(words[2], 0x5401u);
  EXPECT_EQ(lastCapacity, 8);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, FreeOopsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "BigEndianPeer" : "LittleEndianPeer";
                         });

}  // namespace encoded_ids_test
