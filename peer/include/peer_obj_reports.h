// Object reports, the body of a traversal buffer: per report a 40-byte
// header (32-bit value-buffer size, 16-bit named size, 16-bit spare word,
// object id, class, first offset, size-and-flags word) and the value buffer
// raised to a multiple of 8 bytes.
//
// A session process of the other byte order sends its reports with every
// header field reversed by its width and the value buffer reversed by the
// object's kind: 8-byte words of pointer objects, the elements of byte objects
// by their swizzle kind (bits 8 and 9), nothing for specials.
#ifndef TW_PEER_OBJ_REPORTS_H
#define TW_PEER_OBJ_REPORTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "peer_packet.h"

namespace peer {

struct PeerObjReport {
  int16_t namedSize = 0;
  uint16_t spare = 0;
  uint64_t objId = 1;
  uint64_t objClass = 1;
  int64_t firstOffset = 0;
  uint64_t idxSizeBits = 0;  // bits 0-1 implementation, 8-9 swizzle kind, 24-63 indexed size
  // The value buffer in the client's own (little-endian) order; its length is
  // the value-buffer size.
  std::vector<uint8_t> value;
  bool operator==(const PeerObjReport &) const = default;
};

// The value buffer of a pointer object holding these references.
std::vector<uint8_t> PeerOopsValue(const std::vector<uint64_t> &oops);

// The body of a traversal buffer; `swapped` writes it in the reversed order.
std::vector<uint8_t> PeerEncodeReports(const std::vector<PeerObjReport> &reports, bool swapped);

// Parses a body written in the given order; malformed when a report runs past
// the end.
PeerStatus PeerDecodeReports(const uint8_t *body, size_t n, bool swapped,
                             std::vector<PeerObjReport> &reports, std::string *why);

}  // namespace peer

#endif
