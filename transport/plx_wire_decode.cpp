// Decoders of complete items, header normalisation and the size tables.
#include "plx_wire.h"

#include <cstdint>
#include <cstring>

namespace {

// Minimum buffered bytes per packet kind 0..19.
constexpr int8_t kPacketMinSize[PLX_MSG_MAX_VALID + 1] = {
    1, 4, 3, 1, 1, 1, 1, 4, 2, 3, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1,
};
// Minimum buffered bytes per argument kind 0..18.
constexpr int8_t kArgMinSize[PlxArg::VYLOBJ_INFO + 1] = {
    1, 6, 12, 3, 3, 8, 12, 12, 8, 8, 40, 16, 16, 16, 16, 16, 16, 16, 56,
};

// Used on the 32-bit halves of items, so a 64-bit value is swapped half by half and not end to
// end.
uint32_t bswapIf32(uint32_t v, bool swap) {
  return swap ? __builtin_bswap32(v) : v;
}

}  // namespace

// Kinds outside 0 to PLX_MSG_MAX_VALID get 1 rather than an index past kPacketMinSize, so a caller
// still waits for at least one byte.
int PlxPacketMinSize(int kind) {
  if (kind < 0 || kind > PLX_MSG_MAX_VALID) return 1;
  return kPacketMinSize[kind];
}

// Argument kinds outside 0 to VYLOBJ_INFO get 2 rather than an index past kArgMinSize.
int PlxArgMinSize(int argKind) {
  if (argKind < 0 || argKind > PlxArg::VYLOBJ_INFO) return 2;
  return kArgMinSize[argKind];
}

// The value is built from single bytes, so the result depends neither on the host's byte order nor
// on p being aligned.
uint16_t PlxLoadLe16(const uint8_t *p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t PlxLoadLe32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t PlxLoadLe64(const uint8_t *p) {
  return static_cast<uint64_t>(PlxLoadLe32(p)) | (static_cast<uint64_t>(PlxLoadLe32(p + 4)) << 32);
}

void PlxStoreLe16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PlxStoreLe32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PlxStoreLe64(uint8_t *p, uint64_t v) {
  PlxStoreLe32(p, static_cast<uint32_t>(v));
  PlxStoreLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The canonical integer follows the two kind bytes at offset 2 and is always little-endian, with
// no swap flag, just as PlxPutCanonInt writes it.
int32_t PlxGetCanonInt(const uint8_t *p) {
  return static_cast<int32_t>(PlxLoadLe32(p + 2));
}

uint32_t PlxGetInt32Item(const uint8_t *p, bool swap) {
  return bswapIf32(PlxLoadLe32(p + 4), swap);
}

// Each half is swapped in place, but the halves are not exchanged: the low half stays at p + 4 and
// the high half at p + 8, as PlxPutInt64Item stores them.
uint64_t PlxGetInt64Item(const uint8_t *p, bool swap) {
  uint64_t low = bswapIf32(PlxLoadLe32(p + 4), swap);
  uint64_t high = bswapIf32(PlxLoadLe32(p + 8), swap);
  return (high << 32) | low;
}

// Byte 2 is the order flag: 1 means the header's numbers are already little-endian, so a second
// call does nothing; otherwise both 16-bit lengths and the 64-bit total are reversed and the flag
// is set.
void PlxNormaliseArrayHeader(uint8_t *p) {
  if (p[2] == 1) return;
  PlxStoreLe16(p + 4, __builtin_bswap16(PlxLoadLe16(p + 4)));
  PlxStoreLe16(p + 6, __builtin_bswap16(PlxLoadLe16(p + 6)));
  PlxStoreLe64(p + 8, __builtin_bswap64(PlxLoadLe64(p + 8)));
  p[2] = 1;
}

// Reverses the 32-bit words at offsets 4, 8 and 12 and then sets the flag, so repeated calls are
// harmless.
void PlxNormaliseTravBufHeader(uint8_t *p) {
  if (p[2] == 1) return;
  for (int ofs = 4; ofs < 16; ofs += 4)
    PlxStoreLe32(p + ofs, __builtin_bswap32(PlxLoadLe32(p + ofs)));
  p[2] = 1;
}

PlxArrayHeader PlxGetArrayHeader(const uint8_t *p) {
  PlxArrayHeader h;
  h.argKind = p[1];
  h.pad = p[3];
  h.wireLen = PlxLoadLe16(p + 4);
  h.uncomprLen = PlxLoadLe16(p + 6);
  h.total = static_cast<int64_t>(PlxLoadLe64(p + 8));
  // A plain body lies behind its filler, a compressed one in front of it.
  h.bodyOffset = PLX_ARRAY_HEADER_SIZE + (h.uncomprLen == 0 ? h.pad : 0);
  // Counts header, body and filler: with wireLen 5 and pad 3 the packet ends eight bytes past the
  // header.
  h.packetLen = PLX_ARRAY_HEADER_SIZE + h.wireLen + h.pad;
  return h;
}

PlxTravBufHeader PlxGetTravBufHeader(const uint8_t *p) {
  PlxTravBufHeader h;
  h.pad = p[3];
  h.wireSize = PlxLoadLe32(p + 4);
  h.uncomprSize = PlxLoadLe32(p + 8);
  h.status = PlxLoadLe32(p + 12);
  // Summed in 64 bits so that a 32-bit wireSize near its top plus header and filler cannot wrap.
  const uint64_t length = uint64_t{PLX_TRAV_BUF_HEADER_SIZE} + h.wireSize + h.pad;
#if SIZE_MAX < UINT64_MAX
  // The x86 build's size_t cannot hold every declared size, and a wrapped
  // one would call a packet of 4 GB a few bytes long: it stands as the
  // largest size instead, a packet that no input buffer can take.
  h.packetLen = length > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(length);
#else
  h.packetLen = length;
#endif
  return h;
}

// Reads bytes 4 to 35, and bytes 40 to 55 as well when vyl is set; in swap mode every field is
// reversed whole, and the zero-initialised vylBits and vylExtra stay 0 when vyl is false.
PlxObjInfo PlxGetObjInfo(const uint8_t *p, bool swap, bool vyl) {
  auto u64 = [&](size_t ofs) {
    uint64_t v = PlxLoadLe64(p + ofs);
    return swap ? __builtin_bswap64(v) : v;
  };
  auto u16 = [&](size_t ofs) {
    uint16_t v = PlxLoadLe16(p + ofs);
    return swap ? __builtin_bswap16(v) : v;
  };
  PlxObjInfo info{};
  info.access = u16(4);
  info.flagBits = u16(6);
  info.objId = u64(8);
  info.objClass = u64(16);
  info.objSize = static_cast<int64_t>(u64(24));
  info.namedSize = static_cast<int32_t>(bswapIf32(PlxLoadLe32(p + 32), swap));
  if (vyl) {
    info.vylBits = u64(40);
    info.vylExtra = u64(48);
  }
  return info;
}

// src must hold 8 * n bytes; in swap mode each element is reversed whole.
void PlxGetWord8Elements(uint64_t *dst, const uint8_t *src, size_t n, bool swap) {
  for (size_t i = 0; i < n; i++) {
    uint64_t v = PlxLoadLe64(src + 8 * i);
    dst[i] = swap ? __builtin_bswap64(v) : v;
  }
}
