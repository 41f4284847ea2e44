// Ending a non-blocking call that is still in progress when its session
// logs out: the session process is told to stop (a hard break) and given
// 40 ms to answer; a call that still has not ended leaves the session
// process untold, and the application learns it from slot 0's record.
#include <cstdio>
#include <new>

#include "plx_exception.h"
#include "plx_session.h"
#include "plx_transport.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_nb.h"

namespace {

int breakWaitMs = 40;

// One poll of slot under an unwind point; its errors are dropped.
void pollDropping(TwkSessionSlot *slot, int timeoutMs, bool breakFirst) {
  void *saved = UnwindGetHandler();
  int point = 0;
  UnwindInstallHandler(&point, TWK_UNWIND_NONE);
  try {
    if (breakFirst && slot->transport != nullptr) PlxHardBreak(slot->transport);
    (void)nbAdvanceReply(slot, timeoutMs);
  } catch (const PlxException &) {
  } catch (const std::bad_alloc &) {
  }
  TwkSupFinishPendingRelease();
  UnwindSetHandler(saved);
  (void)UnwindTakeStatus();
}

}  // namespace

void nbSetLogoutBreakWaitMs(int ms) {
  breakWaitMs = ms;
}

int nbEndForLogout(TwkSessionSlot *slot) {
  pollDropping(slot, 0, false);
  if (slot->opcodeInProgress == -1 || slot->transport == nullptr) return 1;
  pollDropping(slot, breakWaitMs, true);
  return slot->opcodeInProgress == -1 ? 1 : 0;
}

void nbRecordLogoutUntold(int code) {
  char text[160];
  snprintf(text, sizeof text,
           "TwkLogout: request %d was still in progress; the session process was not told of "
           "the logout",
           code);
  TwkSupFillErrorRecord(0, TWK_ERR_CALL_IN_PROGRESS, text);
  TwkErrorSType *err = &TwkSupSlot(0)->error;
  err->args[0] = static_cast<OopType>(code) * 8 + 2;
  err->argCount = 1;
}
