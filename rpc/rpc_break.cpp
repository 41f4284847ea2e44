// The break exports: a hard or soft break byte to the current session's
// process.  Meant to be called while another call of the session runs; the
// transport writes the byte only between commands.
#include "plx_transport.h"
#include "rpc_call_frame.h"
#include "rpc_session_table.h"
#include "twk_execute.h"

namespace {

void sendBreakByte(bool hard) {
  // A break usually comes from another thread while the owner runs a call.
  // Everything it reads (the current context, the table, the slot and its
  // transport) may be changed or freed by the owner at any moment: a nested
  // context popped, the table grown, a session released after a fatal
  // error.  So it reads them only under the break lock, which it never
  // waits for: while the owner is changing them the break is dropped, as it
  // is when a command is being composed.
  if (!TwkSupTryLockForBreak()) {
    dbgTraceToFile(hard ? "TwkHardBreak" : "TwkSoftBreak");
    return;
  }
  TwkCallContext *ctx = TwkSupContext();
  ctx->flags &= ~TWK_CTX_ERROR_PENDING;
  dbgTraceToFile(hard ? "TwkHardBreak" : "TwkSoftBreak");
  const int id = TwkSupCurrentId();
  if (id == 0) {
    // Raising leaves by an error jump: never with the lock held.
    TwkSupUnlockForBreak();
    checkCurrentSession();
    return;
  }
  // The remote flag outlives a released slot; its transport is gone then.
  if ((ctx->flags & TWK_CTX_REMOTE) && TwkSupValidInUse(id) &&
      TwkSupSlot(id)->transport != nullptr) {
    PlxSession *s = TwkSupSlot(id)->transport;
    // Never waits for a command: it only tries the transport lock (then
    // waits at most for the connection's I/O lock, which no one holds while
    // waiting for the peer), and the transport is closed and freed only
    // under both locks.
    if (hard) {
      PlxHardBreak(s);
    } else {
      PlxSoftBreak(s);
    }
  }
  TwkSupUnlockForBreak();
}

}  // namespace

extern "C" {

TWK_EXPORT void TwkHardBreak(void) {
  sendBreakByte(true);
}

TWK_EXPORT void TwkSoftBreak(void) {
  sendBreakByte(false);
}

}  // extern "C"
