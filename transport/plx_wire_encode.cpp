// Encoders of single packets (layouts in plx_wire.h).
#include "plx_wire.h"

#include <cstring>

namespace {

// A number in the peer's order: little-endian, or byte-reversed in swap mode.
void storePeer16(uint8_t *p, bool swap, uint16_t v) {
  // In swap mode the value is reversed first and then stored little-endian, so its bytes land most
  // significant first.
  PlxStoreLe16(p, swap ? __builtin_bswap16(v) : v);
}
void storePeer32(uint8_t *p, bool swap, uint32_t v) {
  PlxStoreLe32(p, swap ? __builtin_bswap32(v) : v);
}
void storePeer64(uint8_t *p, bool swap, uint64_t v) {
  PlxStoreLe64(p, swap ? __builtin_bswap64(v) : v);
}

}  // namespace

// The sequence number is little-endian whatever the peer's order, and the trace ring reads it back
// with PlxLoadLe16 from byte 1; the request code at byte 3 is what the ring records as the
// argument kind.
size_t PlxPutCmdHeader(uint8_t *p, uint16_t seq, uint8_t requestCode) {
  p[0] = PLX_MSG_CMD;
  PlxStoreLe16(p + 1, seq);  // low byte first in every mode
  p[3] = requestCode;
  return PLX_CMD_HEADER_SIZE;
}

size_t PlxPutByteItem(uint8_t *p, int argKind, uint8_t value) {
  p[0] = PLX_MSG_CONTINUE;
  p[1] = static_cast<uint8_t>(argKind);
  p[2] = value;
  return PLX_BYTE_ITEM_SIZE;
}

// No order flag and no swap: the value sits little-endian at offset 2, where PlxGetCanonInt reads
// it.
size_t PlxPutCanonInt(uint8_t *p, int32_t value) {
  p[0] = PLX_MSG_CONTINUE;
  p[1] = PlxArg::CanonINT;
  PlxStoreLe32(p + 2, static_cast<uint32_t>(value));
  return PLX_CANON_INT_SIZE;
}

// Byte 2 records the order of the number, 1 for little-endian and 0 for byte-reversed, the same
// flag that the decoder's normalise functions test.
size_t PlxPutInt32Item(uint8_t *p, bool swap, int argKind, uint32_t value) {
  p[0] = PLX_MSG_CONTINUE;
  p[1] = static_cast<uint8_t>(argKind);
  p[2] = swap ? 0 : 1;
  p[3] = 0;
  storePeer32(p + 4, swap, value);
  return PLX_INT32_ITEM_SIZE;
}

size_t PlxPutInt64Item(uint8_t *p, bool swap, int argKind, uint64_t value) {
  p[0] = PLX_MSG_CONTINUE;
  p[1] = static_cast<uint8_t>(argKind);
  p[2] = 1;  // the halves keep their order; byte 2 stays 1 even in swap mode
  p[3] = 0;
  storePeer32(p + 4, swap, static_cast<uint32_t>(value));
  storePeer32(p + 8, swap, static_cast<uint32_t>(value >> 32));
  return PLX_INT64_ITEM_SIZE;
}

// Copies a fixed image that is the same in every mode.
size_t PlxPutEmptyArray(uint8_t *p) {
  static constexpr uint8_t kEmptyArray[PLX_EMPTY_ARRAY_SIZE] = {8, 9, 0, 1, 0, 0, 0, 0};
  memcpy(p, kEmptyArray, sizeof kEmptyArray);
  return PLX_EMPTY_ARRAY_SIZE;
}

// Only the header is written; the returned length also counts the body rounded by PlxRound8, which
// the caller places after it.
size_t PlxPutArrayHeader(uint8_t *p, bool swap, int argKind, uint32_t wireLen, int64_t total,
                         uint32_t uncomprLen) {
  p[0] = PLX_MSG_CONTINUE;
  p[1] = static_cast<uint8_t>(argKind);
  p[2] = swap ? 0 : 1;
  p[3] = static_cast<uint8_t>(PlxPadOf(wireLen));
  storePeer16(p + 4, swap, static_cast<uint16_t>(wireLen));
  storePeer16(p + 6, swap, static_cast<uint16_t>(uncomprLen));
  storePeer64(p + 8, swap, static_cast<uint64_t>(total));
  return PLX_ARRAY_HEADER_SIZE + PlxRound8(wireLen);
}

size_t PlxPutTravBufHeader(uint8_t *p, bool swap, uint32_t wireSize, uint32_t uncomprSize,
                           int status) {
  p[0] = PLX_MSG_CONTINUE;
  p[1] = PlxArg::OBJ_REPORTS;
  p[2] = swap ? 0 : 1;
  p[3] = static_cast<uint8_t>(PlxPadOf(wireSize));
  storePeer32(p + 4, swap, wireSize);
  storePeer32(p + 8, swap, uncomprSize);
  // Any nonzero status is sent as 1.
  storePeer32(p + 12, swap, status != 0 ? 1 : 0);
  return PLX_TRAV_BUF_HEADER_SIZE + PlxRound8(wireSize);
}

// Filler comes first and the data after it, so for n 5 the data starts after PlxPadOf(5) zero
// bytes; with n 0 nothing is copied from bytes.
size_t PlxPutByteChunk(uint8_t *p, bool swap, const uint8_t *bytes, uint32_t n, int64_t total) {
  size_t len = PlxPutArrayHeader(p, swap, PlxArg::BYTE_ARRAY, n, total, 0);
  uint32_t pad = PlxPadOf(n);
  memset(p + PLX_ARRAY_HEADER_SIZE, 0, pad);
  if (n > 0) memcpy(p + PLX_ARRAY_HEADER_SIZE + pad, bytes, n);
  return len;
}

size_t PlxPutWord8Chunk(uint8_t *p, bool swap, int argKind, const uint64_t *values, uint32_t count,
                        int64_t total) {
  size_t len = PlxPutArrayHeader(p, swap, argKind, count * 8, total, 0);
  uint8_t *body = p + PLX_ARRAY_HEADER_SIZE;  // 8-byte elements never need filler
  for (uint32_t i = 0; i < count; i++) storePeer64(body + 8 * i, swap, values[i]);
  return len;
}

// count is in 16-bit units: count 3 gives a 6-byte body, and each unit is written in the peer's
// order.
size_t PlxPutU16Chunk(uint8_t *p, bool swap, const uint16_t *units, uint32_t count, int64_t total) {
  uint32_t n = count * 2;
  size_t len = PlxPutArrayHeader(p, swap, PlxArg::U16_ARRAY, n, total, 0);
  uint32_t pad = PlxPadOf(n);
  memset(p + PLX_ARRAY_HEADER_SIZE, 0, pad);
  uint8_t *body = p + PLX_ARRAY_HEADER_SIZE + pad;
  for (uint32_t i = 0; i < count; i++) storePeer16(body + 2 * i, swap, units[i]);
  return len;
}

// One missing byte takes the single-byte pad kind; more take a kind byte, the count and zeros, so
// missing 5 writes PLX_MSG_PAD_N, 5 and three zeros.
size_t PlxPutAlignPad(uint8_t *p, size_t missing) {
  if (missing == 0) return 0;
  if (missing == 1) {
    p[0] = PLX_MSG_PAD_1;
    return 1;
  }
  p[0] = PLX_MSG_PAD_N;
  p[1] = static_cast<uint8_t>(missing);
  memset(p + 2, 0, missing - 2);
  return missing;
}
