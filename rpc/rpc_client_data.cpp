// Client data: one pointer an application attaches to a session slot.
#include <cstdlib>

#include "rpc_session_table.h"
#include "twk_oop_map.h"

extern "C" {

TWK_EXPORT int TwkStoreClientData(int32_t sessionId, void *data, int owns) {
  // The id indexes the table: anything outside it, or a slot without a
  // session (whose data nobody would ever free), is refused.
  if (!TwkSupValidInUse(sessionId)) return 0;
  TwkSessionSlot *slot = TwkSupSlot(sessionId);
  // Data the slot owned and that is now replaced would otherwise be lost.
  if (slot->ownsClientData && slot->clientData != nullptr && slot->clientData != data) {
    free(slot->clientData);
  }
  slot->clientData = data;
  slot->ownsClientData = owns ? 1 : 0;
  return 1;
}

TWK_EXPORT void *TwkGetClientData(int32_t sessionId) {
  if (sessionId <= 0 || sessionId > TwkSupMaxSessionId()) return nullptr;
  return TwkSupSlot(sessionId)->clientData;
}

}  // extern "C"
