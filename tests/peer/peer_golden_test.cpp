// Every golden vector is produced exactly by the peer's writer from its
// contents, and read back to those contents, whole and one byte at a time.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "peer_codec.h"
#include "peer_golden_vectors.h"
#include "support/peer_script.h"

namespace {

using namespace peer_test;
using peer::ArgKind;
using peer::PeerObjInfo;
using peer::PeerObjReport;

// Both kTravBufTwoReports vectors take this same list, so their LE and BE golden bytes differ only
// by the order the writer uses. Report a gets its value from PeerOopsValue over two words. Report
// b gets four raw bytes.
std::vector<PeerObjReport> twoReports() {
  PeerObjReport a;
  a.objId = 0xAB01;
  a.objClass = 0x10501;
  a.firstOffset = 1;
  a.idxSizeBits = 0x02000004;
  a.value = peer::PeerOopsValue({0x14, 0x12});
  PeerObjReport b;
  b.objId = 0xCD01;
  b.objClass = 0x26B01;
  b.firstOffset = 1;
  b.idxSizeBits = 0x02000101;
  b.value = {0x48, 0x00, 0x69, 0x00};  // "Hi" as two-byte units
  return {a, b};
}

// Used by kObjInfoWithValue, where Bytes("hello") follows the information. objSize of 5 equals the
// length of that value.
PeerObjInfo stringInfo() {
  PeerObjInfo info;
  info.objId = 0x12345601;
  info.objClass = 0x12401;
  info.objSize = 5;
  info.access = 2;
  info.flagBits = 5;
  return info;
}

// Copies stringInfo and fills the two extra fields. Info(vylInfo(), true) writes the longer form
// that carries them; a reader in default mode would not read them.
PeerObjInfo vylInfo() {
  PeerObjInfo info = stringInfo();
  info.vylBits = 0x200000;
  info.vylExtra = 0x0102030405060708;
  return info;
}

// A record with one argument and a message; every other field keeps its default, so the golden
// bytes also pin down how defaults are written.
peer::PeerErrorRecord oopsRecord() {
  peer::PeerErrorRecord r;
  r.category = 231169;
  r.number = 2101;
  r.args = {0x12345601};
  r.message = "oops";
  return r;
}

// One command followed by items of many kinds, shared by the LE and BE vectors. uint64_t(-2) hands
// int32 the bit pattern of -2 rather than a positive number.
std::vector<Step> commandWithItems() {
  return {Cmd(5, 0),
          Simple(Op::canonInt, 0x9088),
          Simple(Op::int32, uint64_t(-2)),
          Simple(Op::byteItem, 7),
          Simple(Op::oop, 0x14),
          Simple(Op::boolItem, 1),
          Bytes("abc"),
          Simple(Op::byteItem, 0),
          Simple(Op::emptyArray),
          Simple(Op::uint32, 0xDEADBEEF)};
}

// The contents of each vector, by its name.
std::map<std::string, std::vector<Step>> contents() {
  // Signals 12 through 19 inclusive, eight in all, then a result.
  std::vector<Step> signals;
  for (uint64_t k = 12; k <= 19; k++) signals.push_back(Simple(Op::signal, k));
  signals.push_back(Simple(Op::result));
  // Each key must equal a name in kGoldenVectors. LE and BE pairs share their contents, and the
  // vector's swapped flag picks the order when writing and reading.
  return {
      {"kCommandSeq0102Code177", {Cmd(0x0102, 177)}},
      {"kCommandSeqFFFFCode0", {Cmd(0xFFFF, 0)}},
      {"kBreaks", {Simple(Op::hardBreak), Simple(Op::softBreak)}},
      {"kSignalsThenResult", signals},
      {"kExplicitPadsThenResult",
       {Simple(Op::pad1), Simple(Op::padN, 6), Simple(Op::pad1), Simple(Op::padN, 2),
        Simple(Op::result)}},
      {"kEmptyArray", {Simple(Op::emptyArray)}},
      {"kCanonInt01020304", {Simple(Op::canonInt, 0x01020304)}},
      {"kByteFFBool0", {Simple(Op::byteItem, 0xFF), Simple(Op::boolItem, 0)}},
      {"kInt1LE", {Simple(Op::int32, 1)}},
      {"kInt1BE", {Simple(Op::int32, 1)}},
      {"kIntMinus1BE", {Simple(Op::int32, uint64_t(-1))}},
      {"kUint80000001LE", {Simple(Op::uint32, 0x80000001)}},
      {"kUint80000001BE", {Simple(Op::uint32, 0x80000001)}},
      {"kOopNilLE", {Simple(Op::oop, 0x14)}},
      {"kOopNilBE", {Simple(Op::oop, 0x14)}},
      {"kOop12345601LE", {Simple(Op::oop, 0x12345601)}},
      {"kI64Minus2LE", {Simple(Op::i64, uint64_t(-2))}},
      {"kI64Minus2BE", {Simple(Op::i64, uint64_t(-2))}},
      {"kU64LE", {Simple(Op::u64, 0x0123456789ABCDEF)}},
      {"kU64BE", {Simple(Op::u64, 0x0123456789ABCDEF)}},
      {"kCommandWithItemsLE", commandWithItems()},
      {"kCommandWithItemsBE", commandWithItems()},
      {"kByteArrayHelloLE", {Bytes("hello")}},
      {"kByteArrayHelloBE", {Bytes("hello")}},
      {"kByteArray8LE", {Bytes(std::string("\0\1\2\3\4\5\6\7", 8))}},
      {"kByteArrayThreeChunksLE", {Bytes("ABCDEFG", 3)}},
      {"kByteArrayThreeChunksBE", {Bytes("ABCDEFG", 3)}},
      {"kOopArray2LE", {Words(ArgKind::oopArray, {0x14, 0x12345601})}},
      {"kOopArray2BE", {Words(ArgKind::oopArray, {0x14, 0x12345601})}},
      {"kOopArrayTwoChunksLE", {Words(ArgKind::oopArray, {0x14, 0x0C, 0x10C}, 2)}},
      {"kOopArrayTwoChunksBE", {Words(ArgKind::oopArray, {0x14, 0x0C, 0x10C}, 2)}},
      {"kI64Array2LE", {Words(ArgKind::i64Array, {uint64_t(-1), 2})}},
      {"kI64Array2BE", {Words(ArgKind::i64Array, {uint64_t(-1), 2})}},
      {"kU64Array1LE", {Words(ArgKind::u64Array, {0x8000000000000000})}},
      {"kU64Array1BE", {Words(ArgKind::u64Array, {0x8000000000000000})}},
      {"kIntArray2LE", {Ints({-2, 7})}},
      {"kIntArray2BE", {Ints({-2, 7})}},
      {"kU16Array3LE", {Units({0x0041, 0x20AC, 0xD83D})}},
      {"kU16Array3BE", {Units({0x0041, 0x20AC, 0xD83D})}},
      {"kByteArrayHelloCompressedLE", {CompressedBytes("hello")}},
      {"kByteArray32aCompressedBE", {CompressedBytes(std::string(32, 'a'))}},
      {"kTravBufTwoReportsLE", {TravBuf(twoReports(), 1)}},
      {"kTravBufTwoReportsBE", {TravBuf(twoReports(), 1)}},
      {"kTravBufEmptyLE", {TravBuf({}, 0)}},
      {"kTravBufEmptyBE", {TravBuf({}, 0)}},
      {"kObjInfoWithValueLE", {Info(stringInfo(), false), Bytes("hello")}},
      {"kObjInfoWithValueBE", {Info(stringInfo(), false), Bytes("hello")}},
      {"kVylObjInfoLE", {Info(vylInfo(), true)}},
      {"kVylObjInfoBE", {Info(vylInfo(), true)}},
      {"kErrorPacketLE", {Simple(Op::errorHeader), ErrorRecord(oopsRecord())}},
      {"kErrorPacketBE", {Simple(Op::errorHeader), ErrorRecord(oopsRecord())}},
      {"kReplyWithSignalsLE",
       {Simple(Op::int32, 42), Simple(Op::signal, 13), Simple(Op::oop, 0x14),
        Simple(Op::signal, 12), Simple(Op::signal, 12), Simple(Op::signal, 12),
        Simple(Op::result)}},
  };
}

// Copies exactly size bytes from the vector's static array into a vector that can be compared and
// fed.
std::vector<uint8_t> goldenBytesOf(const peer_golden::GoldenVector &v) {
  return std::vector<uint8_t>(v.bytes, v.bytes + v.size);
}

// Unique names that are all in the table, with equal counts, mean the two sets are the same. So no
// vector lacks contents and no contents lack a vector.
TEST(PeerGolden, EveryVectorHasItsContentsAndNamesAreUnique) {
  auto table = contents();
  std::set<std::string> seen;
  for (const auto &v : peer_golden::kGoldenVectors) {
    EXPECT_TRUE(seen.insert(v.name).second) << v.name;
    EXPECT_TRUE(table.count(v.name)) << v.name << " has no contents";
  }
  EXPECT_EQ(seen.size(), table.size());
}

TEST(PeerGolden, WriterProducesEveryVector) {
  auto table = contents();
  for (const auto &v : peer_golden::kGoldenVectors) {
    SCOPED_TRACE(v.name);
    // table[v.name] would insert an empty script for an unknown name. The test above is what
    // reports such a name.
    EXPECT_EQ(WriteScript(table[v.name], v.swapped), goldenBytesOf(v));
  }
}

TEST(PeerGolden, ReaderAcceptsEveryVectorWhole) {
  auto table = contents();
  for (const auto &v : peer_golden::kGoldenVectors) {
    SCOPED_TRACE(v.name);
    // The final false feeds the whole vector at once.
    CheckReadsAs(goldenBytesOf(v), table[v.name], v.swapped, false);
  }
}

TEST(PeerGolden, ReaderAcceptsEveryVectorOneByteAtATime) {
  auto table = contents();
  for (const auto &v : peer_golden::kGoldenVectors) {
    SCOPED_TRACE(v.name);
    // The final true feeds the vector one byte at a time, so every header and body boundary falls
    // between feeds.
    CheckReadsAs(goldenBytesOf(v), table[v.name], v.swapped, true);
  }
}

// 16,001 bytes go out as a chunk of 16,000 and one of 1; the pattern fills
// the body so that a misplaced byte shows.
TEST(PeerGolden, ByteArrayOf16001BytesIsTwoChunks) {
  // The period of 251 does not divide 16,000. The second chunk therefore starts with 16000 % 251 =
  // 187, not 0, and a byte shifted across the boundary shows.
  std::string body(16001, '\0');
  for (size_t i = 0; i < body.size(); i++) body[i] = char(i % 251);
  // The expected stream is built in four parts: first header, 16,000 body bytes at offset 16,
  // second header at kByteArray16001SecondAt, and the lone last byte.
  std::vector<uint8_t> expected(peer_golden::kByteArray16001Size, 0);
  std::copy(std::begin(peer_golden::kByteArray16001FirstHeaderLE),
            std::end(peer_golden::kByteArray16001FirstHeaderLE), expected.begin());
  // The first chunk's body starts right after its 16-byte header.
  std::copy(body.begin(), body.begin() + 16000, expected.begin() + 16);
  std::copy(std::begin(peer_golden::kByteArray16001SecondHeaderLE),
            std::end(peer_golden::kByteArray16001SecondHeaderLE),
            expected.begin() + peer_golden::kByteArray16001SecondAt);
  // The final byte of the expected stream is the 16,001st body byte, 187, the whole of the second
  // chunk.
  expected.back() = uint8_t(body.back());

  std::vector<Step> steps = {Bytes(body)};
  // The writer must produce the assembled bytes, and the reader must turn them back into the one
  // byte array.
  EXPECT_EQ(WriteScript(steps, false), expected);
  CheckReadsAs(expected, steps, false, false);
}

// Every single-byte corruption of every vector ends in an event, a wait for
// more bytes or a refusal; never in a read outside the stream (run under the
// sanitizers) or a huge allocation from a corrupt length.
TEST(PeerGolden, CorruptedVectorsAreReadSafely) {
  // Each vector is corrupted at every position with three masks: the low bit, the high bit and all
  // bits. Each corrupted copy is read in both modes, giving size × 6 readers per vector.
  for (const auto &v : peer_golden::kGoldenVectors) {
    for (size_t at = 0; at < v.size; at++) {
      for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
        std::vector<uint8_t> bytes = goldenBytesOf(v);
        bytes[at] ^= flip;
        for (bool swapped : {false, true}) {
          peer::PeerReader r({.swapped = swapped});
          r.feed(bytes.data(), bytes.size());
          peer::PeerEvent ev;
          int events = 0;
          while (r.next(ev) == peer::PeerStatus::ok) events++;
          // No more events than input bytes: a reader that kept producing events without consuming
          // input would fail this bound.
          EXPECT_LE(events, int(bytes.size()));
        }
      }
    }
  }
}

// A compressed chunk claiming more plain bytes than any block can expand to
// is refused before anything is allocated for it.
TEST(PeerGolden, ImplausibleCompressedSizeIsRefused) {
  // All 24 bytes are fed at once. The refusal must come on the very first next call.
  const uint8_t travBuf[] = {0x08, 0x11, 0x01, 0x02, 0x06, 0x00, 0x00, 0x00,  //
                             0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00,  //
                             0x50, 0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x00, 0x00};
  peer::PeerReader r({});
  r.feed(travBuf, sizeof travBuf);
  peer::PeerEvent ev;
  EXPECT_EQ(r.next(ev), peer::PeerStatus::malformed);
  // The error text must name decompression, so the refusal is the size check and not some other
  // framing fault.
  EXPECT_NE(r.error().find("decompress"), std::string::npos) << r.error();
}

}  // namespace
