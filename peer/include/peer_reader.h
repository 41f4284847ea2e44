// The stand-in peer's reader of a session byte stream: fed bytes as they
// arrive, it answers commands, breaks, whole argument items (arrays joined
// from their chunks) and the packets a session process sends, and keeps every
// packet it framed so that a test can assert exactly what was sent.
//
// It never touches a socket. A server loop feeds what it read and calls next()
// until it answers needMore.
#ifndef TW_PEER_READER_H
#define TW_PEER_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "peer_packet.h"
#include "peer_wire.h"

namespace peer {

// One whole argument item.
struct PeerItem {
  ArgKind kind = ArgKind::undef;  // EMPTY_ARRAY stands for an empty array of any kind
  // BYTE and BOOL: the byte; CanonINT, UINT: the 32 bits; INT: sign-extended;
  // OOP, I64, U64: the 64 bits.
  uint64_t scalar = 0;
  std::vector<uint8_t> bytes;   // BYTE_ARRAY; OBJ_REPORTS: the body in the sender's order
  std::vector<uint64_t> words;  // I64, U64, OOP arrays; INT_ARRAY elements (signed 64-bit)
  std::vector<uint16_t> units;  // U16_ARRAY
  uint32_t status = 0;          // OBJ_REPORTS
  uint32_t chunks = 0;          // packets an array arrived in
  PeerObjInfo objInfo;          // OBJ_INFO

  int32_t asInt() const { return int32_t(uint32_t(scalar)); }
  std::string asText() const { return std::string(bytes.begin(), bytes.end()); }
};

enum class PeerEventKind {
  command,  // seq, code
  item,     // item
  hardBreak,
  softBreak,
  result,       // MSG_RESULT
  errorHeader,  // PLX_MSG_ERR; the error record follows as items
  signal,       // signalKind: 12 to 19
};

struct PeerEvent {
  PeerEventKind kind = PeerEventKind::item;
  uint16_t seq = 0;
  uint8_t code = 0;
  uint8_t signalKind = 0;
  PeerItem item;
};

class PeerReader {
 public:
  explicit PeerReader(PeerDecodeMode mode) : mode_(mode) {}

  // The mode applies to packets framed after the call. The server switches
  // it after the login reply; the first command of a connection always
  // arrives swapped.
  void setMode(PeerDecodeMode mode) { mode_ = mode; }
  PeerDecodeMode mode() const { return mode_; }

  void feed(const uint8_t *data, size_t n);

  // ok: `event` holds the next event. needMore: feed more bytes. malformed:
  // error() says why; the reader stays failed, since the stream can no
  // longer be framed. Alignment packets are skipped (but recorded).
  PeerStatus next(PeerEvent &event);

  const std::string &error() const { return error_; }

  // Every packet framed so far, in stream order.
  const std::vector<PeerPacket> &packets() const { return packets_; }
  std::vector<PeerPacket> takePackets() { return std::move(packets_); }

  // Bytes fed but not yet framed.
  size_t buffered() const { return buf_.size() - pos_; }

  // True between the first and last chunk of an array.
  bool inArray() const { return inArray_; }

 private:
  PeerStatus failWith(std::string why);
  PeerStatus addChunk(const PeerPacket &chunk, PeerEvent &event, bool *done);
  // What a packet that is neither alignment nor signal gives: *done false
  // while an array still waits for chunks.
  PeerStatus takeLaterChunk(PeerPacket &pk, PeerEvent &event, bool *done);
  PeerStatus takePacket(PeerPacket &pk, PeerEvent &event, bool *done);

  PeerDecodeMode mode_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  std::string error_;
  bool failed_ = false;
  std::vector<PeerPacket> packets_;

  bool inArray_ = false;
  uint64_t arrayTotal_ = 0;
  uint64_t arrayHave_ = 0;
  PeerItem array_;
};

}  // namespace peer

#endif
