// Framing and decoding of single packets of the session byte stream.
//
// A packet is decoded only once it is wholly buffered, so every reader above
// this one sees complete packets. Fields that no reader interprets (byte 2 and
// 3 of scalars, the filler of PAD_N and of array bodies, bytes 1 and 2 of the
// error header) are accepted as they come and kept in `wire` for tests that
// want to see them; fields that decide the packet's length are checked.
#include "peer_packet.h"

#include <string>

#include "peer_compress.h"

namespace peer {

namespace {

PeerStatus fail(std::string *why, std::string text) {
  if (why) *why = std::move(text);
  return PeerStatus::malformed;
}

// The 16-byte header of an array chunk and its body.
PeerStatus decodeArrayChunk(const uint8_t *p, size_t avail, PeerPacket &out, uint64_t *length,
                            std::string *why) {
  bool hdrSwapped = p[2] != 1;
  uint32_t wire = PeerLoad16(p + 4, hdrSwapped);
  uint32_t plain = PeerLoad16(p + 6, hdrSwapped);
  out.headerSwapped = hdrSwapped;
  out.pad = p[3];
  out.wireLength = wire;
  out.uncompressedLength = plain;
  out.total = PeerLoad64(p + 8, hdrSwapped);
  if (out.pad != PeerPadTo8(wire))
    return fail(why, "array chunk: pad byte " + std::to_string(out.pad) + " for wire length " +
                         std::to_string(wire));
  if ((plain ? plain : wire) == 0) return fail(why, "array chunk of size zero");
  *length = kArrayHeaderSize + uint64_t{wire} + out.pad;
  if (avail < *length) return PeerStatus::needMore;
  if (plain == 0) {
    const uint8_t *body = p + kArrayHeaderSize + out.pad;  // plain bodies follow the filler
    out.body.assign(body, body + wire);
  } else if (!PeerUncompress(p + kArrayHeaderSize, wire, plain, out.body)) {
    return fail(why,
                "array chunk: body does not decompress to " + std::to_string(plain) + " bytes");
  }
  size_t width = PeerArrayElementWidth(out.arg);
  if (out.body.size() % width != 0)
    return fail(why, "array chunk: " + std::to_string(out.body.size()) +
                         " bytes is not a whole number of " + std::to_string(width) +
                         "-byte elements");
  return PeerStatus::ok;
}

// The 16-byte header of a traversal buffer and its body.
PeerStatus decodeTravBuf(const uint8_t *p, size_t avail, PeerPacket &out, uint64_t *length,
                         std::string *why) {
  bool hdrSwapped = p[2] != 1;
  uint32_t wire = PeerLoad32(p + 4, hdrSwapped);
  uint32_t plain = PeerLoad32(p + 8, hdrSwapped);
  out.headerSwapped = hdrSwapped;
  out.pad = p[3];
  out.wireLength = wire;
  out.uncompressedLength = plain;
  out.status = PeerLoad32(p + 12, hdrSwapped);
  if (out.pad != PeerPadTo8(wire))
    return fail(why, "traversal buffer: pad byte " + std::to_string(out.pad) + " for wire size " +
                         std::to_string(wire));
  *length = kArrayHeaderSize + uint64_t{wire} + out.pad;
  if (avail < *length) return PeerStatus::needMore;
  const uint8_t *body = p + kArrayHeaderSize;  // compressed or not, the body comes first
  if (plain == 0) {
    out.body.assign(body, body + wire);
  } else if (!PeerUncompress(body, wire, plain, out.body)) {
    return fail(
        why, "traversal buffer: body does not decompress to " + std::to_string(plain) + " bytes");
  }
  return PeerStatus::ok;
}

void decodeObjInfo(const uint8_t *p, bool swapped, bool vyl, PeerObjInfo &info) {
  info.access = PeerLoad16(p + 4, swapped);
  info.flagBits = PeerLoad16(p + 6, swapped);
  info.objId = PeerLoad64(p + 8, swapped);
  info.objClass = PeerLoad64(p + 16, swapped);
  info.objSize = int64_t(PeerLoad64(p + 24, swapped));
  info.namedSize = int32_t(PeerLoad32(p + 32, swapped));
  if (vyl) {
    info.vylBits = PeerLoad64(p + 40, swapped);
    info.vylExtra = PeerLoad64(p + 48, swapped);
  }
}

PeerStatus decodeArgument(const uint8_t *p, size_t avail, PeerDecodeMode mode, PeerPacket &out,
                          uint64_t *length, std::string *why) {
  uint8_t arg = p[1];
  if (arg == 0 || arg > kLastArgKind)
    return fail(why, "argument item of unknown kind " + std::to_string(arg));
  out.arg = ArgKind(arg);
  size_t min = PeerArgMinSize(arg);
  if (out.arg == ArgKind::objInfo && mode.vylObjInfo) min = kVylObjInfoSize;
  if (avail < min) return PeerStatus::needMore;
  *length = min;
  bool sw = mode.swapped;
  switch (out.arg) {
    case ArgKind::byte:
    case ArgKind::boolean:
      out.scalar = p[2];
      return PeerStatus::ok;
    case ArgKind::canonInt:
      out.scalar = PeerLoad32(p + 2, false);  // never reversed
      return PeerStatus::ok;
    case ArgKind::int32:
      out.scalar = uint64_t(int64_t(int32_t(PeerLoad32(p + 4, sw))));
      return PeerStatus::ok;
    case ArgKind::uint32:
      out.scalar = PeerLoad32(p + 4, sw);
      return PeerStatus::ok;
    case ArgKind::oop:
    case ArgKind::i64:
    case ArgKind::u64:
      out.scalar = PeerLoadSplit64(p + 4, sw);
      return PeerStatus::ok;
    case ArgKind::emptyArray:
      return PeerStatus::ok;
    case ArgKind::objInfo:
      decodeObjInfo(p, sw, mode.vylObjInfo, out.objInfo);
      return PeerStatus::ok;
    case ArgKind::objReports:
      return decodeTravBuf(p, avail, out, length, why);
    default:
      return decodeArrayChunk(p, avail, out, length, why);
  }
}

}  // namespace

PeerStatus PeerDecodePacket(const uint8_t *data, size_t avail, PeerDecodeMode mode, PeerPacket &out,
                            size_t *length, std::string *why) {
  out = PeerPacket{};
  if (avail == 0) return PeerStatus::needMore;
  uint8_t kind = data[0];
  if (kind > kLastPacketKind) return fail(why, "unknown packet kind " + std::to_string(kind));
  if (kind <= uint8_t(PacketKind::unused3))
    return fail(why, "packet kind " + std::to_string(kind) + " is never sent");
  out.kind = PacketKind(kind);
  uint64_t len = PeerPacketMinSize(kind);
  if (avail < len) return PeerStatus::needMore;
  switch (out.kind) {
    case PacketKind::command:
      out.seq = uint16_t(data[1] | data[2] << 8);  // low byte first in both byte orders
      out.code = data[3];
      break;
    case PacketKind::padN:
      out.padLength = data[1];
      if (out.padLength < 2 || out.padLength > 7)
        return fail(why, "PAD_N of length " + std::to_string(out.padLength));
      len = out.padLength;
      if (avail < len) return PeerStatus::needMore;
      break;
    case PacketKind::argument: {
      PeerStatus st = decodeArgument(data, avail, mode, out, &len, why);
      if (st != PeerStatus::ok) return st;
      break;
    }
    default:
      break;  // one-byte packets, and the error header's 3 bytes
  }
  out.wire.assign(data, data + len);
  *length = size_t(len);
  return PeerStatus::ok;
}

}  // namespace peer
