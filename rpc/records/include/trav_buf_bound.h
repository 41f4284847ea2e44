// The bound on a traversal buffer given to be sent.
//
// A buffer of reports to store goes out for its usedBytes, read from its
// body: a used count beyond allocatedBytes would read past the caller's
// buffer and send whatever lies behind it.  Both libraries refuse such a
// buffer with 2217 and this reason before any of the request is composed.
#ifndef TW_TRAV_BUF_BOUND_H
#define TW_TRAV_BUF_BOUND_H

#include "twk_trav_buf.h"

inline constexpr const char *kTravBufOverrunText = "travBuff->usedBytes > travBuff->allocatedBytes";

// True when a buffer is present and claims more used bytes than it holds.
inline bool TwkTravBufOverrun(const TwkTravBufType *b) {
  return b != nullptr && b->usedBytes > b->allocatedBytes;
}

#endif
