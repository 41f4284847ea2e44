// The user-action cache of the current session: action name objects (the
// Symbols of the session process) to registered records, so that a second
// call of an action costs no request.  Process-wide and unlocked like the
// session table; emptied whenever the current session changes or dies.
#ifndef TW_RPC_USER_ACTION_CACHE_H
#define TW_RPC_USER_ACTION_CACHE_H

#include <cstddef>

#include "twk_user_action.h"

// The record cached for obj, or null.  Only object references (bit 0 set)
// are ever cached.
const TwkUserActionRec *TwkActCacheFind(OopType obj);
// Adds (obj, rec); an object already present counts as added.  Grows the
// cache when its overflow area is full.
void AddToUaDict(OopType obj, const TwkUserActionRec *rec);
// Empties the cache back to its first size; never allocates, never throws.
void TwkActResetOopCache();

// What the cache holds, for tests and traces.
struct TwkActCacheShape {
  size_t buckets;
  size_t overflowCapacity;
  size_t entries;
  size_t overflowInUse;
};
TwkActCacheShape TwkActCacheGetShape();

// The runner of 2259 requests and the jump of TwkRaiseException, installed
// at initialisation.
void TwkActInstallRunner();
int TwkSupRunClientUserAction(OopType context, int argCount, const OopType *args);
// The record of a name object: the cache, then (fetch 1) the object's text
// fetched from the session process.  Null when there is none.
const TwkUserActionRec *TwkActLookup(OopType nameOop, int fetch);
// How deep actions may nest before a call is refused.
int TwkActMaxNesting();

#endif
