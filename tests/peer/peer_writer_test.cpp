// The peer's writer: where arrays are cut into chunks, which chunks are
// compressed, compressed traversal buffers, and refused misuse.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "peer_codec.h"

namespace {

using peer::ArgKind;
using peer::PeerEvent;
using peer::PeerPacket;
using peer::PeerReader;
using peer::PeerStatus;
using peer::PeerWriter;

// The events the reader produced, and the argument packets kept with their wire details for
// checking chunking and compression.
struct ReadBack {
  std::vector<PeerEvent> events;
  std::vector<PeerPacket> packets;
};

// Besides collecting, it checks that the stream ends cleanly: the reader waits for more and holds
// no leftover bytes.
ReadBack readBack(const std::vector<uint8_t> &bytes, bool swapped) {
  PeerReader r({.swapped = swapped});
  r.feed(bytes.data(), bytes.size());
  ReadBack out;
  PeerEvent ev;
  PeerStatus st;
  while ((st = r.next(ev)) == PeerStatus::ok) out.events.push_back(ev);
  EXPECT_EQ(st, PeerStatus::needMore) << r.error();
  EXPECT_EQ(r.buffered(), 0u);
  // Packets of other kinds are dropped so that indices count only the chunks of the array.
  for (auto &p : r.takePackets())
    if (p.kind == peer::PacketKind::argument) out.packets.push_back(std::move(p));
  return out;
}

// Elements per chunk, and totals: the first says the count, later ones all ones.
std::vector<size_t> chunkSizes(const ReadBack &rb, size_t count) {
  std::vector<size_t> sizes;
  for (size_t i = 0; i < rb.packets.size(); i++) {
    const PeerPacket &p = rb.packets[i];
    EXPECT_EQ(p.total, i == 0 ? uint64_t(count) : peer::kLaterChunkTotal);
    // A chunk's element count is its body length divided by the kind's element width.
    sizes.push_back(p.body.size() / peer::PeerArrayElementWidth(p.arg));
  }
  return sizes;
}

// count elements are written in one call. chunks lists the expected element count of each chunk,
// in order.
struct ChunkCase {
  const char *name;
  ArgKind kind;
  size_t count;
  std::vector<size_t> chunks;
};

TEST(PeerWriter, ArraysAreCutAtTheKindsLimits) {
  // For bytes, OOPs and units the limit is 16,000 bytes: 16,000 × 1, 2,000 × 8 and 8,000 × 2. For
  // ints it is 2,000 elements.
  const ChunkCase cases[] = {
      {"16,000 bytes: one chunk", ArgKind::byteArray, 16000, {16000}},
      {"16,001 bytes: 16,000 and 1", ArgKind::byteArray, 16001, {16000, 1}},
      {"2,000 OOPs: one chunk", ArgKind::oopArray, 2000, {2000}},
      {"2,001 OOPs: 2,000 and 1", ArgKind::oopArray, 2001, {2000, 1}},
      {"4,001 ints: 2,000, 2,000 and 1", ArgKind::intArray, 4001, {2000, 2000, 1}},
      {"8,001 units: 8,000 and 1", ArgKind::u16Array, 8001, {8000, 1}},
  };
  for (const ChunkCase &c : cases) {
    SCOPED_TRACE(c.name);
    for (bool swapped : {false, true}) {
      PeerWriter w({.swapped = swapped});
      // All four inputs are built on every pass, but only the one matching c.kind is written.
      std::vector<uint8_t> bytes(c.count);
      std::iota(bytes.begin(), bytes.end(), uint8_t(1));
      std::vector<uint64_t> words(c.count);
      std::iota(words.begin(), words.end(), uint64_t(0x1000000000));
      std::vector<int32_t> ints(c.count);
      // The ints start at -2000, so negative values are checked as well as positive ones.
      std::iota(ints.begin(), ints.end(), -2000);
      std::vector<uint16_t> units(c.count);
      std::iota(units.begin(), units.end(), uint16_t(0x100));
      if (c.kind == ArgKind::byteArray) w.byteArray(bytes);
      if (c.kind == ArgKind::oopArray) w.oopArray(words);
      if (c.kind == ArgKind::intArray) w.intArray(ints);
      if (c.kind == ArgKind::u16Array) w.u16Array(units);

      ReadBack rb = readBack(w.take(), swapped);
      EXPECT_EQ(chunkSizes(rb, c.count), c.chunks);
      ASSERT_EQ(rb.events.size(), 1u);
      const peer::PeerItem &item = rb.events[0].item;
      if (c.kind == ArgKind::byteArray) {
        EXPECT_EQ(item.bytes, bytes);
      }
      if (c.kind == ArgKind::oopArray) {
        EXPECT_EQ(item.words, words);
      }
      if (c.kind == ArgKind::intArray) {
        ASSERT_EQ(item.words.size(), ints.size());
        // Each int comes back as a 64-bit word holding its sign-extended value, so -2000 compares
        // equal after the cast.
        for (size_t i = 0; i < ints.size(); i++) ASSERT_EQ(int64_t(item.words[i]), ints[i]);
      }
      if (c.kind == ArgKind::u16Array) {
        EXPECT_EQ(item.units, units);
      }
    }
  }
}

// With compression on, a chunk of more than 200 plain bytes is compressed,
// one of 200 is not; in swap mode elements are reversed before compression.
TEST(PeerWriter, FullCompressionAbove200Bytes) {
  // compressed says whether the single chunk must arrive compressed.
  struct Case {
    const char *name;
    ArgKind kind;
    size_t count;
    bool compressed;
  };
  const Case cases[] = {
      {"200 bytes", ArgKind::byteArray, 200, false},
      {"201 bytes", ArgKind::byteArray, 201, true},
      {"25 OOPs (200 bytes)", ArgKind::oopArray, 25, false},
      {"26 OOPs", ArgKind::oopArray, 26, true},
      {"100 units (200 bytes)", ArgKind::u16Array, 100, false},
      {"101 units", ArgKind::u16Array, 101, true},
  };
  for (const Case &c : cases) {
    for (bool swapped : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (swapped ? " swapped" : ""));
      PeerWriter w({.swapped = swapped, .fullCompression = true});
      std::vector<uint8_t> bytes(c.count, 'x');
      std::vector<uint64_t> words(c.count, 0x0102030405060708);
      std::vector<uint16_t> units(c.count, 0x0102);
      if (c.kind == ArgKind::byteArray) w.byteArray(bytes);
      if (c.kind == ArgKind::oopArray) w.oopArray(words);
      if (c.kind == ArgKind::u16Array) w.u16Array(units);
      ReadBack rb = readBack(w.take(), swapped);
      ASSERT_EQ(rb.packets.size(), 1u);
      // 201 bytes, 26 × 8 = 208 and 101 × 2 = 202 exceed 200; 200, 25 × 8 and 100 × 2 do not.
      size_t plain = c.count * peer::PeerArrayElementWidth(c.kind);
      // An uncompressedLength of 0 marks a chunk sent plain. Otherwise it holds the plain size.
      EXPECT_EQ(rb.packets[0].uncompressedLength, c.compressed ? plain : 0u);
      if (c.compressed) {
        EXPECT_LT(rb.packets[0].wireLength, plain);  // repetitive data shrinks
        // A compressed chunk's padding follows its compressed length, not its plain one.
        EXPECT_EQ(rb.packets[0].pad, peer::PeerPadTo8(rb.packets[0].wireLength));
      }
      const peer::PeerItem &item = rb.events.at(0).item;
      if (c.kind == ArgKind::byteArray) {
        EXPECT_EQ(item.bytes, bytes);
      }
      if (c.kind == ArgKind::oopArray) {
        EXPECT_EQ(item.words, words);
      }
      if (c.kind == ArgKind::u16Array) {
        EXPECT_EQ(item.units, units);
      }
    }
  }
}

TEST(PeerWriter, CompressedTraversalBufferRoundTrips) {
  // Report i carries i words of value, so the value sizes range from 0 to 29 words. Each objId is
  // distinct: 0x101, 0x201 and so on.
  std::vector<peer::PeerObjReport> reports(30);
  for (size_t i = 0; i < reports.size(); i++) {
    reports[i].objId = (i + 1) << 8 | 1;
    reports[i].objClass = 0x10501;
    reports[i].idxSizeBits = uint64_t(i) << 24;
    reports[i].value = peer::PeerOopsValue(std::vector<uint64_t>(i, 0x14));
  }
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "swapped" : "plain");
    std::vector<uint8_t> body = peer::PeerEncodeReports(reports, swapped);
    PeerWriter w({.swapped = swapped});
    // The final true asks for the traversal buffer to be compressed. uncompressedLength must then
    // equal the encoded body size.
    w.travBuf(body, 0, true);
    ReadBack rb = readBack(w.take(), swapped);
    ASSERT_EQ(rb.packets.size(), 1u);
    EXPECT_EQ(rb.packets[0].uncompressedLength, body.size());
    EXPECT_LT(rb.packets[0].wireLength, body.size());
    std::vector<peer::PeerObjReport> got;
    // The reader returns the decompressed body. Decoding it with the same order must give back all
    // 30 reports.
    ASSERT_EQ(peer::PeerDecodeReports(rb.events[0].item.bytes.data(),
                                      rb.events[0].item.bytes.size(), swapped, got, nullptr),
              PeerStatus::ok);
    EXPECT_EQ(got, reports);
  }
}

// A result is written first, so the check below also shows that the earlier output survives each
// refused call.
TEST(PeerWriter, MisuseThrowsAndLeavesTheBufferAsItWas) {
  PeerWriter w;
  w.result();
  const std::vector<uint8_t> before = w.bytes();
  const std::vector<uint8_t> big(70000);
  // PAD_N lengths 1 and 8 are refused, the same lengths the reader refuses.
  EXPECT_THROW(w.padN(1), std::invalid_argument);
  EXPECT_THROW(w.padN(8), std::invalid_argument);
  EXPECT_THROW(w.signal(6), std::invalid_argument);
  EXPECT_THROW(w.signal(20), std::invalid_argument);
  // oop is not an array kind, so it cannot be written as a chunk.
  EXPECT_THROW(w.arrayChunk(ArgKind::oop, big, 1, false), std::invalid_argument);
  EXPECT_THROW(w.arrayChunk(ArgKind::byteArray, big, big.size(), false), std::invalid_argument);
  EXPECT_THROW(w.byteArray(big, 70000), std::invalid_argument);
  // word8Array refuses the byte-array kind.
  EXPECT_THROW(w.word8Array(ArgKind::byteArray, std::vector<uint64_t>{1}), std::invalid_argument);
  // Every refused call must leave no partial packet behind.
  EXPECT_EQ(w.bytes(), before);
}

}  // namespace
