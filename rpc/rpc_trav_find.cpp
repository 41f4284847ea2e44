// Finding a report in a filled traversal buffer, and the size of a report:
// pure walks over the caller's buffer, no request.
#include <cstring>

#include "rpc_error.h"
#include "rpc_obj_call.h"
#include "twk_traversal.h"

namespace {

uint64_t round8(uint64_t n) {
  return (n + 7) & ~uint64_t{7};
}

}  // namespace

extern "C" {

TWK_EXPORT TwkObjRepHdrSType *TwkFindObjRep(TwkTravBufType *buffer, OopType obj) {
  TwkSupTraceLabel("TwkFindObjRep");
  if (buffer == nullptr) {
    TwkSupRaiseError(TWK_ERR_TRAV_BUF_ILLEGAL, nullptr);
    return nullptr;
  }
  // usedBytes is the caller's (or a reply's) word: the walk stays inside both
  // it and the allocation, and only a whole header is ever read, so a
  // buffer with a damaged report ends the search instead of reading past it.
  const uint64_t used =
      buffer->usedBytes < buffer->allocatedBytes ? buffer->usedBytes : buffer->allocatedBytes;
  uint8_t *const body = buffer->body;
  uint64_t at = 0;
  while (at < used && used - at >= TWK_OBJ_REP_HDR_SIZE) {
    auto *rep = reinterpret_cast<TwkObjRepHdrSType *>(body + at);
    if (rep->objId == obj) return rep;
    at += TWK_OBJ_REP_HDR_SIZE + round8(rep->valueBufSize);
  }
  TwkSupRaiseError(TWK_ERR_OBJ_REP_NOT_FOUND, nullptr);
  return nullptr;
}

TWK_EXPORT int64_t TwkObjRepSize_(const TwkObjRepHdrSType *report) {
  TwkSupTraceLabel("TwkObjRepSize");
  if (report == nullptr) return 0;
  return static_cast<int64_t>(report->valueBufSize) + TWK_OBJ_REP_HDR_SIZE;
}

}  // extern "C"
