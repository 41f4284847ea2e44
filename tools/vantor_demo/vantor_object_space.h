// The interpreter stand-in's scripted object space: classes (element 4
// holds their instance-variable names), pointer, byte and word objects,
// Strings and Symbols, names found through the symbol list, a table of
// answers keyed by selector, kind-of answers and objects whose information
// cannot be read (errors 2101, 2115, 2323, 2010 and 4061).
#ifndef TW_VANTOR_OBJECT_SPACE_H
#define TW_VANTOR_OBJECT_SPACE_H

#include <cstdint>
#include <string>

#include "peer_session.h"

// Registers the object requests, the message sends and the name lookups
// on session and fills its store.  big: also a 10,000-element Array
// ("big10k") and a 10 MB String ("bigString") for the benchmarks, and a
// 200,000-element Array ("endless") to interrupt.
void VsServeObjectSpace(peer::PeerSession &session, bool big);
// The object a source text names ("object" makes a fresh one); 0 for none.
uint64_t VsObjectForSource(peer::PeerSession &session, const std::string &source);

#endif
