// The object requests answered from the session's PeerObjectStore: fetch,
// store, create, collections, classes, paths, the export set, dirty
// tracking and dates.  Each request's items are read by kind as the
// catalogue lists them; items of another kind are kept in store().faults
// and answered with an error, so that the client is never left waiting.
//
// The store answers as a session process would, with errors of its own
// (PeerObjectStore's kPeerErr... numbers): an unknown object, an index
// outside the object, a request of the wrong kind for the object.
//
// Choices where the protocol leaves room:
// - Indexes of "all instance variables" (requests 25, 26, 70, 198) run over
//   the named values first, then the indexed ones; a store one past the end
//   grows the indexed part.  Request 121's start index is 0-based, 195's
//   1-based.
// - Overlay stores (68, 70, 106 with the flag set) leave a value alone where
//   the new value is OOP_ILLEGAL.
// - Every store marks its object dirty; 105 and 124 answer the dirty
//   objects, 139 those that are also exported, each with a boolean that says
//   more remain than fitted.  103 starts tracking afresh.
// - Hidden set 1 is the export set, 2 its global form.
// - Dates: an object of class DateTime (118785) keeps raw values in its
//   named slots: "micros" (since 1970, UTC) and "offset" for requests 192 and
//   193; "year", "day", "ms" and "tz" for 94 and 95.  Year and day are UTC.
// - Request 112 serves the selector includes: (236545) alone.
#ifndef TW_PEER_OBJECT_REQUESTS_H
#define TW_PEER_OBJECT_REQUESTS_H

#include <cstdint>

#include "peer_session.h"

namespace peer {

inline constexpr uint64_t kPeerDateTimeClass = 118785;
inline constexpr uint64_t kPeerIncludesSelector = 236545;

// Registers a handler for every object request with session (replacing
// earlier scripts of the same codes; later scripts replace these).
void PeerServeObjectRequests(PeerSession &session);

// Days from 1970-01-01 to year-01-01 (proleptic Gregorian).
int64_t PeerDaysFromCivil(int64_t year);
// The UTC year and 1-based day of the year of a day count since 1970.
void PeerCivilFromDays(int64_t days, int64_t *year, int64_t *dayOfYear);

}  // namespace peer

#endif
