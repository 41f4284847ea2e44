// Filling, signalling and raising errors, and the internal unwind point.
#include <cstdio>
#include <cstring>

#include "err_msg.h"
#include "host_fatal.h"
#include "plx_exception.h"
#include "rpc_error.h"
#include "rpc_session_table.h"
#include "utl_string.h"

namespace {

// Only checked for being set: UNWIND ends in the fatal path when it is null.
void *gUnwindHandler = nullptr;
// Written by UNWIND, TwkSupSignalCaught and UnwindInstallHandler; UnwindTakeStatus reads it and
// resets it.
int gUnwindStatus = TWK_UNWIND_NONE;
// Id of a session whose fatal error has moved to slot 0; its release waits for
// TwkSupFinishPendingRelease.
int gPendingRelease = 0;
TwkSupUserActionRunner gUserActionRunner = nullptr;

// Steps 2 and 3 of signalling the current record.
void settleSignalledRecord() {
  TwkCallContext *ctx = TwkSupContext();
  const int id = ctx->sessionIndex;
  TwkSessionSlot *slot = TwkSupCurrentSlot();
  // A fatal error in a non-zero session is copied into slot 0, and that session is marked for
  // later release. Slot 0 then becomes current, so the rest of this function works on slot 0.
  if (id != 0 && slot->error.fatal) {
    memcpy(&TwkSupSlot(0)->error, &slot->error, sizeof(TwkErrorSType));
    slot->opcodeInProgress = -1;
    gPendingRelease = id;
    TwkSupResetUserActionCache();
    ctx->flags |= TWK_CTX_NO_SESSION;
    TwkSupSetCurrentSession(0);
    slot = TwkSupCurrentSlot();
  }
  // While the error says a call is in progress, that call's state is left as it is; every other
  // error ends the call.
  if (slot->error.number == TWK_ERR_CALL_IN_PROGRESS) {
    ctx->flags |= TWK_CTX_ERROR_PENDING;
  } else {
    slot->opcodeInProgress = -1;
    ctx->flags &= ~TWK_CTX_CALL_IN_PROGRESS;
    ctx->flags |= TWK_CTX_ERROR_PENDING;
  }
}

}  // namespace

void TwkSupFillError(int number, const char *text) {
  TwkErrorRecordFillClient(&TwkSupCurrentSlot()->error, number, text);
}

void TwkSupFillErrorRecord(int slotId, int number, const char *text) {
  TwkErrorRecordFillClient(&TwkSupSlot(slotId)->error, number, text);
}

void TwkSupAppendErrorText(const char *text) {
  if (text == nullptr) return;
  TwkErrorSType *err = &TwkSupCurrentSlot()->error;
  UtlStrlcat(err->message, text, sizeof err->message);
}

void TwkSupSignalError(int number, const char *text) {
  TwkSupFillError(number, text);
  settleSignalledRecord();
  UNWIND(TWK_UNWIND_ERROR);
}

void TwkSupSignalSessionError() {
  TwkCallContext *ctx = TwkSupContext();
  TwkErrorSType *err = &TwkSupCurrentSlot()->error;
  if (err->number == TWK_ERR_USER_ACTION && (ctx->flags & TWK_CTX_REMOTE) &&
      gUserActionRunner != nullptr) {
    // A runner that answers true has handled the user action, and no error is signalled.
    if (gUserActionRunner(err->context, err->argCount, err->args)) return;
  }
  settleSignalledRecord();
  UNWIND(TWK_UNWIND_ERROR);
}

void TwkSupFinishPendingRelease() {
  const int id = gPendingRelease;
  gPendingRelease = 0;
  if (id != 0) TwkSupReleaseSession(id);
}

void TwkSupSignalCaught(int number, const char *text) {
  // Keeps at most one error: while another unwind status is pending, a second one is dropped.
  // Unlike TwkSupSignalError, it sets the status without throwing.
  if (gUnwindStatus != TWK_UNWIND_NONE) return;
  TwkSupFillError(number, text);
  settleSignalledRecord();
  gUnwindStatus = TWK_UNWIND_ERROR;
}

void TwkSupSetUserActionRunner(TwkSupUserActionRunner runner) {
  gUserActionRunner = runner;
}

void UNWIND(int status) {
  if (gUnwindHandler == nullptr) {
    fputs("UNWIND called with no handler!\n", stderr);
    HostCallDebuggerMsg("UNWIND called with no handler!");
  }
  // The status is stored before the throw so the catching handler can read it back with
  // UnwindTakeStatus.
  gUnwindStatus = status;
  const TwkErrorSType *err = &TwkSupCurrentSlot()->error;
  throw PlxException(err->number, err->message);
}

void *UnwindGetHandler() {
  return gUnwindHandler;
}

void UnwindSetHandler(void *handler) {
  gUnwindHandler = handler;
}

void UnwindInstallHandler(void *handler, int status) {
  gUnwindHandler = handler;
  gUnwindStatus = status;
}

int UnwindTakeStatus() {
  const int status = gUnwindStatus;
  gUnwindStatus = TWK_UNWIND_NONE;
  return status;
}

int rethrowToErrJump() {
  TwkCallContext *ctx = TwkSupContext();
  TwkSessionSlot *slot = TwkSupCurrentSlot();
  // Only a call-in-progress error made by the client keeps the call's state.
  const bool clientMade2203 = slot->error.number == TWK_ERR_CALL_IN_PROGRESS &&
                              slot->error.category == TWK_ERR_CATEGORY_CLIENT;
  if (!clientMade2203) {
    slot->opcodeInProgress = -1;
    ctx->flags &= ~TWK_CTX_CALL_IN_PROGRESS;
  }
  TwkSupJumpToErrJump();
  // Reached only when no enabled level took the jump; a fatal error answers 0.
  return slot->error.fatal ? 0 : 1;
}
