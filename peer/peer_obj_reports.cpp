// Object reports in either byte order.
#include "peer_obj_reports.h"

#include <algorithm>

namespace peer {

namespace {

// Reverses the value buffer between the two orders, in place; the same
// operation in both directions.
void reverseValue(std::vector<uint8_t> &value, uint64_t idxSizeBits) {
  // The low two bits of idxSizeBits choose the layout. For byte values, bits 8 and 9 hold the log2
  // of the element width: for example, 0x201 gives kind 1 and width 4, so every 4 bytes are
  // reversed.
  size_t width;
  switch (idxSizeBits & 3) {
    case 1:  // bytes: by the elements' width
      width = size_t{1} << ((idxSizeBits >> 8) & 3);
      break;
    case 3:  // specials have no value to reverse
      return;
    default:  // object references
      width = 8;
      break;
  }
  // Single-byte elements read the same in both orders.
  if (width == 1) return;
  // The loop stops before a trailing piece shorter than one element, which is left as it is.
  for (size_t at = 0; at + width <= value.size(); at += width)
    std::reverse(value.begin() + std::ptrdiff_t(at), value.begin() + std::ptrdiff_t(at + width));
}

}  // namespace

// Packs the oops eight bytes each in unswapped order, which is the order every report value is
// held in memory. PeerEncodeReports reverses the elements itself when the stream is swapped.
std::vector<uint8_t> PeerOopsValue(const std::vector<uint64_t> &oops) {
  std::vector<uint8_t> value(oops.size() * 8);
  for (size_t i = 0; i < oops.size(); i++) PeerStore64(&value[8 * i], oops[i], false);
  return value;
}

// Each report becomes a header, its value and zero filler up to the PeerPadTo8 boundary, appended
// one after another from offset 0. namedSize is cut to 16 bits on the way out.
std::vector<uint8_t> PeerEncodeReports(const std::vector<PeerObjReport> &reports, bool swapped) {
  std::vector<uint8_t> body;
  for (const PeerObjReport &r : reports) {
    size_t at = body.size();
    size_t valueSize = r.value.size();
    body.resize(at + kObjReportHeaderSize + valueSize + PeerPadTo8(valueSize), 0);
    uint8_t *p = &body[at];
    PeerStore32(p, uint32_t(valueSize), swapped);
    PeerStore16(p + 4, uint16_t(r.namedSize), swapped);
    PeerStore16(p + 6, r.spare, swapped);
    PeerStore64(p + 8, r.objId, swapped);
    PeerStore64(p + 16, r.objClass, swapped);
    PeerStore64(p + 24, uint64_t(r.firstOffset), swapped);
    PeerStore64(p + 32, r.idxSizeBits, swapped);
    // The value is copied so that reversing it for a swapped stream leaves the caller's report in
    // memory order.
    std::vector<uint8_t> value = r.value;
    if (swapped) reverseValue(value, r.idxSizeBits);
    std::copy(value.begin(), value.end(), p + kObjReportHeaderSize);
  }
  return body;
}

PeerStatus PeerDecodeReports(const uint8_t *body, size_t n, bool swapped,
                             std::vector<PeerObjReport> &reports, std::string *why) {
  // Earlier contents are dropped. On a malformed report, the vector keeps the reports decoded
  // before it.
  reports.clear();
  for (size_t at = 0; at < n;) {
    if (n - at < kObjReportHeaderSize) {
      if (why) *why = "object report header runs past the end at offset " + std::to_string(at);
      return PeerStatus::malformed;
    }
    const uint8_t *p = body + at;
    uint32_t valueSize = PeerLoad32(p, swapped);
    // The sum is taken in 64 bits, so a valueSize near 2^32 cannot wrap around and pass the bounds
    // check.
    uint64_t used = kObjReportHeaderSize + uint64_t{valueSize} + PeerPadTo8(valueSize);
    if (used > n - at) {
      if (why) *why = "object report body runs past the end at offset " + std::to_string(at);
      return PeerStatus::malformed;
    }
    PeerObjReport r;
    r.namedSize = int16_t(PeerLoad16(p + 4, swapped));
    r.spare = PeerLoad16(p + 6, swapped);
    r.objId = PeerLoad64(p + 8, swapped);
    r.objClass = PeerLoad64(p + 16, swapped);
    r.firstOffset = int64_t(PeerLoad64(p + 24, swapped));
    r.idxSizeBits = PeerLoad64(p + 32, swapped);
    r.value.assign(p + kObjReportHeaderSize, p + kObjReportHeaderSize + valueSize);
    // Reversing again brings the value back to memory order, the mirror of the step in
    // PeerEncodeReports.
    if (swapped) reverseValue(r.value, r.idxSizeBits);
    reports.push_back(std::move(r));
    at += size_t(used);
  }
  return PeerStatus::ok;
}

}  // namespace peer
