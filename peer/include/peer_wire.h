// Packet and argument kinds of the session byte stream, their sizes, and the
// byte-order primitives the stand-in peer's codec is built from.
//
// This codec is the peer's own reading of the stream. It deliberately shares
// nothing with the client's transport, so that the two can be checked against
// each other with hand-made byte vectors.
#ifndef TW_PEER_WIRE_H
#define TW_PEER_WIRE_H

#include <cstddef>
#include <cstdint>

namespace peer {

// Byte 0 of every packet.
enum class PacketKind : uint8_t {
  undef = 0,  // kinds 0 to 3 are never sent
  cmdOld = 1,
  contOld = 2,
  unused3 = 3,
  hardBreak = 4,
  softBreak = 5,
  result = 6,
  command = 7,
  argument = 8,  // "continue": byte 1 is the argument kind
  error = 9,
  pad1 = 10,
  padN = 11,
  sigFromSession = 12,
  keepAlive = 13,
  sigCommit = 14,
  sigFinishTrans = 15,
  sigAbort = 16,
  sigLostOt = 17,
  cancelEvWait = 18,
  sessionDisconn = 19,
};

inline constexpr uint8_t kLastPacketKind = 19;
inline constexpr uint8_t kFirstSignalKind = 12;
inline constexpr uint8_t kLastSignalKind = 19;

// Byte 1 of an argument packet.
enum class ArgKind : uint8_t {
  undef = 0,
  canonInt = 1,
  oop = 2,
  byte = 3,
  boolean = 4,
  uint32 = 5,
  i64 = 6,
  u64 = 7,
  int32 = 8,
  emptyArray = 9,
  objInfo = 10,
  i64Array = 11,
  u64Array = 12,
  oopArray = 13,
  byteArray = 14,
  intArray = 15,
  u16Array = 16,
  objReports = 17,
  vylObjInfo = 18,  // named, never valid in the stream
};

inline constexpr uint8_t kLastArgKind = 17;

// Fixed sizes of the packets that have one.
inline constexpr size_t kCommandSize = 4;
inline constexpr size_t kErrorHeaderSize = 3;
inline constexpr size_t kCanonIntSize = 6;
inline constexpr size_t kByteItemSize = 3;
inline constexpr size_t kInt32ItemSize = 8;
inline constexpr size_t kInt64ItemSize = 12;
inline constexpr size_t kEmptyArraySize = 8;
inline constexpr size_t kArrayHeaderSize = 16;
inline constexpr size_t kObjInfoSize = 40;
inline constexpr size_t kVylObjInfoSize = 56;
inline constexpr size_t kObjReportHeaderSize = 40;

// The total of every chunk after the first.
inline constexpr uint64_t kLaterChunkTotal = ~uint64_t{0};

// Per-chunk limits of the arrays (in elements of the kind).
inline constexpr size_t kMaxByteChunk = 16000;
inline constexpr size_t kMaxWord8Chunk = 2000;
inline constexpr size_t kMaxU16Chunk = 8000;

// Chunks of more plain bytes than this are compressed when compression is on.
inline constexpr size_t kCompressAbove = 200;

// The fixed bytes of an EMPTY_ARRAY item, the same in both byte orders.
inline constexpr uint8_t kEmptyArrayBytes[kEmptyArraySize] = {8, 9, 0, 1, 0, 0, 0, 0};

inline bool PeerIsSignalKind(uint8_t kind) {
  return kind >= kFirstSignalKind && kind <= kLastSignalKind;
}

inline bool PeerIsArrayKind(ArgKind kind) {
  return kind >= ArgKind::i64Array && kind <= ArgKind::u16Array;
}

// Width in bytes of one element of an array kind (1, 2 or 8).
size_t PeerArrayElementWidth(ArgKind kind);

// Bytes before any look at the packet's contents; 0 for kinds never valid.
size_t PeerPacketMinSize(uint8_t kind);

// Bytes an argument item of this kind needs before it can be framed.
size_t PeerArgMinSize(uint8_t argKind);

// Filler bytes that raise n to a multiple of 8.
inline size_t PeerPadTo8(size_t n) {
  return ((n + 7) & ~size_t{7}) - n;
}

// Numbers in the stream. `swapped` is the client's swap mode: the numbers
// travel most significant byte first (a big-endian session process).
uint16_t PeerLoad16(const uint8_t *p, bool swapped);
uint32_t PeerLoad32(const uint8_t *p, bool swapped);
uint64_t PeerLoad64(const uint8_t *p, bool swapped);
void PeerStore16(uint8_t *p, uint16_t v, bool swapped);
void PeerStore32(uint8_t *p, uint32_t v, bool swapped);
void PeerStore64(uint8_t *p, uint64_t v, bool swapped);

// An 8-byte scalar (OOP, I64, U64): the low 32-bit half first in both modes,
// each half on its own in the mode's order.
uint64_t PeerLoadSplit64(const uint8_t *p, bool swapped);
void PeerStoreSplit64(uint8_t *p, uint64_t v, bool swapped);

}  // namespace peer

#endif
