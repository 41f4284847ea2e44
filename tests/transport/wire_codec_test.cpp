// The item encoders and decoders against the golden vectors, both ways and in
// both byte orders.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "golden_vectors.h"
#include "plx_exception.h"
#include "plx_frame.h"
#include "plx_item_reader.h"
#include "plx_wire.h"
#include "support/golden_compare.h"
#include "twk_obj_rep.h"

namespace {

using golden::Fill;

// A writable copy: PlxExaminePacket may rewrite a header in place (see
// AReversedHeaderIsReversedOnce), and scribbleFill overwrites filler.
std::vector<uint8_t> copyOf(const uint8_t *p, size_t n) {
  return std::vector<uint8_t>(p, p + n);
}

// Filler bytes carry no set value: a reader must not look at them.
void scribbleFill(std::vector<uint8_t> &bytes, Fill fill) {
  // There is no bound check, so the fill range must lie inside bytes.
  for (size_t i = 0; i < fill.length; i++) bytes[fill.offset + i] = 0xEE;
}

// Chooses the encoder by argKind: byte and bool as one-byte items, the canonical int with no swap
// flag, INT and UINT as 32-bit items, and any other kind as a 64-bit item. It answers the encoded
// length.
size_t encodeScalar(uint8_t *p, const golden::Scalar &v) {
  switch (v.argKind) {
    case golden::kArgByte:
    case golden::kArgBool:
      return PlxPutByteItem(p, v.argKind, static_cast<uint8_t>(v.value));
    case golden::kArgCanonInt:
      return PlxPutCanonInt(p, static_cast<int32_t>(v.value));
    case golden::kArgInt:
    case golden::kArgUint:
      return PlxPutInt32Item(p, v.swap, v.argKind, static_cast<uint32_t>(v.value));
    default:
      return PlxPutInt64Item(p, v.swap, v.argKind, v.value);
  }
}

// Mirrors encodeScalar. The canonical int goes through uint32_t first, so -1 compares as
// 0xFFFFFFFF rather than sign-extended to 64 bits.
uint64_t decodeScalar(PlxItemReader &r, const golden::Scalar &v) {
  switch (v.argKind) {
    case golden::kArgByte:
    case golden::kArgBool:
      return r.readByte(v.argKind);
    case golden::kArgCanonInt:
      return static_cast<uint32_t>(r.readCanonInt());
    case golden::kArgInt:
    case golden::kArgUint:
      return r.readInt32(v.argKind);
    default:
      return r.readInt64(v.argKind);
  }
}

TEST(WireScalars, EncodeToGoldenBytes) {
  for (const golden::Scalar &v : golden::kScalars) {
    SCOPED_TRACE(v.description);
    uint8_t out[16] = {};
    // SameWireBytes compares only these n bytes, and n must equal the vector's length, so an
    // encoder that writes too few or too many bytes fails.
    size_t n = encodeScalar(out, v);
    EXPECT_TRUE(SameWireBytes(out, n, v.bytes, v.length));
  }
}

TEST(WireScalars, DecodeGoldenBytes) {
  for (const golden::Scalar &v : golden::kScalars) {
    SCOPED_TRACE(v.description);
    std::vector<uint8_t> bytes = copyOf(v.bytes, v.length);
    PlxItemReader r(bytes.data(), bytes.size(), v.swap);
    EXPECT_EQ(decodeScalar(r, v), v.value);
    // The reader must consume exactly the item, no more and no less.
    EXPECT_EQ(r.position(), v.length);
  }
}

TEST(WireScalars, ReadersGoByTheSwitchNotByByte2) {
  // The session process may mark a reversed INT with byte 2 = 1; the value is
  // reversed because the client is in swap mode.
  uint8_t item[8] = {0x08, 0x08, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2A};
  // swap is true, so 00 00 00 2A in bytes 4 to 7 reads as 0x2A = 42, whatever byte 2 holds.
  EXPECT_EQ(PlxGetInt32Item(item, true), 42u);
  uint8_t oop[12] = {0x08, 0x02, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // With no swap, the 8 bytes from offset 4 are little-endian, so 14 00 00 ... reads as 0x14.
  EXPECT_EQ(PlxGetInt64Item(oop, false), 0x14u);
}

TEST(WireEmptyArray, EncodesAndStandsForAnyArray) {
  uint8_t out[8];
  // The empty array is a single 8-byte packet.
  EXPECT_EQ(PlxPutEmptyArray(out), 8u);
  EXPECT_TRUE(SameWireBytes(out, 8, golden::kEmptyArray, 8));
  for (bool swap : {false, true}) {
    std::vector<uint8_t> bytes = copyOf(golden::kEmptyArray, 8);
    PlxItemReader r(bytes.data(), bytes.size(), swap);
    uint8_t dest[4];
    // Read as bytes or as OOPs, and in either byte order, it gives 0 elements and is consumed
    // whole.
    EXPECT_EQ(r.assembleBytes(dest, sizeof dest), 0u);
    EXPECT_EQ(r.position(), 8u);
    PlxItemReader r2(bytes.data(), bytes.size(), swap);
    uint64_t oops[2];
    EXPECT_EQ(r2.assembleWord8(oops, 2, PlxArg::OOP_ARRAY), 0u);
  }
}

TEST(WireByteArrays, EncodeToGoldenBytes) {
  for (const golden::ByteArray &v : golden::kByteArrays) {
    SCOPED_TRACE(v.description);
    std::vector<uint8_t> out(v.length + 8);
    // The content length goes in twice: as this chunk's wire length and as the array's total,
    // since each vector is one whole chunk.
    size_t n = PlxPutByteChunk(out.data(), v.swap, reinterpret_cast<const uint8_t *>(v.content),
                               static_cast<uint32_t>(v.contentLength),
                               static_cast<int64_t>(v.contentLength));
    // The filler range is left out; the header and content bytes must match exactly.
    EXPECT_TRUE(SameWireBytes(out.data(), n, v.bytes, v.length, {v.fill}));
  }
}

TEST(WireByteArrays, DecodeGoldenBytesIgnoringFiller) {
  for (const golden::ByteArray &v : golden::kByteArrays) {
    SCOPED_TRACE(v.description);
    std::vector<uint8_t> bytes = copyOf(v.bytes, v.length);
    scribbleFill(bytes, v.fill);
    PlxItemReader r(bytes.data(), bytes.size(), v.swap);
    char dest[32] = {};
    // n is the count stored; it is compared as a string with the vector's content, so a short or
    // padded result fails.
    size_t n = r.assembleBytes(reinterpret_cast<uint8_t *>(dest), sizeof dest);
    EXPECT_EQ(std::string(dest, n), std::string(v.content, v.contentLength));
    // Consumption runs through the filler to the vector's end, even though the filler was
    // scribbled.
    EXPECT_EQ(r.position(), v.length);
  }
}

TEST(WireWord8Arrays, EncodeToGoldenBytes) {
  for (const golden::Word8Array &v : golden::kWord8Arrays) {
    SCOPED_TRACE(v.description);
    std::vector<uint8_t> out(v.length);
    size_t n = PlxPutWord8Chunk(out.data(), v.swap, v.argKind, v.values,
                                static_cast<uint32_t>(v.count), static_cast<int64_t>(v.count));
    // out is sized to the expected length, and n must equal it too.
    EXPECT_TRUE(SameWireBytes(out.data(), n, v.bytes, v.length));
  }
}

TEST(WireWord8Arrays, DecodeGoldenBytes) {
  for (const golden::Word8Array &v : golden::kWord8Arrays) {
    SCOPED_TRACE(v.description);
    std::vector<uint8_t> bytes = copyOf(v.bytes, v.length);
    PlxItemReader r(bytes.data(), bytes.size(), v.swap);
    uint64_t dest[4] = {};
    // ASSERT rather than EXPECT: if the count is wrong, the loop below must not compare slots that
    // were never filled.
    ASSERT_EQ(r.assembleWord8(dest, 4, v.argKind), v.count);
    for (size_t i = 0; i < v.count; i++) EXPECT_EQ(dest[i], v.values[i]) << i;
  }
}

TEST(WireU16Arrays, EncodeToGoldenBytesAndReadHeader) {
  for (const golden::U16Array &v : golden::kU16Arrays) {
    SCOPED_TRACE(v.description);
    std::vector<uint8_t> out(v.length);
    size_t n = PlxPutU16Chunk(out.data(), v.swap, v.units, static_cast<uint32_t>(v.count),
                              static_cast<int64_t>(v.count));
    EXPECT_TRUE(SameWireBytes(out.data(), n, v.bytes, v.length, {v.fill}));

    std::vector<uint8_t> in = copyOf(v.bytes, v.length);
    // The whole vector must examine as one complete CONTINUE packet before its header is read.
    PlxFrame f = PlxExaminePacket(in.data(), in.size());
    ASSERT_EQ(f.kind, PLX_MSG_CONTINUE);
    PlxArrayHeader h = PlxGetArrayHeader(in.data());
    // wireLen counts bytes at 2 per 16-bit unit, so 3 units give 6, while total counts units.
    EXPECT_EQ(h.wireLen, 2 * v.count);
    EXPECT_EQ(h.total, static_cast<int64_t>(v.count));
    // The body follows the 16-byte header and the vector's filler bytes.
    EXPECT_EQ(h.bodyOffset, 16u + v.fill.length);
    EXPECT_EQ(f.length, v.length);
  }
}

TEST(WireChunkedArrays, DecodeBytesInTwoChunksInBothOrders) {
  const struct {
    const uint8_t *bytes;
    size_t length;
    bool swap;
  } cases[] = {
      {golden::kBytesInTwoChunks, sizeof golden::kBytesInTwoChunks, false},
      {golden::kBytesInTwoChunksSwap, sizeof golden::kBytesInTwoChunksSwap, true},
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> bytes = copyOf(c.bytes, c.length);
    // The filler of both chunks is scribbled, so neither order may depend on it.
    for (Fill f : golden::kBytesInTwoChunksFill) scribbleFill(bytes, f);
    PlxItemReader r(bytes.data(), bytes.size(), c.swap);
    char dest[16] = {};
    size_t n = r.assembleBytes(reinterpret_cast<uint8_t *>(dest), sizeof dest);
    // Both orders must assemble the same seven bytes across the chunk boundary and consume every
    // byte.
    EXPECT_EQ(std::string(dest, n), "abcdefg");
    EXPECT_EQ(r.position(), c.length);
  }
}

TEST(WireChunkedArrays, DecodeOopsInTwoChunksSwapped) {
  std::vector<uint8_t> bytes =
      copyOf(golden::kOopsInTwoChunksSwap, sizeof golden::kOopsInTwoChunksSwap);
  PlxItemReader r(bytes.data(), bytes.size(), true);
  uint64_t dest[8] = {};
  // Three of the eight slots are filled, with values coming out as 1, 2, 3 after swapping.
  ASSERT_EQ(r.assembleWord8(dest, 8, PlxArg::OOP_ARRAY), 3u);
  EXPECT_EQ(dest[0], 1u);
  EXPECT_EQ(dest[1], 2u);
  EXPECT_EQ(dest[2], 3u);
}

// The 16,001-byte array as the client cuts it: 16,000 bytes, then 1.
std::vector<uint8_t> bigArrayOnTheWire() {
  std::vector<uint8_t> content(golden::kBigArrayLength);
  // Each value fits a byte, and byte 16000 gets 16000 % 251 = 187 = 0xBB, the value checked below.
  for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<uint8_t>(i % 251);
  // A 16-byte header, a 16000-byte body (a multiple of 8, so no filler), and a 24-byte second
  // chunk: a 16-byte header plus 1 byte rounded up to 8.
  std::vector<uint8_t> wire(16 + 16000 + 24);
  size_t n = PlxPutByteChunk(wire.data(), false, content.data(), 16000, 16001);
  // The later chunk carries PLX_LATER_CHUNK_TOTAL in place of the array's total.
  PlxPutByteChunk(wire.data() + n, false, content.data() + 16000, 1, PLX_LATER_CHUNK_TOTAL);
  return wire;
}

TEST(WireChunkedArrays, TheClientsChunksOfABigArray) {
  std::vector<uint8_t> wire = bigArrayOnTheWire();
  // Only the first chunk's header is golden; its body is spot-checked at its first and last bytes,
  // 0 and 15999 % 251.
  EXPECT_TRUE(SameWireBytes(wire.data(), 16, golden::kBigArrayChunk1Header, 16));
  EXPECT_EQ(wire[16], 0);
  EXPECT_EQ(wire[16 + 15999], 15999 % 251);
  // The second chunk starts at 16 + 16000 = 16016, and its 7 filler bytes after the one body byte
  // at 16 are skipped.
  EXPECT_TRUE(SameWireBytes(wire.data() + 16016, 24, golden::kBigArrayChunk2, 24, {{16, 7}}));

  // Read back whole, and with a capacity of 100: the reader stores what fits
  // and still consumes the whole array.
  std::vector<uint8_t> dest(golden::kBigArrayLength);
  PlxItemReader whole(wire.data(), wire.size(), false);
  ASSERT_EQ(whole.assembleBytes(dest.data(), dest.size()), golden::kBigArrayLength);
  EXPECT_EQ(dest[16000], 0xBB);
  PlxItemReader small(wire.data(), wire.size(), false);
  EXPECT_EQ(small.assembleBytes(dest.data(), 100), 100u);
  // Only 100 bytes are stored, yet the position reaches the end of both chunks.
  EXPECT_EQ(small.position(), wire.size());
}

TEST(WireChunkedArrays, AnArrayCutShortIsIncompleteAndConsumesNothing) {
  std::vector<uint8_t> bytes = copyOf(golden::kBytesInTwoChunks, sizeof golden::kBytesInTwoChunks);
  // Every proper prefix, from 0 bytes to one short of the whole, must throw Incomplete with
  // position still 0, so nothing is left half-consumed.
  for (size_t cut = 0; cut < bytes.size(); cut++) {
    PlxItemReader r(bytes.data(), cut, false);
    uint8_t dest[16];
    EXPECT_THROW(r.assembleBytes(dest, sizeof dest), PlxItemReader::Incomplete) << cut;
    EXPECT_EQ(r.position(), 0u);
  }
}

TEST(WireChunkedArrays, ChunkErrors) {
  // A later chunk of another kind, of another packet kind, or of size 0.
  const struct {
    const char *what;
    // A 16-byte second packet; a shorter initialiser zero-fills the rest, so {0x06} is 0x06
    // followed by 15 zeros.
    uint8_t second[16];
    int error;
  } cases[] = {
      {"OOP_ARRAY chunk after BYTE_ARRAY",
       {0x08, 0x0D, 0x01, 0x00, 0x08, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       2233},
      {"result packet in place of a chunk", {0x06}, 2231},
      {"EMPTY_ARRAY in place of a chunk", {0x08, 0x09, 0x00, 0x01, 0, 0, 0, 0}, 2239},
      {"chunk of size 0",
       {0x08, 0x0E, 0x01, 0x00, 0x00, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       2239},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The first 24 bytes are kept as a first chunk, and each case's packet goes where the second
    // chunk belongs.
    std::vector<uint8_t> bytes(golden::kBytesInTwoChunks, golden::kBytesInTwoChunks + 24);
    bytes.insert(bytes.end(), c.second, c.second + 16);
    bytes.resize(bytes.size() + 16);  // room for the body of the 8-byte chunk
    PlxItemReader r(bytes.data(), bytes.size(), false);
    uint8_t dest[16];
    try {
      r.assembleBytes(dest, sizeof dest);
      // Reached only if assembleBytes returned normally, whereas each case must throw its number.
      ADD_FAILURE() << "no error";
    } catch (const PlxException &e) {
      EXPECT_EQ(e.number(), c.error);
    }
  }
}

TEST(WireArrayHeaders, EncodeAndDecode) {
  for (const golden::ArrayHeader &v : golden::kArrayHeaders) {
    SCOPED_TRACE(v.description);
    uint8_t out[16];
    // The encoder must answer the packet length that the header announces.
    EXPECT_EQ(
        PlxPutArrayHeader(out, v.swap, v.argKind, v.wireLength, v.total, v.uncompressedLength),
        v.packetLength);
    EXPECT_TRUE(SameWireBytes(out, 16, v.bytes, 16));

    uint8_t in[16];
    memcpy(in, v.bytes, 16);
    // The header is normalised in place before PlxGetArrayHeader reads it, in either byte order.
    PlxNormaliseArrayHeader(in);
    PlxArrayHeader h = PlxGetArrayHeader(in);
    EXPECT_EQ(h.argKind, v.argKind);
    EXPECT_EQ(h.wireLen, v.wireLength);
    EXPECT_EQ(h.uncomprLen, v.uncompressedLength);
    EXPECT_EQ(h.total, v.total);
    EXPECT_EQ(h.packetLen, v.packetLength);
    // A compressed body lies in front of its filler.
    EXPECT_EQ(h.bodyOffset, v.uncompressedLength != 0 ? 16u : 16u + h.pad);
  }
}

TEST(WireArrayHeaders, AReversedHeaderIsReversedOnce) {
  uint8_t header[24];
  memcpy(header, golden::kHelloSwap, sizeof header);
  // The first examination rewrites the reversed header in place, so its first 16 bytes then equal
  // kHello's.
  PlxFrame first = PlxExaminePacket(header, sizeof header);
  ASSERT_EQ(first.kind, PLX_MSG_CONTINUE);
  EXPECT_TRUE(SameWireBytes(header, 16, golden::kHello, 16));
  // A second examination of bytes already rewritten must leave them alone and give the same
  // length; reversing again would corrupt them.
  PlxFrame again = PlxExaminePacket(header, sizeof header);
  EXPECT_EQ(again.length, first.length);
  EXPECT_TRUE(SameWireBytes(header, 16, golden::kHello, 16));
}

TEST(WireTravBufs, HeadersBothWays) {
  for (const golden::TravBufHeader &v : golden::kTravBufHeaders) {
    SCOPED_TRACE(v.description);
    uint8_t out[16];
    EXPECT_EQ(PlxPutTravBufHeader(out, v.swap, v.wireSize, v.uncompressedSize,
                                  static_cast<int>(v.status)),
              v.packetLength);
    EXPECT_TRUE(SameWireBytes(out, 16, v.bytes, 16));

    uint8_t in[16];
    memcpy(in, v.bytes, 16);
    // Complete as soon as the header is there; the body comes as it comes.
    PlxFrame f = PlxExaminePacket(in, sizeof in);
    EXPECT_EQ(f.kind, PLX_MSG_CONTINUE);
    EXPECT_EQ(f.argKind, PlxArg::OBJ_REPORTS);
    EXPECT_EQ(f.length, v.packetLength);
    PlxTravBufHeader h = PlxGetTravBufHeader(in);
    EXPECT_EQ(h.wireSize, v.wireSize);
    EXPECT_EQ(h.uncomprSize, v.uncompressedSize);
    EXPECT_EQ(h.status, v.status);
  }
}

TEST(WireTravBufs, StatusWordIsOneForAnyNonZeroFlag) {
  uint8_t out[16];
  // Flag 7 goes in, and status 1 must come out.
  PlxPutTravBufHeader(out, false, 0, 0, 7);
  EXPECT_EQ(PlxGetTravBufHeader(out).status, 1u);
}

TEST(WireTravBufs, ReportHeaderLayout) {
  // Checked at compile time, so the memcpy below lays the fields out exactly as the report header
  // sits on the wire.
  static_assert(sizeof(TwkObjRepHdrSType) == TWK_OBJ_REP_HDR_SIZE);
  // The report begins after the 16-byte buffer header.
  const uint8_t *body = golden::kTravBufOneReport + 16;
  TwkObjRepHdrSType hdr;
  memcpy(&hdr, body, sizeof hdr);
  EXPECT_EQ(hdr.valueBufSize, 5u);
  EXPECT_EQ(hdr.namedSize, 0);
  EXPECT_EQ(hdr.objId, 0x1234501u);
  EXPECT_EQ(hdr.objClass, 74753u);
  EXPECT_EQ(hdr.firstOffset, 1);
  // idxSizeBits packs a two-bit field in its low bits and a count in its top byte, here 1 and 5.
  EXPECT_EQ(hdr.idxSizeBits & 3, 1u);
  EXPECT_EQ(hdr.idxSizeBits >> 24, 5u);
  // The value bytes sit at offset 40 of the report.
  EXPECT_EQ(memcmp(body + 40, "hello", 5), 0);

  uint8_t header[16];
  // The header built with a body wire size of 48 and status 1 must reproduce the golden header.
  PlxPutTravBufHeader(header, false, 48, 0, 1);
  EXPECT_TRUE(SameWireBytes(header, 16, golden::kTravBufOneReport, 16));
}

TEST(WireObjInfo, DecodeGoldenBytes) {
  for (const golden::ObjInfo &v : golden::kObjInfos) {
    SCOPED_TRACE(v.description);
    std::vector<uint8_t> bytes = copyOf(v.bytes, v.length);
    PlxFrame f = PlxExaminePacket(bytes.data(), bytes.size());
    ASSERT_EQ(f.kind, PLX_MSG_CONTINUE);
    EXPECT_EQ(f.argKind, PlxArg::OBJ_INFO);
    // Each of these vectors is one 40-byte packet.
    EXPECT_EQ(f.length, 40u);
    // Bytes that are not interpreted may hold anything.
    bytes[3] = 0x77;
    bytes[36] = 0x77;
    // The swap and vyl settings of each vector select how the fields are read.
    PlxObjInfo info = PlxGetObjInfo(bytes.data(), v.swap, v.vyl);
    EXPECT_EQ(info.access, v.access);
    EXPECT_EQ(info.flagBits, v.flagBits);
    EXPECT_EQ(info.objId, v.objId);
    EXPECT_EQ(info.objClass, v.objClass);
    EXPECT_EQ(info.objSize, v.objSize);
    EXPECT_EQ(info.namedSize, v.namedSize);
    EXPECT_EQ(info.vylBits, v.vylBits);
    EXPECT_EQ(info.vylExtra, v.vylExtra);
  }
}

TEST(WireCommandHeaders, Encode) {
  for (const golden::CmdHeader &v : golden::kCmdHeaders) {
    SCOPED_TRACE(v.description);
    uint8_t out[4];
    // The command header is always 4 bytes, built from the sequence number and the request code.
    EXPECT_EQ(PlxPutCmdHeader(out, v.seq, v.requestCode), 4u);
    EXPECT_TRUE(SameWireBytes(out, 4, v.bytes, 4));
  }
}

TEST(WireAlignment, PacketsChosenByOffset) {
  for (const golden::Alignment &v : golden::kAlignments) {
    SCOPED_TRACE(v.description);
    size_t missing = PlxAlignMissing(v.offset, v.alignment);
    // The pad count for this offset and alignment must equal the vector's length before any pad
    // bytes are written.
    ASSERT_EQ(missing, v.length);
    uint8_t out[8] = {};
    EXPECT_EQ(PlxPutAlignPad(out, missing), v.length);
    EXPECT_TRUE(SameWireBytes(out, v.length, v.bytes, v.length));
    // Length 0 writes no packet, so there is nothing to examine.
    if (v.length > 0) {
      // Readers skip the packet whole.
      PlxFrame f = PlxExaminePacket(out, v.length);
      EXPECT_EQ(f.length, v.length);
    }
  }
}

TEST(WireAlignment, ReaderSkipsPadsBeforeAnItem) {
  // PAD_N of length 6, then an OOP item.
  std::vector<uint8_t> bytes = {0x0B, 0x06, 0, 0, 0, 0};
  // kScalars[13] serves as the OOP item whose value, 0x14, is read back.
  bytes.insert(bytes.end(), golden::kScalars[13].bytes, golden::kScalars[13].bytes + 12);
  PlxItemReader r(bytes.data(), bytes.size(), false);
  EXPECT_EQ(r.readInt64(PlxArg::OOP), 0x14u);
  // Consumption covers both the pad and the item.
  EXPECT_EQ(r.position(), bytes.size());
}

}  // namespace

namespace {

// A plain BYTE_ARRAY chunk header with the given lengths.
std::vector<uint8_t> chunkHeader(uint16_t wireLen, uint8_t pad, int64_t total) {
  // Byte 0 is 0x08, byte 1 the kind, byte 2 is 1, byte 3 the filler count, bytes 4 to 5 the wire
  // length little-endian, bytes 6 to 7 zero, and bytes 8 to 15 the total.
  std::vector<uint8_t> h = {0x08, PlxArg::BYTE_ARRAY, 0x01, pad, 0, 0, 0, 0};
  PlxStoreLe16(h.data() + 4, wireLen);
  h.resize(16);
  PlxStoreLe64(h.data() + 8, static_cast<uint64_t>(total));
  return h;
}

std::vector<uint8_t> wireCodecChunk(uint16_t wireLen, int64_t total) {
  std::vector<uint8_t> c = chunkHeader(wireLen, static_cast<uint8_t>(PlxPadOf(wireLen)), total);
  // The body is filled with 'x' to the rounded length, so the chunk is complete and only the
  // header decides the outcome.
  c.resize(16 + PlxRound8(wireLen), 'x');
  return c;
}

// The chunk rules are one assembly's, whoever reads: the item reader refuses
// what the transport's readers refuse, with the same numbers and texts.
TEST(WireByteArrays, TheItemReaderKeepsEveryChunkCheck) {
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    int number;
    const char *text;
  };
  // Filler count 0 for a 5-byte body is the mismatch the first case expects. Resizing to 24
  // supplies the body bytes, so only the pad check can fail.
  std::vector<uint8_t> badPad = chunkHeader(5, 0, 5);
  badPad.resize(24, 'x');
  // A well-formed first chunk of 8 bytes out of 20, followed by the 8-byte empty array where the
  // rest should come.
  std::vector<uint8_t> laterEmpty = wireCodecChunk(8, 20);
  const uint8_t empty[8] = {8, 9, 0, 1, 0, 0, 0, 0};
  laterEmpty.insert(laterEmpty.end(), empty, empty + 8);
  const Case cases[] = {
      {"a filler count that does not match the body", badPad, 2239,
       "array packet pad does not match its wire length"},
      {"chunks beyond the array's total", wireCodecChunk(16, 10), 2239,
       "array chunks exceed the array's total"},
      {"an empty array where a later chunk belongs", laterEmpty, 2239,
       "packet size zero in AssembleByteArray"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A copy per case, since the reader may rewrite bytes in place.
    std::vector<uint8_t> bytes = c.bytes;
    PlxItemReader r(bytes.data(), bytes.size(), false);
    uint8_t dest[64];
    try {
      r.assembleBytes(dest, sizeof dest);
      ADD_FAILURE() << "no error";
    } catch (const PlxException &e) {
      EXPECT_EQ(e.number(), c.number);
      // Texts are compared exactly, so a reworded message fails here as well as a changed number.
      EXPECT_STREQ(e.text(), c.text);
    }
  }
}

}  // namespace
