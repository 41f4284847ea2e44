// One packet of the session byte stream as the stand-in peer decodes it, and
// the pure function that frames and decodes it.
#ifndef TW_PEER_PACKET_H
#define TW_PEER_PACKET_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "peer_wire.h"

namespace peer {

// The object information item (OBJ_INFO), with the two extra values of the
// 56-byte variant. Defaults are those of an empty record.
struct PeerObjInfo {
  uint16_t access = 0;    // the 16-bit word before the flag bits
  uint16_t flagBits = 0;  // implementation in bits 0 and 1
  uint64_t objId = 1;
  uint64_t objClass = 1;
  int64_t objSize = 0;
  int32_t namedSize = 0;
  uint64_t vylBits = 0;
  uint64_t vylExtra = 0;
  bool operator==(const PeerObjInfo &) const = default;
};

struct PeerPacket {
  PacketKind kind = PacketKind::undef;
  std::vector<uint8_t> wire;  // the packet's bytes exactly as they arrived

  // Command header.
  uint16_t seq = 0;
  uint8_t code = 0;

  // PAD_N: its whole length.
  uint8_t padLength = 0;

  // Argument items.
  ArgKind arg = ArgKind::undef;
  // BYTE and BOOL: the byte; CanonINT, INT, UINT: the 32 bits (an INT is
  // sign-extended); OOP, I64, U64: the 64 bits.
  uint64_t scalar = 0;

  // Array chunks and traversal buffers (OBJ_REPORTS).
  bool headerSwapped = false;       // byte 2 was not 1: the header was byte-reversed
  uint8_t pad = 0;                  // filler bytes
  uint32_t wireLength = 0;          // body bytes in this packet
  uint32_t uncompressedLength = 0;  // 0 when the body travels plain
  uint64_t total = 0;               // arrays: the first chunk's total, or kLaterChunkTotal
  uint32_t status = 0;              // traversal buffers: the status word
  // The plain body: decompressed when it travelled compressed, its elements
  // still in the order of the wire.
  std::vector<uint8_t> body;

  PeerObjInfo objInfo;  // OBJ_INFO (and its 56-byte variant)
};

enum class PeerStatus { ok, needMore, malformed };

// How to read the numbers of a stream.
struct PeerDecodeMode {
  // Numbers of scalars, 8-byte and 2-byte array elements and object
  // information travel most significant byte first (the client's swap mode).
  // Array and traversal-buffer headers say their own order in byte 2.
  bool swapped = false;
  // An OBJ_INFO item is the 56-byte variant (only the reply of one request
  // carries it, and nothing in the packet says so).
  bool vylObjInfo = false;
};

// Frames and decodes the packet at the start of [data, data + avail).
// ok: `out` holds it and `*length` its size in bytes. needMore: it is not
// complete yet. malformed: `*why` says what is wrong; the stream cannot be
// framed any further.
PeerStatus PeerDecodePacket(const uint8_t *data, size_t avail, PeerDecodeMode mode, PeerPacket &out,
                            size_t *length, std::string *why);

}  // namespace peer

#endif
