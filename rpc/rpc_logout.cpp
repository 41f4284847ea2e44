// Logout and the login callback.
#include <cstring>
#include <new>

#include "err_num.h"
#include "plx_exception.h"
#include "plx_session.h"
#include "plx_transport.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_init.h"
#include "rpc_nb.h"
#include "rpc_session_table.h"
#include "rpc_unwind_run.h"
#include "twk_login.h"

namespace {

// Request 36 under an internal unwind point: answers the unwind status.
int sendLogout(TwkSessionSlot *slot, int wait) {
  return RpcRunUnwinding([slot, wait] {
    PlxSession *s = slot->transport;
    slot->opcodeInProgress = RPC_LOGOUT;
    PlxBeginCmd(s, RPC_LOGOUT);
    PlxFinishCmd(s);
    TwkSupSetSlotInUse(slot, 0);
    if (wait) {
      PlxReadResult(s);
      traceCallEnd(slot);
    }
    slot->opcodeInProgress = -1;
  });
}

}  // namespace

// Installed by TwkInit_ as the session table's logout of one session.
void rpcLogoutCurrent() {
  TwkLogout_(1);
}

extern "C" {

TWK_EXPORT void TwkSetLoginCallback(TwkLoginCallback callback, void *clientData) {
  TwkSupSetLoginCallbackState(callback, clientData);
}

TWK_EXPORT void TwkLogout_(int wait) {
  if (TwkSupCallTraceSet()) dbgTraceToFile("TwkLogout");
  if (!checkCurrentSession()) return;
  TwkCallContext *ctx = TwkSupContext();
  const int id = TwkSupCurrentId();
  if (ctx->next != nullptr && TwkSupSessionInCallChain(ctx->next, id)) {
    TwkSupRaiseError(TWK_ERR_PARENT_SCOPE_SESSION, nullptr);
    return;
  }
  if (TwkLoginCallbackFn callback = TwkSupLoginCallback()) {
    callback(id, 0, TwkSupLoginCallbackData());
    TwkSupSetCurrentSession(id);
  }
  TwkSupCloseClientFiles(id);
  TwkSessionSlot *slot = TwkSupSlot(id);
  int status = TWK_UNWIND_NONE;
  if (slot->transport != nullptr) {
    if (!wait) slot->opcodeInProgress = -1;
    const int pending = slot->opcodeInProgress;
    if (pending != -1) {
      // A non-blocking call in progress: a hard break, then 40 ms for it to
      // end.  A session that died meanwhile ends the logout here.
      const int ended = nbEndForLogout(slot);
      if (!checkCurrentSession()) return;
      // Still in progress: the session process is not told, the slot goes
      // all the same, and slot 0's record says so.
      if (!ended) nbRecordLogoutUntold(pending);
    }
    if (slot->opcodeInProgress == -1) status = sendLogout(slot, wait);
  }
  nbDropLogin(slot);
  // The logout's own error outlives the slot: slot 0 keeps it for TwkErr,
  // fatal or not.
  if (status != TWK_UNWIND_NONE && slot->error.category != OOP_NIL) {
    memcpy(&TwkSupSlot(0)->error, &slot->error, sizeof(TwkErrorSType));
  }
  TwkSupReleaseSession(id);
  TwkSupSetCurrentSession(0);
  if (status != TWK_UNWIND_NONE) (void)rethrowToErrJump();
}

TWK_EXPORT void TwkLogout(void) {
  TwkLogout_(1);
}

}  // extern "C"
