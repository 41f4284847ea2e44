// The interpreter's object space for the stand-in session process: classes (element 4
// holds their instance-variable names), pointer, byte and word objects,
// Strings and Symbols, names found through the symbol list, a table of
// answers keyed by selector, kind-of answers and objects whose information
// cannot be read (errors 2101, 2115, 2323, 2010 and 4061).
#ifndef PEER_VANTOR_SPACE_H
#define PEER_VANTOR_SPACE_H

#include <cstdint>
#include <string>
#include <vector>

#include "peer_session.h"

namespace peer {

// Registers the object requests, the message sends and the name lookups
// on session and fills its store.  big: also a 10,000-element Array
// ("big10k") and a 10 MB String ("bigString") for the benchmarks, and a
// 200,000-element Array ("endless") to interrupt.
void PeerServeVantorSpace(PeerSession &session, bool big);
// The object a source text names ("object" makes a fresh one); 0 for none.
uint64_t PeerVantorObjectForSource(PeerSession &session, const std::string &source);

// Replaces the objects of the space with ones made from bytes (for fuzz
// targets): classes with any number of named values and any _bytesPerWord
// answer, pointer, byte and word objects with any contents, and objects
// whose information fails with any of the access errors.  Answers the
// objects made.
std::vector<uint64_t> PeerVantorRandomSpace(PeerSession &session, const uint8_t *bytes,
                                            size_t size);

}  // namespace peer

#endif
