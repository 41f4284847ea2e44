// The break exports: a hard or soft break byte to the current session's
// process.  Meant to be called while another call of the session runs; the
// transport writes the byte only between commands.
#include "plx_transport.h"
#include "rpc_call_frame.h"
#include "twk_execute.h"

namespace {

void sendBreakByte(bool hard) {
  TwkCallContext *ctx = TwkSupContext();
  ctx->flags &= ~TWK_CTX_ERROR_PENDING;
  dbgTraceToFile(hard ? "TwkHardBreak" : "TwkSoftBreak");
  const int id = TwkSupCurrentId();
  if (id == 0) {
    checkCurrentSession();
    return;
  }
  if (!(ctx->flags & TWK_CTX_REMOTE)) return;
  // The remote flag outlives a released slot; its transport is gone then.
  if (!TwkSupValidInUse(id) || TwkSupSlot(id)->transport == nullptr) return;
  PlxSession *s = TwkSupSlot(id)->transport;
  if (hard) {
    PlxHardBreak(s);
  } else {
    PlxSoftBreak(s);
  }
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
