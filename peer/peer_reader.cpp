// Event assembly over the packet decoder: arrays are joined from their
// chunks, alignment packets dropped, everything else answered in order.
#include "peer_reader.h"

#include <utility>

namespace peer {

namespace {

// Maps an ArgKind to its wire name for error texts, indexed by the kind's numeric value. Values
// past the table give "unknown".
const char *argName(ArgKind kind) {
  static const char *const names[] = {"ARG_UNDEF", "CanonINT",    "OOP",        "BYTE",
                                      "BOOL",      "UINT",        "I64",        "U64",
                                      "INT",       "EMPTY_ARRAY", "OBJ_INFO",   "I64_ARRAY",
                                      "U64_ARRAY", "OOP_ARRAY",   "BYTE_ARRAY", "INT_ARRAY",
                                      "U16_ARRAY", "OBJ_REPORTS", "VYLOBJ_INFO"};
  size_t i = size_t(kind);
  return i < sizeof names / sizeof names[0] ? names[i] : "unknown";
}

}  // namespace

// Appends bytes to the buffer. Consumed bytes are erased only when more than 65536 have been used
// and they make up over half the buffer. For example, pos_ 70000 in a 100000-byte buffer triggers
// the erase; pos_ 70000 in 150000 bytes does not.
void PeerReader::feed(const uint8_t *data, size_t n) {
  // Drop consumed bytes once they dominate, so a long session stays small.
  if (pos_ > 65536 && pos_ * 2 > buf_.size()) {
    buf_.erase(buf_.begin(), buf_.begin() + std::ptrdiff_t(pos_));
    pos_ = 0;
  }
  buf_.insert(buf_.end(), data, data + n);
}

// The failure sticks: next returns malformed from then on without decoding anything more.
PeerStatus PeerReader::failWith(std::string why) {
  failed_ = true;
  error_ = std::move(why);
  return PeerStatus::malformed;
}

// Adds one chunk's elements to the array being assembled; *done when the
// total is reached.
PeerStatus PeerReader::addChunk(const PeerPacket &chunk, PeerEvent &event, bool *done) {
  // The decoder has already checked that the body is a whole number of elements, so the division
  // leaves no remainder.
  size_t width = PeerArrayElementWidth(chunk.arg);
  size_t count = chunk.body.size() / width;
  // The first chunk's total bounds the array. With a total of 10, 8 elements held and a chunk of
  // 3, the array is malformed.
  if (arrayHave_ + count > arrayTotal_)
    return failWith(std::string(argName(chunk.arg)) + ": chunks hold more than the total of " +
                    std::to_string(arrayTotal_));
  const uint8_t *p = chunk.body.data();
  switch (chunk.arg) {
    case ArgKind::byteArray:
      // Bytes are kept raw, while 2- and 8-byte elements are converted from the stream's order.
      // INT arrays stay as their widened 64-bit words.
      array_.bytes.insert(array_.bytes.end(), p, p + count);
      break;
    case ArgKind::u16Array:
      for (size_t i = 0; i < count; i++)
        array_.units.push_back(PeerLoad16(p + 2 * i, mode_.swapped));
      break;
    default:
      for (size_t i = 0; i < count; i++)
        array_.words.push_back(PeerLoad64(p + 8 * i, mode_.swapped));
      break;
  }
  array_.chunks++;
  arrayHave_ += count;
  *done = arrayHave_ == arrayTotal_;
  // array_ is reset after being moved into the event, so the next array starts from an empty item.
  if (*done) {
    inArray_ = false;
    event.kind = PeerEventKind::item;
    event.item = std::move(array_);
    array_ = PeerItem{};
  }
  return PeerStatus::ok;
}

// The next chunk of the array being assembled: the same kind, a chunk of
// some size, and the later chunks' total.
PeerStatus PeerReader::takeLaterChunk(PeerPacket &pk, PeerEvent &event, bool *done) {
  // A later chunk must be an argument of the same array kind, must not be EMPTY_ARRAY, and must
  // carry kLaterChunkTotal instead of a count.
  const uint8_t kind = uint8_t(pk.kind);
  if (pk.kind != PacketKind::argument)
    return failWith("packet kind " + std::to_string(kind) + " where the next chunk of a " +
                    argName(array_.kind) + " was expected");
  if (pk.arg == ArgKind::emptyArray)
    return failWith(std::string("EMPTY_ARRAY (a chunk of size zero) inside a ") +
                    argName(array_.kind));
  if (pk.arg != array_.kind)
    return failWith(std::string(argName(pk.arg)) + " where the next chunk of a " +
                    argName(array_.kind) + " was expected");
  if (pk.total != kLaterChunkTotal)
    return failWith(std::string("later chunk of a ") + argName(pk.arg) + " carries a total of " +
                    std::to_string(pk.total));
  return addChunk(pk, event, done);
}

// Non-argument packets each give one event at once, and *done is set true for them up front. Only
// an array's first chunk can clear it, through addChunk, when more chunks are due.
PeerStatus PeerReader::takePacket(PeerPacket &pk, PeerEvent &event, bool *done) {
  *done = true;
  switch (pk.kind) {
    case PacketKind::command:
      event.kind = PeerEventKind::command;
      event.seq = pk.seq;
      event.code = pk.code;
      return PeerStatus::ok;
    case PacketKind::hardBreak:
      event.kind = PeerEventKind::hardBreak;
      return PeerStatus::ok;
    case PacketKind::softBreak:
      event.kind = PeerEventKind::softBreak;
      return PeerStatus::ok;
    case PacketKind::result:
      event.kind = PeerEventKind::result;
      return PeerStatus::ok;
    case PacketKind::error:
      event.kind = PeerEventKind::errorHeader;
      return PeerStatus::ok;
    default:
      break;  // argument items
  }
  if (PeerIsArrayKind(pk.arg)) {
    // A first chunk must carry the real element count. A count of 0 paired with a non-empty chunk
    // then fails in addChunk, because the chunk exceeds the total.
    if (pk.total == kLaterChunkTotal)
      return failWith(std::string("first chunk of a ") + argName(pk.arg) +
                      " carries the later chunks' total");
    inArray_ = true;
    arrayTotal_ = pk.total;
    arrayHave_ = 0;
    array_ = PeerItem{};
    array_.kind = pk.arg;
    return addChunk(pk, event, done);
  }
  event.kind = PeerEventKind::item;
  event.item.kind = pk.arg;
  event.item.scalar = pk.scalar;
  event.item.objInfo = pk.objInfo;
  // A traversal buffer is a single packet, so its body, status and a chunk count of 1 pass
  // straight into the item.
  if (pk.arg == ArgKind::objReports) {
    event.item.bytes = std::move(pk.body);
    event.item.status = pk.status;
    event.item.chunks = 1;
  }
  return PeerStatus::ok;
}

// Decodes buffered packets until one yields an event. pos_ moves only past whole packets, so
// needMore leaves the partial packet in place to be decoded again after the next feed.
PeerStatus PeerReader::next(PeerEvent &event) {
  for (;;) {
    if (failed_) return PeerStatus::malformed;
    PeerPacket pk;
    size_t len = 0;
    std::string why;
    PeerStatus st = PeerDecodePacket(buf_.data() + pos_, buf_.size() - pos_, mode_, pk, &len, &why);
    if (st == PeerStatus::needMore) return st;
    if (st == PeerStatus::malformed) return failWith(why);
    pos_ += len;
    // Every decoded packet is recorded, including pads and signals that produce no item.
    packets_.push_back(pk);

    event = PeerEvent{};
    const uint8_t kind = uint8_t(pk.kind);
    if (pk.kind == PacketKind::pad1 || pk.kind == PacketKind::padN) continue;
    // Signals leave the array state untouched, so assembly picks up again at the next chunk.
    if (PeerIsSignalKind(kind)) {
      // Signals may come between any two packets, also between chunks.
      event.kind = PeerEventKind::signal;
      event.signalKind = kind;
      return PeerStatus::ok;
    }
    bool done = false;
    st = inArray_ ? takeLaterChunk(pk, event, &done) : takePacket(pk, event, &done);
    // A chunk that does not complete its array leaves done false, and the loop reads on.
    if (st != PeerStatus::ok || done) return st;
  }
}

}  // namespace peer
