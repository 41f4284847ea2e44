// The stand-in peer's writer of the session byte stream: appends packets to a
// byte buffer that a server loop sends as it likes (whole, in pieces, cut
// short). It can write every packet of the stream, so that it also produces
// what a client would send.
//
// Alignment: before an item that wants 4- or 8-byte alignment the writer adds
// one alignment packet when the buffer's length is not a multiple of it, the
// start of the buffer being the origin.
//
// Misuse (a chunk too long for its 16-bit length fields, a signal kind that is
// not one) throws std::invalid_argument and leaves the buffer as it was.
#ifndef TW_PEER_WRITER_H
#define TW_PEER_WRITER_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "peer_error_record.h"
#include "peer_packet.h"
#include "peer_wire.h"

namespace peer {

struct PeerWriteMode {
  // Numbers travel most significant byte first: a big-endian session
  // process, or a client in swap mode.
  bool swapped = false;
  // Chunks of more than 200 plain bytes are LZ4-compressed.
  bool fullCompression = false;
};

class PeerWriter {
 public:
  explicit PeerWriter(PeerWriteMode mode = {}) : mode_(mode) {}

  void setMode(PeerWriteMode mode) { mode_ = mode; }
  PeerWriteMode mode() const { return mode_; }

  const std::vector<uint8_t> &bytes() const { return out_; }
  std::vector<uint8_t> take();

  // Packets that are not argument items.
  void command(uint16_t seq, uint8_t code);
  void hardBreak();
  void softBreak();
  void result();
  void errorHeader();
  void signal(uint8_t kind);  // 12 to 19
  void pad1();
  void padN(uint8_t length);  // the whole packet, 2 to 7 bytes
  void align(size_t alignment);

  // Scalar items.
  void canonInt(uint32_t value);
  void byteItem(uint8_t value);
  void boolItem(uint8_t value);
  void int32(int32_t value);
  void uint32(uint32_t value);
  void oop(uint64_t value);
  void i64(int64_t value);
  void u64(uint64_t value);
  void emptyArray();

  // Arrays: EMPTY_ARRAY when empty, else consecutive chunks of at most
  // `maxChunk` elements (0: the kind's limit, 16,000 bytes or 2,000 8-byte
  // or 8,000 2-byte elements).
  void byteArray(std::span<const uint8_t> bytes, size_t maxChunk = 0);
  void byteArray(std::string_view text, size_t maxChunk = 0);
  void word8Array(ArgKind kind, std::span<const uint64_t> values, size_t maxChunk = 0);
  void oopArray(std::span<const uint64_t> oops, size_t maxChunk = 0) {
    word8Array(ArgKind::oopArray, oops, maxChunk);
  }
  void intArray(std::span<const int32_t> values, size_t maxChunk = 0);
  void u16Array(std::span<const uint16_t> units, size_t maxChunk = 0);

  // One chunk as given: `body` holds the plain elements already in wire
  // order; `total` is the array's size for a first chunk, kLaterChunkTotal
  // for a later one. For scripted misbehaviour and hand-made streams.
  void arrayChunk(ArgKind kind, std::span<const uint8_t> body, uint64_t total, bool compress);

  // A traversal buffer: `body` is the reports already in the order the
  // receiver expects (see peer_obj_reports.h).
  void travBuf(std::span<const uint8_t> body, uint32_t status, bool compress);

  // Object information: 40 bytes, or 56 with the two extra values.
  void objInfo(const PeerObjInfo &info, bool vyl = false);

  // The record's items, without a header.
  void errorRecord(const PeerErrorRecord &record);
  // The error header followed by the record's items.
  void errorPacket(const PeerErrorRecord &record) {
    errorHeader();
    errorRecord(record);
  }

 private:
  uint8_t *grow(size_t n);
  uint8_t orderFlag() const { return mode_.swapped ? 0 : 1; }
  void int32Item(ArgKind kind, uint32_t value);
  void int64Item(ArgKind kind, uint64_t value);
  void chunked(ArgKind kind, const uint8_t *wire, size_t count, size_t maxChunk);

  PeerWriteMode mode_;
  std::vector<uint8_t> out_;
};

}  // namespace peer

#endif
