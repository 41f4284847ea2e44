// The error record as it travels: after an error header from the session
// process, as the optional record of a login reply, and as the record a
// client sends back. Items in order: category OOP, exception OOP, number INT,
// context OOP, fatal BOOL, arguments OOP_ARRAY, message BYTE_ARRAY, reason
// BYTE_ARRAY (empty arrays as EMPTY_ARRAY).
#ifndef TW_PEER_ERROR_RECORD_H
#define TW_PEER_ERROR_RECORD_H

#include <cstdint>
#include <string>
#include <vector>

#include "peer_packet.h"
#include "peer_reader.h"

namespace peer {

inline constexpr uint64_t kPeerOopNil = 0x14;
inline constexpr uint64_t kPeerOopIllegal = 1;  // a category of 1: no record follows

struct PeerErrorRecord {
  uint64_t category = kPeerOopNil;
  uint64_t exceptionObj = kPeerOopNil;
  int32_t number = 0;
  uint64_t context = kPeerOopNil;
  bool fatal = false;
  std::vector<uint64_t> args;  // any number; the client keeps 10
  std::string message;         // any length, no terminator on the wire
  std::string reason;
  bool operator==(const PeerErrorRecord &) const = default;
};

// Collects a record from the items a reader answers, one at a time.
class PeerErrorRecordReader {
 public:
  // `optional`: a category of 1 ends the record at once (nothing else of it
  // follows), as in the first login reply.
  explicit PeerErrorRecordReader(bool optional = false) : optional_(optional) {}

  // ok: the record is complete (present() says whether there was one).
  // needMore: give the next item. malformed: `why` says which item was wrong.
  PeerStatus add(const PeerItem &item, std::string *why);

  bool present() const { return present_; }
  const PeerErrorRecord &record() const { return record_; }

 private:
  bool optional_;
  bool present_ = true;
  int step_ = 0;
  PeerErrorRecord record_;
};

}  // namespace peer

#endif
