// Sizes and byte-order primitives of the session byte stream.
#include "peer_wire.h"

namespace peer {

namespace {

// Indexed by packet kind. Kinds 0 to 3 are never sent (the reader refuses
// them); their sizes are listed for completeness of the table.
constexpr size_t kPacketMin[kLastPacketKind + 1] = {1, 4, 3, 1, 1, 1, 1, 4, 2, 3,
                                                    1, 2, 1, 1, 1, 1, 1, 1, 1, 1};

constexpr size_t kArgMin[] = {1, 6, 12, 3, 3, 8, 12, 12, 8, 8, 40, 16, 16, 16, 16, 16, 16, 16, 56};

}  // namespace

size_t PeerArrayElementWidth(ArgKind kind) {
  switch (kind) {
    case ArgKind::byteArray:
      return 1;
    case ArgKind::u16Array:
      return 2;
    default:
      return 8;  // I64, U64, OOP, and INT widened to 64 bits
  }
}

size_t PeerPacketMinSize(uint8_t kind) {
  return kind <= kLastPacketKind ? kPacketMin[kind] : 0;
}

size_t PeerArgMinSize(uint8_t argKind) {
  return argKind < sizeof kArgMin / sizeof kArgMin[0] ? kArgMin[argKind] : 0;
}

uint16_t PeerLoad16(const uint8_t *p, bool swapped) {
  return swapped ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

uint32_t PeerLoad32(const uint8_t *p, bool swapped) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= uint32_t{p[swapped ? i : 3 - i]} << (8 * (3 - i));
  return v;
}

uint64_t PeerLoad64(const uint8_t *p, bool swapped) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v |= uint64_t{p[swapped ? i : 7 - i]} << (8 * (7 - i));
  return v;
}

void PeerStore16(uint8_t *p, uint16_t v, bool swapped) {
  for (int i = 0; i < 2; i++) p[swapped ? 1 - i : i] = uint8_t(v >> (8 * i));
}

void PeerStore32(uint8_t *p, uint32_t v, bool swapped) {
  for (int i = 0; i < 4; i++) p[swapped ? 3 - i : i] = uint8_t(v >> (8 * i));
}

void PeerStore64(uint8_t *p, uint64_t v, bool swapped) {
  for (int i = 0; i < 8; i++) p[swapped ? 7 - i : i] = uint8_t(v >> (8 * i));
}

uint64_t PeerLoadSplit64(const uint8_t *p, bool swapped) {
  return uint64_t{PeerLoad32(p + 4, swapped)} << 32 | PeerLoad32(p, swapped);
}

void PeerStoreSplit64(uint8_t *p, uint64_t v, bool swapped) {
  PeerStore32(p, uint32_t(v), swapped);
  PeerStore32(p + 4, uint32_t(v >> 32), swapped);
}

}  // namespace peer
