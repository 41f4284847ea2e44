// The traversal requests of the stand-in session process, answered from
// its object store: 119 (a traversal from roots), 38 (the next part of the
// last one), 120 (a message, then a traversal from its answer) and 79 (a
// buffer of reports stored into the store).
//
// Reports go out in the connection's byte order (reversed for a big-endian
// peer as the protocol says), compressed when the session's replies are.
//
// Choices where the protocol leaves room:
// - The walk is breadth first from the roots, each object once.  Level 1
//   reports the roots alone, level n goes n - 1 references deep; level 0 or
//   less has no limit.  Specials and references the store does not hold are
//   not reported.  Clamp specifications are not applied.
// - A reply holds whole reports up to the buffer's allocated size; its
//   status word is 1 when the traversal is complete and 0 when more remain
//   for request 38.  A report larger than the whole buffer is refused with
//   2411.
// - Request 120 serves the selector "yourself" (answering the receiver);
//   any other selector is refused with 2094.
// - Request 79 replaces the named and indexed values (or bytes) of every
//   reported object the store holds, and adds those it does not.
#ifndef TW_PEER_TRAVERSALS_H
#define TW_PEER_TRAVERSALS_H

#include <cstdint>

#include "peer_session.h"

namespace peer {

inline constexpr int32_t kPeerErrTravBufSize = 2411;

// Registers the handlers with session (replacing earlier scripts of the
// same codes).
void PeerServeTraversals(PeerSession &session);

}  // namespace peer

#endif
