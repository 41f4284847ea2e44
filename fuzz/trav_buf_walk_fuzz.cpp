// The report walks of a traversal buffer over arbitrary bytes: the first 4
// bytes are the used size, the rest the body.  findObjectReport and a walk
// by nextReport must end, move forward at every step and read nothing
// outside the buffer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "twk_obj_rep.h"
#include "twk_trav_buf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  uint32_t used;
  memcpy(&used, data, 4);
  const size_t bodySize = ((size - 4) + 7) & ~size_t{7};
  std::vector<uint64_t> words(1 + bodySize / 8 + 1, 0);
  auto *buf = reinterpret_cast<TwkTravBufType *>(words.data());
  buf->allocatedBytes = static_cast<uint32_t>(bodySize);
  buf->usedBytes = used;
  memcpy(buf->body, data + 4, size - 4);
  OopType probe = 0;
  if (size >= 12) memcpy(&probe, data + 4, 8);
  const TwkObjRepSType *found = buf->findObjectReport(probe);
  if (found != nullptr) {
    const auto *at = reinterpret_cast<const uint8_t *>(found);
    if (at < buf->body || at + TWK_OBJ_REP_HDR_SIZE > buf->body + bodySize) __builtin_trap();
  }
  (void)buf->findObjectReport(OOP_NIL);
  // The walk a caller writes with nextReport, bounded the same way.
  const uint8_t *limit = buf->body + (used < bodySize ? used : bodySize);
  const uint8_t *p = buf->body;
  while (p + TWK_OBJ_REP_HDR_SIZE <= limit) {
    const auto *r = reinterpret_cast<const TwkObjRepSType *>(p);
    const auto *next = reinterpret_cast<const uint8_t *>(r->nextReport());
    if (next < p + TWK_OBJ_REP_HDR_SIZE) __builtin_trap();
    p = next;
  }
  return 0;
}
