// Writing packets of the session byte stream.
#include "peer_writer.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "peer_compress.h"

namespace peer {

namespace {

// Largest body of one chunk: its lengths are 16-bit fields.
constexpr size_t kMaxChunkBytes = 0xFFFF;

// The element count per chunk used when a caller passes maxChunk as 0.
size_t defaultChunk(ArgKind kind) {
  switch (kind) {
    case ArgKind::byteArray:
      return kMaxByteChunk;
    case ArgKind::u16Array:
      return kMaxU16Chunk;
    default:
      return kMaxWord8Chunk;
  }
}

}  // namespace

// Hands over everything written so far and leaves the writer empty; the swap avoids copying the
// bytes.
std::vector<uint8_t> PeerWriter::take() {
  std::vector<uint8_t> out;
  out.swap(out_);
  return out;
}

// Returns a pointer to n new bytes at the end of the output. The pointer is valid only until out_
// grows again.
uint8_t *PeerWriter::grow(size_t n) {
  size_t at = out_.size();
  out_.resize(at + n);
  return out_.data() + at;
}

// Pads to a multiple of alignment counted from the start of out_, so after take the count
// restarts. For example, size 13 with alignment 8 needs 3 bytes, giving PAD_N 3; size 15 needs 1,
// giving PAD1; size 16 needs none. One byte must be PAD1 because PAD_N covers only 2 to 7.
void PeerWriter::align(size_t alignment) {
  size_t missing = (alignment - out_.size() % alignment) % alignment;
  if (missing == 1)
    pad1();
  else if (missing > 1)
    padN(uint8_t(missing));
}

// Commands are written without alignment.
void PeerWriter::command(uint16_t seq, uint8_t code) {
  uint8_t *p = grow(kCommandSize);
  p[0] = uint8_t(PacketKind::command);
  p[1] = uint8_t(seq);  // low byte first in both byte orders
  p[2] = uint8_t(seq >> 8);
  p[3] = code;
}

void PeerWriter::hardBreak() {
  out_.push_back(uint8_t(PacketKind::hardBreak));
}
void PeerWriter::softBreak() {
  out_.push_back(uint8_t(PacketKind::softBreak));
}
void PeerWriter::result() {
  out_.push_back(uint8_t(PacketKind::result));
}

void PeerWriter::errorHeader() {
  // Bytes 1 and 2 are not interpreted; the peer sends zeros.
  uint8_t *p = grow(kErrorHeaderSize);
  p[0] = uint8_t(PacketKind::error);
  p[1] = 0;
  p[2] = 0;
}

// Only signal kinds are accepted, each written as a single byte; anything else throws.
void PeerWriter::signal(uint8_t kind) {
  if (!PeerIsSignalKind(kind)) throw std::invalid_argument("not a signal kind");
  out_.push_back(kind);
}

void PeerWriter::pad1() {
  out_.push_back(uint8_t(PacketKind::pad1));
}

// The filler is zeroed, though the reader checks only the length byte.
void PeerWriter::padN(uint8_t length) {
  if (length < 2 || length > 7) throw std::invalid_argument("PAD_N length must be 2 to 7");
  uint8_t *p = grow(length);
  p[0] = uint8_t(PacketKind::padN);
  p[1] = length;
  for (size_t i = 2; i < length; i++) p[i] = 0;
}

// CANON_INT is written unaligned, and its value keeps unswapped order whatever the mode.
void PeerWriter::canonInt(uint32_t value) {
  uint8_t *p = grow(kCanonIntSize);
  p[0] = uint8_t(PacketKind::argument);
  p[1] = uint8_t(ArgKind::canonInt);
  PeerStore32(p + 2, value, false);  // never reversed
}

void PeerWriter::byteItem(uint8_t value) {
  uint8_t *p = grow(kByteItemSize);
  p[0] = uint8_t(PacketKind::argument);
  p[1] = uint8_t(ArgKind::byte);
  p[2] = value;
}

void PeerWriter::boolItem(uint8_t value) {
  uint8_t *p = grow(kByteItemSize);
  p[0] = uint8_t(PacketKind::argument);
  p[1] = uint8_t(ArgKind::boolean);
  p[2] = value;
}

// Aligning to 4 puts the 4-byte value at offset 4 on a 4-byte boundary of the stream. Byte 2
// carries the order flag.
void PeerWriter::int32Item(ArgKind kind, uint32_t value) {
  align(4);
  uint8_t *p = grow(kInt32ItemSize);
  p[0] = uint8_t(PacketKind::argument);
  p[1] = uint8_t(kind);
  p[2] = orderFlag();
  p[3] = 0;
  PeerStore32(p + 4, value, mode_.swapped);
}

void PeerWriter::int32(int32_t value) {
  int32Item(ArgKind::int32, uint32_t(value));
}
void PeerWriter::uint32(uint32_t value) {
  int32Item(ArgKind::uint32, value);
}

// The value goes out as two 32-bit halves, low half first. Swapping reverses bytes only within
// each half.
void PeerWriter::int64Item(ArgKind kind, uint64_t value) {
  align(4);
  uint8_t *p = grow(kInt64ItemSize);
  p[0] = uint8_t(PacketKind::argument);
  p[1] = uint8_t(kind);
  p[2] = 1;  // stays 1 in both byte orders: only the halves are reversed
  p[3] = 0;
  PeerStoreSplit64(p + 4, value, mode_.swapped);
}

void PeerWriter::oop(uint64_t value) {
  int64Item(ArgKind::oop, value);
}
void PeerWriter::i64(int64_t value) {
  int64Item(ArgKind::i64, uint64_t(value));
}
void PeerWriter::u64(uint64_t value) {
  int64Item(ArgKind::u64, value);
}

// EMPTY_ARRAY has fixed bytes and is aligned to 8 like other arrays.
void PeerWriter::emptyArray() {
  align(8);
  uint8_t *p = grow(kEmptyArraySize);
  for (size_t i = 0; i < kEmptyArraySize; i++) p[i] = kEmptyArrayBytes[i];
}

// body.size() must fit the 16-bit uncompressed-length field, and the compressed body the 16-bit
// wire-length field; either overflow throws before anything is written. A plain uncompressed
// length of 0 marks an uncompressed chunk, so chunked sends EMPTY_ARRAY instead of an empty chunk,
// which the reader refuses.
void PeerWriter::arrayChunk(ArgKind kind, std::span<const uint8_t> body, uint64_t total,
                            bool compress) {
  if (!PeerIsArrayKind(kind)) throw std::invalid_argument("not an array kind");
  if (body.size() > kMaxChunkBytes) throw std::invalid_argument("chunk body over 65,535 bytes");
  std::vector<uint8_t> packed;
  if (compress) {
    packed = PeerCompress(body.data(), body.size());
    if (packed.size() > kMaxChunkBytes)
      throw std::invalid_argument("compressed chunk over 65,535 bytes");
  }
  const uint8_t *wire = compress ? packed.data() : body.data();
  size_t wireLength = compress ? packed.size() : body.size();
  size_t pad = PeerPadTo8(wireLength);

  align(8);
  uint8_t *p = grow(kArrayHeaderSize + wireLength + pad);
  p[0] = uint8_t(PacketKind::argument);
  p[1] = uint8_t(kind);
  p[2] = orderFlag();
  p[3] = uint8_t(pad);
  PeerStore16(p + 4, uint16_t(wireLength), mode_.swapped);
  PeerStore16(p + 6, uint16_t(compress ? body.size() : 0), mode_.swapped);
  PeerStore64(p + 8, total, mode_.swapped);
  // A plain body follows its filler; a compressed one comes first.
  uint8_t *bodyAt = p + kArrayHeaderSize + (compress ? 0 : pad);
  uint8_t *fillAt = p + kArrayHeaderSize + (compress ? wireLength : 0);
  for (size_t i = 0; i < pad; i++) fillAt[i] = 0;
  for (size_t i = 0; i < wireLength; i++) bodyAt[i] = wire[i];
}

// Cuts `count` elements, already in wire order at `wire`, into chunks.
void PeerWriter::chunked(ArgKind kind, const uint8_t *wire, size_t count, size_t maxChunk) {
  if (count == 0) {
    emptyArray();
    return;
  }
  size_t width = PeerArrayElementWidth(kind);
  if (maxChunk == 0) maxChunk = defaultChunk(kind);
  // The limit applies to the chunk in bytes. For example, 10000 eight-byte elements make 80000
  // bytes, which throws.
  if (maxChunk * width > kMaxChunkBytes) throw std::invalid_argument("chunk over 65,535 bytes");
  for (size_t done = 0; done < count;) {
    size_t n = std::min(maxChunk, count - done);
    size_t bytes = n * width;
    // Only the first chunk carries the element count; later ones carry the marker. With 5 elements
    // and maxChunk 2, chunks of 2, 2 and 1 go out with totals 5, marker and marker. A chunk is
    // compressed only under fullCompression and when its bytes exceed kCompressAbove.
    arrayChunk(kind, {wire + done * width, bytes}, done == 0 ? count : kLaterChunkTotal,
               mode_.fullCompression && bytes > kCompressAbove);
    done += n;
  }
}

void PeerWriter::byteArray(std::span<const uint8_t> bytes, size_t maxChunk) {
  chunked(ArgKind::byteArray, bytes.data(), bytes.size(), maxChunk);
}

void PeerWriter::byteArray(std::string_view text, size_t maxChunk) {
  chunked(ArgKind::byteArray, reinterpret_cast<const uint8_t *>(text.data()), text.size(),
          maxChunk);
}

// Each value is stored in the stream's order first, so chunked only cuts the bytes into pieces.
void PeerWriter::word8Array(ArgKind kind, std::span<const uint64_t> values, size_t maxChunk) {
  if (kind != ArgKind::i64Array && kind != ArgKind::u64Array && kind != ArgKind::oopArray &&
      kind != ArgKind::intArray)
    throw std::invalid_argument("not an array of 8-byte elements");
  std::vector<uint8_t> wire(values.size() * 8);
  for (size_t i = 0; i < values.size(); i++) PeerStore64(&wire[8 * i], values[i], mode_.swapped);
  chunked(kind, wire.data(), values.size(), maxChunk);
}

// Values are sign-extended to 64 bits, so -1 goes out as 0xFFFFFFFFFFFFFFFF.
void PeerWriter::intArray(std::span<const int32_t> values, size_t maxChunk) {
  std::vector<uint64_t> wide(values.size());
  for (size_t i = 0; i < values.size(); i++) wide[i] = uint64_t(int64_t(values[i]));
  word8Array(ArgKind::intArray, wide, maxChunk);
}

void PeerWriter::u16Array(std::span<const uint16_t> units, size_t maxChunk) {
  std::vector<uint8_t> wire(units.size() * 2);
  for (size_t i = 0; i < units.size(); i++) PeerStore16(&wire[2 * i], units[i], mode_.swapped);
  chunked(ArgKind::u16Array, wire.data(), units.size(), maxChunk);
}

// A traversal buffer is never split and has 32-bit length fields. Its body comes before the filler
// whether or not it is compressed, and status fills bytes 12 to 15.
void PeerWriter::travBuf(std::span<const uint8_t> body, uint32_t status, bool compress) {
  if (body.size() > 0xFFFFFFF0u) throw std::invalid_argument("traversal buffer over 4 GB");
  std::vector<uint8_t> packed;
  if (compress) packed = PeerCompress(body.data(), body.size());
  const uint8_t *wire = compress ? packed.data() : body.data();
  size_t wireSize = compress ? packed.size() : body.size();
  size_t pad = PeerPadTo8(wireSize);

  align(8);
  uint8_t *p = grow(kArrayHeaderSize + wireSize + pad);
  p[0] = uint8_t(PacketKind::argument);
  p[1] = uint8_t(ArgKind::objReports);
  p[2] = orderFlag();
  p[3] = uint8_t(pad);
  PeerStore32(p + 4, uint32_t(wireSize), mode_.swapped);
  PeerStore32(p + 8, uint32_t(compress ? body.size() : 0), mode_.swapped);
  PeerStore32(p + 12, status, mode_.swapped);
  for (size_t i = 0; i < wireSize; i++) p[kArrayHeaderSize + i] = wire[i];
  for (size_t i = 0; i < pad; i++) p[kArrayHeaderSize + wireSize + i] = 0;
}

// Writes 40 bytes, or 56 with the two extra words, always under the OBJ_INFO kind byte. Bytes 36
// to 39 are zero.
void PeerWriter::objInfo(const PeerObjInfo &info, bool vyl) {
  align(8);
  bool sw = mode_.swapped;
  uint8_t *p = grow(vyl ? kVylObjInfoSize : kObjInfoSize);
  p[0] = uint8_t(PacketKind::argument);
  p[1] = uint8_t(ArgKind::objInfo);  // also for the 56-byte variant
  p[2] = orderFlag();
  p[3] = 0;
  PeerStore16(p + 4, info.access, sw);
  PeerStore16(p + 6, info.flagBits, sw);
  PeerStore64(p + 8, info.objId, sw);
  PeerStore64(p + 16, info.objClass, sw);
  PeerStore64(p + 24, uint64_t(info.objSize), sw);
  PeerStore32(p + 32, uint32_t(info.namedSize), sw);
  PeerStore32(p + 36, 0, sw);
  if (vyl) {
    PeerStore64(p + 40, info.vylBits, sw);
    PeerStore64(p + 48, info.vylExtra, sw);
  }
}

// Writes the eight items in the order that PeerErrorRecordReader::add accepts them: category,
// exception, number, context, fatal, arguments, message, reason.
void PeerWriter::errorRecord(const PeerErrorRecord &record) {
  oop(record.category);
  oop(record.exceptionObj);
  int32(record.number);
  oop(record.context);
  boolItem(record.fatal ? 1 : 0);
  oopArray(record.args);
  byteArray(std::string_view(record.message));
  byteArray(std::string_view(record.reason));
}

}  // namespace peer
