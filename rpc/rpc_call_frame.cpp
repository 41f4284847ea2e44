// The call frames and the session checks.
//
// A frame runs the session check and the stub inside a try block whose catch
// is the internal unwind point.  Only after the try block has ended, and with
// nothing but plain values alive, does the frame hand over to
// rethrowToErrJump, which may long-jump into the application.
#include <new>

#include "plx_exception.h"
#include "plx_session.h"
#include "plx_trace.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_unwind_run.h"

namespace {

void callStub(TwkSessionSlot *slot, int code, int arity, const uint64_t *a) {
  switch (arity) {
    case 0:
      rpcCall0(slot, code);
      break;
    case 1:
      rpcCall1(slot, code, a[0]);
      break;
    case 2:
      rpcCall2(slot, code, a[0], a[1]);
      break;
    case 3:
      rpcCall3(slot, code, a[0], a[1], a[2]);
      break;
    case 4:
      rpcCall4(slot, code, a[0], a[1], a[2], a[3]);
      break;
    case 5:
      rpcCall5(slot, code, a[0], a[1], a[2], a[3], a[4]);
      break;
    case 6:
      rpcCall6(slot, code, a[0], a[1], a[2], a[3], a[4], a[5]);
      break;
    case 7:
      rpcCall7(slot, code, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
      break;
    case 8:
      rpcCall8(slot, code, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
      break;
    default:
      rpcCall9(slot, code, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
      break;
  }
}

struct ArityCall {
  int arity;
  const uint64_t *a;
};

void callArityStub(TwkSessionSlot *slot, int code, void *context) {
  const auto *c = static_cast<const ArityCall *>(context);
  callStub(slot, code, c->arity, c->a);
}

// Steps 1 to 6 of a frame up to the restoring of the unwind point; answers
// the unwind status.
int runFrameWith(int code, TwkRequestStub stub, void *context) {
  return RpcRunUnwinding([code, stub, context] {
    checkSessionInCmd(code, TwkSupContext());
    TwkSessionSlot *slot = TwkSupCurrentSlot();
    slot->opcodeInProgress = code;
    stub(slot, code, context);
    slot->opcodeInProgress = -1;
  });
}

int runFrame(int code, int arity, const uint64_t *a) {
  ArityCall call = {arity, a};
  return runFrameWith(code, callArityStub, &call);
}

int endFrame(int status) {
  if (status == TWK_UNWIND_NONE) return 0;
  return rethrowToErrJump();
}

}  // namespace

int callFrameStub(int code, TwkRequestStub stub, void *context) {
  return endFrame(runFrameWith(code, stub, context));
}

void checkSessionInCmd(int code, TwkCallContext *ctx) {
  if (ctx->flags != 0) {
    ctx->flags &= ~TWK_CTX_ERROR_PENDING;
    if ((ctx->flags & TWK_CTX_CALL_TRACE) && TwkSupCallTraceSet()) dbgTraceToFile(PlxCmdName(code));
  }
  TwkSessionSlot *slot = TwkSupCurrentSlot();
  if (slot->opcodeInProgress != -1) {
    const int outstanding = slot->opcodeInProgress;
    TwkSupFillError(TWK_ERR_CALL_IN_PROGRESS, nullptr);
    slot->error.args[0] = static_cast<OopType>(outstanding) * 8 + 2;
    slot->error.argCount = 1;
    // The outstanding call stays marked.
    TwkSupSignalSessionError();
  }
  const int id = ctx->sessionIndex;
  // A session whose connection the transport closed earlier is refused here
  // (not first in the middle of composing): the lost connection is reported
  // as such, and the session ends.
  if (TwkSupValidInUse(id) && id != 1 && slot->transport != nullptr &&
      slot->transport->netConnection.socket == -1) {
    TwkSupSignalError(TWK_ERR_CONNECTION_LOST, "checkSessionInCmd, pending network error");
  }
  // The flag alone is not enough: a slot released while a context still
  // names it (an outer call's session, logged out inside a user action)
  // has no transport left to compose on.
  if ((ctx->flags & TWK_CTX_NO_SESSION) || !TwkSupValidInUse(id)) {
    TwkSupSetCurrentSession(0);
    TwkSupSignalError(TWK_ERR_BAD_SESSION, nullptr);
  }
}

int checkCurrentSession() {
  const int id = TwkSupCurrentId();
  if (TwkSupValidInUse(id)) {
    const TwkSessionSlot *slot = TwkSupSlot(id);
    if (id == 1 || slot->transport == nullptr || slot->transport->netConnection.socket != -1) {
      return 1;
    }
    TwkSupMoveErrorToSlot0AndRelease(id);
    TwkSupSetCurrentSession(0);
    TwkSupJumpToErrJump();
    return 0;
  }
  TwkSupSetCurrentSession(0);
  TwkSupRaiseError(TWK_ERR_BAD_SESSION, nullptr);
  return 0;
}

int callFrame0(int code, TwkLocalRoutine) {
  const uint64_t a[1] = {0};
  return endFrame(runFrame(code, 0, a));
}

int callFrame1(int code, TwkLocalRoutine, uint64_t a1) {
  const uint64_t a[] = {a1};
  return endFrame(runFrame(code, 1, a));
}

int callFrame2(int code, TwkLocalRoutine, uint64_t a1, uint64_t a2) {
  const uint64_t a[] = {a1, a2};
  return endFrame(runFrame(code, 2, a));
}

int callFrame3(int code, TwkLocalRoutine, uint64_t a1, uint64_t a2, uint64_t a3) {
  const uint64_t a[] = {a1, a2, a3};
  return endFrame(runFrame(code, 3, a));
}

int callFrame4(int code, TwkLocalRoutine, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4) {
  const uint64_t a[] = {a1, a2, a3, a4};
  return endFrame(runFrame(code, 4, a));
}

int callFrame5(int code, TwkLocalRoutine, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
               uint64_t a5) {
  const uint64_t a[] = {a1, a2, a3, a4, a5};
  return endFrame(runFrame(code, 5, a));
}

int callFrame6(int code, TwkLocalRoutine, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
               uint64_t a5, uint64_t a6) {
  const uint64_t a[] = {a1, a2, a3, a4, a5, a6};
  return endFrame(runFrame(code, 6, a));
}

int callFrame7(int code, TwkLocalRoutine, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
               uint64_t a5, uint64_t a6, uint64_t a7) {
  const uint64_t a[] = {a1, a2, a3, a4, a5, a6, a7};
  return endFrame(runFrame(code, 7, a));
}

int callFrame8(int code, TwkLocalRoutine, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
               uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8) {
  const uint64_t a[] = {a1, a2, a3, a4, a5, a6, a7, a8};
  return endFrame(runFrame(code, 8, a));
}

int callFrame9(int code, TwkLocalRoutine, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
               uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8, uint64_t a9) {
  const uint64_t a[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9};
  return endFrame(runFrame(code, 9, a));
}
