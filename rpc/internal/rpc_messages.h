// The two message requests, for the exports that send messages on behalf of
// their callers (dictionaries, stepping, deferred updates).
#ifndef TW_RPC_MESSAGES_H
#define TW_RPC_MESSAGES_H

#include <cstdint>

#include "twk_oop_type.h"

// Request 77: selector text to receiver; answers the reply's object, or
// preset after a failure without an error jump.
OopType TwkSupPerform(OopType receiver, const char *selector, const OopType *arguments,
                      int32_t count, int32_t flags, uint16_t environment, OopType preset);
// Request 112: the selector as a Symbol.
OopType TwkSupPerformSym(OopType receiver, OopType selector, const OopType *arguments,
                         int32_t count, int32_t flags, uint16_t environment, OopType preset);

#endif
