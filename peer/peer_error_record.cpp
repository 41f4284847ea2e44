// Reading an error record item by item.
#include "peer_error_record.h"

namespace peer {

namespace {

// An EMPTY_ARRAY item is accepted wherever an array of the given kind is expected, because a
// zero-length array arrives under that kind and not under the array's own.
bool isArrayOr(const PeerItem &item, ArgKind kind) {
  return item.kind == kind || item.kind == ArgKind::emptyArray;
}

}  // namespace

// Takes the record's eight items in fixed order, one per call, with step_ counting the items
// accepted so far. It returns needMore until the eighth item fits, then ok; any later call is
// malformed.
PeerStatus PeerErrorRecordReader::add(const PeerItem &item, std::string *why) {
  static const char *const expected[] = {
      "category OOP", "exception OOP",       "number INT",         "context OOP",
      "fatal BOOL",   "arguments OOP_ARRAY", "message BYTE_ARRAY", "reason BYTE_ARRAY"};
  if (step_ >= 8) {
    if (why) *why = "error record already complete";
    return PeerStatus::malformed;
  }
  bool fits = false;
  switch (step_) {
    case 0:
    case 1:
    case 3:
      fits = item.kind == ArgKind::oop;
      break;
    case 2:
      fits = item.kind == ArgKind::int32;
      break;
    case 4:
      fits = item.kind == ArgKind::boolean;
      break;
    case 5:
      fits = isArrayOr(item, ArgKind::oopArray);
      break;
    default:
      fits = isArrayOr(item, ArgKind::byteArray);
      break;
  }
  if (!fits) {
    // The expected names are indexed by step_, which is below 8 here, so the message names the
    // item that was due.
    if (why) *why = std::string("error record: expected the ") + expected[step_];
    return PeerStatus::malformed;
  }
  switch (step_) {
    case 0:
      record_.category = item.scalar;
      // In optional mode an illegal category oop means no record follows. present_ becomes false
      // and step_ jumps to 8, so the record counts as complete and further items are refused.
      if (optional_ && item.scalar == kPeerOopIllegal) {
        present_ = false;
        step_ = 8;
        return PeerStatus::ok;
      }
      break;
    case 1:
      record_.exceptionObj = item.scalar;
      break;
    case 2:
      record_.number = item.asInt();
      break;
    case 3:
      record_.context = item.scalar;
      break;
    case 4:
      record_.fatal = item.scalar != 0;
      break;
    case 5:
      record_.args = item.words;
      break;
    case 6:
      record_.message = item.asText();
      break;
    default:
      record_.reason = item.asText();
      break;
  }
  return ++step_ == 8 ? PeerStatus::ok : PeerStatus::needMore;
}

}  // namespace peer
