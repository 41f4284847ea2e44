// The stand-in peer's codec against the client's golden vectors: the peer's
// writer produces each vector from the values it stands for (the writer can
// write any packet, so client-side vectors too), and the peer's reader reads
// each back to those values, in both byte orders.  The client's transport
// was written apart from the peer, so a misreading of the stream on either
// side shows here instead of being mirrored.
//
// Filler bytes carry no set value: they are masked when output is compared
// and scribbled over before input is read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "peer_codec.h"
#include "transport/golden_vectors.h"

namespace {

using golden::Fill;
using peer::ArgKind;
using peer::PeerEvent;
using peer::PeerEventKind;
using peer::PeerStatus;
using peer::PeerWriter;
using VectorBytes = std::vector<uint8_t>;

// Copies the n bytes at p into a vector. The tests use this both to compare against writer output
// and to feed the reader the client's exact bytes.
VectorBytes bytesOf(const uint8_t *p, size_t n) {
  return VectorBytes(p, p + n);
}

// Zeroes each filler range in a copy so that both sides of a comparison agree whatever the filler
// holds. Ranges are clipped at the vector's end: Fill{16, 7} on a 20-byte vector zeroes only bytes
// 16 to 19.
VectorBytes masked(VectorBytes b, std::initializer_list<Fill> fill) {
  for (Fill f : fill) {
    for (size_t i = 0; i < f.length && f.offset + i < b.size(); i++) b[f.offset + i] = 0;
  }
  return b;
}

// Fills each filler range with 0xEE so the reader cannot pass by relying on filler being zero.
// Unlike masked, memset is not clipped, so every range must lie inside the n bytes.
VectorBytes scribbled(const uint8_t *p, size_t n, std::initializer_list<Fill> fill) {
  VectorBytes b = bytesOf(p, n);
  for (Fill f : fill) memset(b.data() + f.offset, 0xEE, f.length);
  return b;
}

// Builds a writer that emits in the plain order when swap is false and the swapped order when it
// is true.
PeerWriter writerFor(bool swap) {
  return PeerWriter(peer::PeerWriteMode{.swapped = swap});
}

// Every event the reader answers for the bytes; the bytes must be used up.
std::vector<PeerEvent> readAll(const VectorBytes &b, bool swap, bool vyl = false) {
  // The reader must be given the same byte order as the bytes and the same vylObjInfo setting the
  // writer used, or multi-byte fields and object information read differently.
  peer::PeerReader r({.swapped = swap, .vylObjInfo = vyl});
  // All bytes are fed at once, so any event that needs more input means the vector was truncated.
  r.feed(b.data(), b.size());
  std::vector<PeerEvent> events;
  PeerEvent ev;
  PeerStatus st;
  while ((st = r.next(ev)) == PeerStatus::ok) events.push_back(ev);
  // The loop stops at the first status other than ok. needMore means the reader ran out of input
  // between packets; any other status is a failure, and the reader's error text is printed with
  // it.
  EXPECT_EQ(st, PeerStatus::needMore) << r.error();
  // Leftover buffered bytes would mean a partial packet or trailing garbage that the loop never
  // reported, so nothing may remain.
  EXPECT_EQ(r.buffered(), 0u);
  return events;
}

// The one item the bytes hold.
peer::PeerItem readItem(const VectorBytes &b, bool swap, bool vyl = false) {
  std::vector<PeerEvent> events = readAll(b, swap, vyl);
  EXPECT_EQ(events.size(), 1u);
  // On a wrong count this returns a default item rather than indexing events[0], which may not
  // exist; the expectations above have already recorded the failure.
  if (events.size() != 1) return {};
  EXPECT_EQ(events[0].kind, PeerEventKind::item);
  return events[0].item;
}

// One packet decoded alone.
peer::PeerPacket decodeOne(const VectorBytes &b, peer::PeerDecodeMode mode) {
  // Decodes a single packet without a reader. It reports how many bytes the packet took and, on
  // failure, why.
  peer::PeerPacket p;
  size_t length = 0;
  std::string why;
  EXPECT_EQ(peer::PeerDecodePacket(b.data(), b.size(), mode, p, &length, &why), PeerStatus::ok)
      << why;
  // The consumed length must cover the whole vector, so every input built for this helper holds
  // exactly one packet, pad included.
  EXPECT_EQ(length, b.size());
  return p;
}

// ---------------------------------------------------------------------------
// Scalars and fixed packets.

TEST(PeerMatchesClientVectors, Scalars) {
  // Each scalar vector gives a byte order, an argument kind, the value as 64 bits and the exact
  // bytes the client sends for it.
  for (const golden::Scalar &v : golden::kScalars) {
    SCOPED_TRACE(v.description);
    PeerWriter w = writerFor(v.swap);
    // Dispatches to the writer method for the kind. Any kind not listed falls through to u64.
    switch (v.argKind) {
      case golden::kArgByte:
        w.byteItem(uint8_t(v.value));
        break;
      case golden::kArgBool:
        w.boolItem(uint8_t(v.value));
        break;
      case golden::kArgCanonInt:
        w.canonInt(uint32_t(v.value));
        break;
      case golden::kArgInt:
        // The 64-bit value is narrowed through uint32, so only its low 32 bits are written; a
        // stored 0xFFFFFFFF is written as -1.
        w.int32(int32_t(uint32_t(v.value)));
        break;
      case golden::kArgUint:
        w.uint32(uint32_t(v.value));
        break;
      case golden::kArgOop:
        w.oop(v.value);
        break;
      case golden::kArgI64:
        w.i64(int64_t(v.value));
        break;
      default:
        w.u64(v.value);
        break;
    }
    // Scalars have no filler, so the writer must match the client's bytes exactly.
    EXPECT_EQ(w.bytes(), bytesOf(v.bytes, v.length));

    peer::PeerItem item = readItem(bytesOf(v.bytes, v.length), v.swap);
    // Compares the reader's kind, as an int, with the golden kind code, so the two enumerations
    // must number their kinds alike.
    EXPECT_EQ(int(item.kind), v.argKind);
    // INT and CanonINT travel 32 bits; the reader widens an INT with its sign.
    const bool thirtyTwo = v.argKind == golden::kArgInt || v.argKind == golden::kArgCanonInt;
    // Worked case: an INT of -1 is stored as 0xFFFFFFFF. The reader widens it to
    // 0xFFFFFFFFFFFFFFFF, and cutting that back to 32 bits gives 0xFFFFFFFF again, which matches.
    EXPECT_EQ(thirtyTwo ? uint64_t(uint32_t(item.scalar)) : item.scalar, v.value);
  }
}

TEST(PeerMatchesClientVectors, EmptyArrayAndCommandHeaders) {
  // One vector serves both byte orders, so the empty-array encoding must not depend on the order.
  const VectorBytes empty = bytesOf(golden::kEmptyArray, sizeof golden::kEmptyArray);
  for (bool swap : {false, true}) {
    PeerWriter w = writerFor(swap);
    w.emptyArray();
    EXPECT_EQ(w.bytes(), empty);
    EXPECT_EQ(readItem(empty, swap).kind, ArgKind::emptyArray);

    // The header vectors also do not vary with swap, so a command header's 4 bytes must come out
    // the same in both orders.
    for (const golden::CmdHeader &v : golden::kCmdHeaders) {
      SCOPED_TRACE(v.description);
      PeerWriter c = writerFor(swap);
      c.command(v.seq, v.requestCode);
      EXPECT_EQ(c.bytes(), bytesOf(v.bytes, 4));
      // Four header bytes must yield exactly one command event carrying the sequence number and
      // request code.
      std::vector<PeerEvent> events = readAll(bytesOf(v.bytes, 4), swap);
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].kind, PeerEventKind::command);
      EXPECT_EQ(events[0].seq, v.seq);
      EXPECT_EQ(events[0].code, v.requestCode);
    }
  }
}

// Alignment packets: the writer chooses them by its position; the reader
// skips them before the next packet.
TEST(PeerMatchesClientVectors, AlignmentPackets) {
  for (const golden::Alignment &v : golden::kAlignments) {
    SCOPED_TRACE(v.description);
    // Uses the writer's default mode, which the reading side below matches by passing false.
    PeerWriter w;
    // Single pad bytes move the writer to the vector's starting offset. The alignment packet
    // chosen then depends on that position.
    for (uint64_t i = 0; i < v.offset; i++) w.pad1();
    w.align(v.alignment);
    const VectorBytes &out = w.bytes();
    // Only the bytes after the leading pad are compared, since the vector holds just the alignment
    // packet.
    EXPECT_EQ(VectorBytes(out.begin() + long(v.offset), out.end()), bytesOf(v.bytes, v.length));

    VectorBytes in = bytesOf(v.bytes, v.length);
    // A trailing result byte gives the reader a next packet. Exactly one result event must come
    // out, which shows that the alignment packet was skipped and produced no event of its own.
    in.push_back(6);  // MSG_RESULT
    std::vector<PeerEvent> events = readAll(in, false);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, PeerEventKind::result);
  }
}

TEST(PeerMatchesClientVectors, CommandWithPad) {
  const struct {
    const uint8_t *bytes;
    size_t size;
    bool swap;
  } cases[] = {
      {golden::kCommandWithPad, sizeof golden::kCommandWithPad, false},
      {golden::kCommandWithPadSwap, sizeof golden::kCommandWithPadSwap, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.swap ? "swap" : "plain");
    PeerWriter w = writerFor(c.swap);
    // A command followed by two items. The whole stream is compared, including any bytes the
    // writer places between them.
    w.command(1, 13);
    w.boolItem(1);
    w.int32(7);
    EXPECT_EQ(w.bytes(), bytesOf(c.bytes, c.size));

    std::vector<PeerEvent> events = readAll(bytesOf(c.bytes, c.size), c.swap);
    // Three events, one per written unit; nothing between the items may surface as an event.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, PeerEventKind::command);
    EXPECT_EQ(events[0].seq, 1);
    EXPECT_EQ(events[0].code, 13);
    EXPECT_EQ(events[1].item.kind, ArgKind::boolean);
    EXPECT_EQ(events[1].item.scalar, 1u);
    EXPECT_EQ(events[2].item.kind, ArgKind::int32);
    EXPECT_EQ(events[2].item.asInt(), 7);
  }
}

// ---------------------------------------------------------------------------
// Arrays.

TEST(PeerMatchesClientVectors, ByteArrays) {
  for (const golden::ByteArray &v : golden::kByteArrays) {
    SCOPED_TRACE(v.description);
    const std::string_view content(v.content, v.contentLength);
    PeerWriter w = writerFor(v.swap);
    w.byteArray(content);
    // Filler is masked on both sides; every other byte, including lengths and content, must match.
    EXPECT_EQ(masked(w.bytes(), {v.fill}), masked(bytesOf(v.bytes, v.length), {v.fill}));

    // Reads the scribbled copy, so the content must come only from the bytes outside the filler
    // ranges.
    peer::PeerItem item = readItem(scribbled(v.bytes, v.length, {v.fill}), v.swap);
    EXPECT_EQ(item.kind, ArgKind::byteArray);
    EXPECT_EQ(item.asText(), content);
  }
}

TEST(PeerMatchesClientVectors, Word8Arrays) {
  for (const golden::Word8Array &v : golden::kWord8Arrays) {
    SCOPED_TRACE(v.description);
    const std::vector<uint64_t> values(v.values, v.values + v.count);
    PeerWriter w = writerFor(v.swap);
    // INT arrays go through intArray, which takes 32-bit values, so each stored value is narrowed
    // to its low 32 bits. Other kinds are written as 64-bit words under the golden kind code.
    if (v.argKind == golden::kArgIntArray) {
      std::vector<int32_t> ints;
      for (uint64_t x : values) ints.push_back(int32_t(x));
      w.intArray(ints);
    } else {
      w.word8Array(ArgKind(v.argKind), values);
    }
    EXPECT_EQ(w.bytes(), bytesOf(v.bytes, v.length));

    peer::PeerItem item = readItem(bytesOf(v.bytes, v.length), v.swap);
    EXPECT_EQ(int(item.kind), v.argKind);
    // The reader's words must equal the stored 64-bit values exactly, for INT arrays as well.
    EXPECT_EQ(item.words, values);
  }
}

TEST(PeerMatchesClientVectors, U16Arrays) {
  for (const golden::U16Array &v : golden::kU16Arrays) {
    SCOPED_TRACE(v.description);
    const std::vector<uint16_t> units(v.units, v.units + v.count);
    PeerWriter w = writerFor(v.swap);
    // Units are written in the order given and compared with the client's bytes outside the
    // filler.
    w.u16Array(units);
    EXPECT_EQ(masked(w.bytes(), {v.fill}), masked(bytesOf(v.bytes, v.length), {v.fill}));

    // The session process reads the units the client wrote in its order.
    peer::PeerItem item = readItem(scribbled(v.bytes, v.length, {v.fill}), v.swap);
    EXPECT_EQ(item.kind, ArgKind::u16Array);
    EXPECT_EQ(item.units, units);
  }
}

TEST(PeerMatchesClientVectors, ChunkedArrays) {
  const struct {
    const uint8_t *bytes;
    size_t size;
    bool swap;
  } byteCases[] = {
      {golden::kBytesInTwoChunks, sizeof golden::kBytesInTwoChunks, false},
      {golden::kBytesInTwoChunksSwap, sizeof golden::kBytesInTwoChunksSwap, true},
  };
  // One filler range for each of the two chunks.
  const Fill f0 = golden::kBytesInTwoChunksFill[0];
  const Fill f1 = golden::kBytesInTwoChunksFill[1];
  for (const auto &c : byteCases) {
    SCOPED_TRACE(c.swap ? "bytes, swap" : "bytes");
    PeerWriter w = writerFor(c.swap);
    const std::string_view abc = "abc", defg = "defg";
    // The first chunk carries the array's full length, 7 = 3 + 4. A later chunk carries
    // kLaterChunkTotal in place of a length.
    w.arrayChunk(ArgKind::byteArray, {reinterpret_cast<const uint8_t *>(abc.data()), abc.size()}, 7,
                 false);
    w.arrayChunk(ArgKind::byteArray, {reinterpret_cast<const uint8_t *>(defg.data()), defg.size()},
                 peer::kLaterChunkTotal, false);
    EXPECT_EQ(masked(w.bytes(), {f0, f1}), masked(bytesOf(c.bytes, c.size), {f0, f1}));

    peer::PeerItem item = readItem(scribbled(c.bytes, c.size, {f0, f1}), c.swap);
    // The reader joins both chunks into one item and counts them.
    EXPECT_EQ(item.asText(), "abcdefg");
    EXPECT_EQ(item.chunks, 2u);
  }

  const std::vector<uint64_t> oops(golden::kOopsOneTwoThree, golden::kOopsOneTwoThree + 3);
  // Only the swapped order is checked here. The vector has no filler, so it is compared unmasked;
  // three oops with the argument 2 must give the two chunks the vector holds.
  PeerWriter w = writerFor(true);
  w.oopArray(oops, 2);
  const VectorBytes want =
      bytesOf(golden::kOopsInTwoChunksSwap, sizeof golden::kOopsInTwoChunksSwap);
  EXPECT_EQ(w.bytes(), want);
  peer::PeerItem item = readItem(want, true);
  EXPECT_EQ(item.words, oops);
  EXPECT_EQ(item.chunks, 2u);
}

VectorBytes bigArray(size_t n) {
  VectorBytes b(n);
  // Byte i is i mod 251, so the pattern repeats every 251 bytes and a slice taken from the wrong
  // offset does not match: byte 16000 is 187, not 0.
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(i % 251);
  return b;
}

TEST(PeerMatchesClientVectors, ChunksAtTheClientsLimit) {
  // 16,001 bytes: 16,000 and 1.
  const VectorBytes content = bigArray(golden::kBigArrayLength);
  // Default mode, matching the reads below with false.
  PeerWriter w;
  w.byteArray(content);
  const VectorBytes &out = w.bytes();
  // The output is the first chunk's 16-byte header, the first 16,000 content bytes and then the
  // whole second chunk as the client writes it.
  ASSERT_EQ(out.size(), 16u + 16000 + sizeof golden::kBigArrayChunk2);
  EXPECT_EQ(VectorBytes(out.begin(), out.begin() + 16), bytesOf(golden::kBigArrayChunk1Header, 16));
  EXPECT_EQ(VectorBytes(out.begin() + 16, out.begin() + 16016),
            VectorBytes(content.begin(), content.begin() + 16000));
  const VectorBytes chunk2 = bytesOf(golden::kBigArrayChunk2, sizeof golden::kBigArrayChunk2);
  // Bytes 16 to 22 of the second chunk, the seven bytes after its 16-byte header, are filler and
  // are masked.
  EXPECT_EQ(masked(VectorBytes(out.begin() + 16016, out.end()), {{16, 7}}),
            masked(chunk2, {{16, 7}}));

  // The reader's input is built from the client's own header and chunk, not from the writer's
  // output, with the second chunk's filler scribbled.
  VectorBytes wire = bytesOf(golden::kBigArrayChunk1Header, 16);
  wire.insert(wire.end(), content.begin(), content.begin() + 16000);
  VectorBytes tail = scribbled(chunk2.data(), chunk2.size(), {{16, 7}});
  wire.insert(wire.end(), tail.begin(), tail.end());
  // The reader must reassemble all 16,001 bytes in order.
  EXPECT_EQ(readItem(wire, false).bytes, content);

  // 20,000 bytes: the second chunk carries 4,000.
  const struct {
    const uint8_t *header;
    bool swap;
  } second[] = {{golden::kSecondChunkOf20000, false}, {golden::kSecondChunkOf20000Swap, true}};
  const VectorBytes twenty = bigArray(20000);
  for (const auto &c : second) {
    SCOPED_TRACE(c.swap ? "20,000, swap" : "20,000");
    PeerWriter w2 = writerFor(c.swap);
    w2.byteArray(twenty);
    const VectorBytes &o = w2.bytes();
    // Output must reach past the second header, which sits at bytes 16016 to 16031.
    ASSERT_GE(o.size(), 16032u);
    EXPECT_EQ(VectorBytes(o.begin() + 16016, o.begin() + 16032), bytesOf(c.header, 16));

    // The second chunk is decoded alone as its header plus the remaining 20,000 − 16,000 = 4,000
    // bytes, with nothing after them.
    VectorBytes chunk = bytesOf(c.header, 16);
    chunk.insert(chunk.end(), twenty.begin() + 16000, twenty.end());
    peer::PeerPacket p = decodeOne(chunk, {.swapped = c.swap});
    EXPECT_EQ(p.arg, ArgKind::byteArray);
    EXPECT_EQ(p.wireLength, 4000u);
    EXPECT_EQ(p.total, peer::kLaterChunkTotal);
    EXPECT_EQ(p.headerSwapped, c.swap);
  }
}

// An LZ4 block of exactly `wire` bytes that decodes to `plain` bytes: a run
// of literals, one match at offset 1 and the 5 literals a block ends with.
VectorBytes blockOf(size_t plain, size_t wire) {
  // Writes an LZ4 length extension as 255s followed by the remainder, so an extra of 300 becomes
  // 255, 45.
  auto lengthBytes = [](size_t extra, VectorBytes &out) {
    for (; extra >= 255; extra -= 255) out.push_back(255);
    out.push_back(uint8_t(extra));
  };
  // Tries literal counts upward while the match part stays at least 4 bytes. Each added literal
  // grows the block by one byte (or by more once extension bytes appear). Example: plain 20 with 1
  // literal gives match 14 and a 10-byte block.
  for (size_t literals = 1; literals + 4 + 5 <= plain; literals++) {
    const size_t match = plain - literals - 5;
    VectorBytes b;
    b.push_back(
        uint8_t((literals >= 15 ? 15 : literals) << 4 | (match - 4 >= 15 ? 15 : match - 4)));
    if (literals >= 15) lengthBytes(literals - 15, b);
    for (size_t i = 0; i < literals; i++) b.push_back(uint8_t('a' + i % 26));
    // Offset 1 makes the match repeat the last literal byte, so the match can be any length.
    b.push_back(1);  // offset 1, little-endian
    b.push_back(0);
    if (match - 4 >= 15) lengthBytes(match - 4 - 15, b);
    // The last sequence is 5 literals with no match, as the header comment of this function
    // requires.
    b.push_back(0x50);
    for (int i = 0; i < 5; i++) b.push_back('z');
    if (b.size() == wire) return b;
  }
  // No literal count fits the requested wire size, so the case fails and an empty body is
  // returned.
  ADD_FAILURE() << "no block of " << wire << " bytes for " << plain;
  return {};
}

TEST(PeerMatchesClientVectors, ArrayHeadersAlone) {
  for (const golden::ArrayHeader &v : golden::kArrayHeaders) {
    SCOPED_TRACE(v.description);
    VectorBytes packet = bytesOf(v.bytes, 16);
    // A nonzero uncompressed length means the body is an LZ4 block of the given wire size;
    // otherwise it is plain content of that size.
    const VectorBytes body = v.uncompressedLength != 0 ? blockOf(v.uncompressedLength, v.wireLength)
                                                       : bigArray(v.wireLength);
    // Pad is whatever the packet length leaves after the 16-byte header and the body.
    const size_t pad = v.packetLength - 16 - v.wireLength;
    // For a plain body the pad goes between the header and the body; for a compressed body it
    // follows the block. The decoder must report the same pad either way.
    if (v.uncompressedLength == 0) packet.insert(packet.end(), pad, 0xEE);
    packet.insert(packet.end(), body.begin(), body.end());
    if (v.uncompressedLength != 0) packet.insert(packet.end(), pad, 0xEE);
    ASSERT_EQ(packet.size(), v.packetLength);

    peer::PeerPacket p = decodeOne(packet, {.swapped = v.swap});
    EXPECT_EQ(int(p.arg), v.argKind);
    EXPECT_EQ(p.headerSwapped, v.swap);
    EXPECT_EQ(p.pad, pad);
    EXPECT_EQ(p.wireLength, v.wireLength);
    EXPECT_EQ(p.uncompressedLength, v.uncompressedLength);
    EXPECT_EQ(p.total, uint64_t(v.total));
    // A compressed body is inflated to its uncompressed length; a plain body keeps its wire
    // length.
    EXPECT_EQ(p.body.size(), v.uncompressedLength != 0 ? v.uncompressedLength : v.wireLength);
  }
}

// ---------------------------------------------------------------------------
// Traversal buffers and object information.

TEST(PeerMatchesClientVectors, TraversalBuffers) {
  // Skips the one-report buffer's 16-byte header and keeps its 48-byte body.
  const VectorBytes report(golden::kTravBufOneReport + 16, std::end(golden::kTravBufOneReport));
  ASSERT_EQ(report.size(), 48u);
  for (const golden::TravBufHeader &v : golden::kTravBufHeaders) {
    SCOPED_TRACE(v.description);
    const bool compressed = v.uncompressedSize != 0;
    const VectorBytes body = compressed ? blockOf(v.uncompressedSize, v.wireSize) : report;
    const size_t pad = v.packetLength - 16 - v.wireSize;
    if (!compressed) {
      // The writer's header for a plain body; a compressed one's wire size is
      // the encoder's to choose.
      PeerWriter w = writerFor(v.swap);
      // The writer is given a plain body with the vector's status. Only its 16-byte header is
      // compared, but the packet length, pad included, must also match.
      w.travBuf(body, v.status, false);
      ASSERT_EQ(w.bytes().size(), v.packetLength);
      EXPECT_EQ(VectorBytes(w.bytes().begin(), w.bytes().begin() + 16), bytesOf(v.bytes, 16));
    }
    VectorBytes packet = bytesOf(v.bytes, 16);
    packet.insert(packet.end(), body.begin(), body.end());
    // For traversal buffers the pad always follows the body, compressed or not.
    packet.insert(packet.end(), pad, 0xEE);
    peer::PeerPacket p = decodeOne(packet, {.swapped = v.swap});
    EXPECT_EQ(p.arg, ArgKind::objReports);
    EXPECT_EQ(p.wireLength, v.wireSize);
    EXPECT_EQ(p.uncompressedLength, v.uncompressedSize);
    EXPECT_EQ(p.status, v.status);
    EXPECT_EQ(p.body.size(), compressed ? v.uncompressedSize : v.wireSize);
  }

  // The whole buffer of one report, written and read to its fields.
  const VectorBytes whole = bytesOf(golden::kTravBufOneReport, sizeof golden::kTravBufOneReport);
  PeerWriter w;
  // A plain one-report buffer with status 1 must reproduce the client's whole buffer byte for
  // byte.
  w.travBuf(report, 1, false);
  EXPECT_EQ(w.bytes(), whole);
  peer::PeerItem item = readItem(whole, false);
  EXPECT_EQ(item.kind, ArgKind::objReports);
  EXPECT_EQ(item.status, 1u);
  std::vector<peer::PeerObjReport> reports;
  std::string why;
  // Splits the item's body into report fields, in the plain byte order.
  ASSERT_EQ(peer::PeerDecodeReports(item.bytes.data(), item.bytes.size(), false, reports, &why),
            PeerStatus::ok)
      << why;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].objId, 0x1234501u);
  EXPECT_EQ(reports[0].objClass, 0x12401u);
  EXPECT_EQ(reports[0].firstOffset, 1);
  EXPECT_EQ(reports[0].idxSizeBits, 0x05000001u);
  EXPECT_EQ(reports[0].value, VectorBytes({'h', 'e', 'l', 'l', 'o'}));
}

TEST(PeerMatchesClientVectors, ObjectInformation) {
  for (const golden::ObjInfo &v : golden::kObjInfos) {
    SCOPED_TRACE(v.description);
    peer::PeerObjInfo info;
    info.access = v.access;
    info.flagBits = v.flagBits;
    info.objId = v.objId;
    info.objClass = v.objClass;
    info.objSize = v.objSize;
    info.namedSize = v.namedSize;
    info.vylBits = v.vylBits;
    info.vylExtra = v.vylExtra;
    // Byte 3 and bytes 36..39 are not interpreted.
    const std::initializer_list<Fill> loose = {{3, 1}, {36, 4}};
    PeerWriter w = writerFor(v.swap);
    // The vyl flag changes the encoding, so the reader below is given the same flag.
    w.objInfo(info, v.vyl);
    EXPECT_EQ(masked(w.bytes(), loose), masked(bytesOf(v.bytes, v.length), loose));

    peer::PeerItem item = readItem(scribbled(v.bytes, v.length, loose), v.swap, v.vyl);
    EXPECT_EQ(item.kind, ArgKind::objInfo);
    // The whole structure must round-trip, so every field set above has to survive the write and
    // the read.
    EXPECT_EQ(item.objInfo, info);
  }
}

// ---------------------------------------------------------------------------
// Error records.

TEST(PeerMatchesClientVectors, ErrorRecords) {
  for (const golden::ErrorRecord &v : golden::kErrorRecords) {
    SCOPED_TRACE(v.description);
    peer::PeerErrorRecord rec;
    rec.category = v.category;
    rec.exceptionObj = v.exceptionObj;
    rec.number = v.number;
    rec.context = v.context;
    rec.fatal = v.fatal;
    rec.args.assign(v.args, v.args + v.argCount);
    rec.message = v.message;
    rec.reason = v.reason;

    PeerWriter w = writerFor(v.swap);
    // Vectors with a header length hold a full error packet; the others hold a bare record.
    if (v.headerLength != 0)
      w.errorPacket(rec);
    else
      w.errorRecord(rec);
    // Each vector names two filler ranges, masked for comparison and scribbled for reading.
    const std::initializer_list<Fill> fill = {v.fill[0], v.fill[1]};
    EXPECT_EQ(masked(w.bytes(), fill), masked(bytesOf(v.bytes, v.length), fill));

    std::vector<PeerEvent> events = readAll(scribbled(v.bytes, v.length, fill), v.swap);
    size_t at = 0;
    // A packet's header arrives first as its own event, before the record's items.
    if (v.headerLength != 0) {
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events[at++].kind, PeerEventKind::errorHeader);
    }
    // The record reader takes items one at a time and returns needMore until the record is
    // complete.
    peer::PeerErrorRecordReader reader;
    PeerStatus st = PeerStatus::needMore;
    std::string why;
    // Feeding stops once the record is complete or the events run out.
    while (st == PeerStatus::needMore && at < events.size()) {
      st = reader.add(events[at++].item, &why);
    }
    ASSERT_EQ(st, PeerStatus::ok) << why;
    // The record must end at the last event; an item left over would mean the reader split the
    // stream differently from the client.
    EXPECT_EQ(at, events.size());
    EXPECT_TRUE(reader.present());
    EXPECT_EQ(reader.record(), rec);
  }
}

}  // namespace
