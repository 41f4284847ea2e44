// The application's error-jump stack, and the exports that read the error
// record.
//
// Every function here that may long-jump into the application holds no C++
// object with a destructor, so that the jump skips nothing.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_fatal.h"
#include "host_time.h"
#include "plx_session.h"
#include "rpc_call_frame.h"
#include "rpc_error.h"
#include "rpc_session_table.h"
#include "twk_err_jump.h"

namespace {

// The copy of the level's buffer that the jump goes to: the level itself is
// popped (and may be pushed again) before the jump lands.
jmp_buf gJumpCopy;
// Set by TwkSupSetActionRaise and called by TwkRaiseException; while it is unset,
// TwkRaiseException ends in the fatal path.
TwkSupActionRaiseFn gActionRaise = nullptr;

// Answers null for an empty stack (catchTop -1) or an index out of range. A slot in range may
// still be null, so callers check the result.
TwkCatchBuffer *innermostLevel(TwkCallContext *ctx) {
  if (ctx->catchTop < 0 || ctx->catchTop >= TWK_MAX_CATCH_LEVELS) return nullptr;
  return ctx->catchBuffers[ctx->catchTop];
}

void traceTwkErr(const TwkErrorSType *err, bool found) {
  const PlxSession *t = TwkSupCurrentSlot()->transport;
  // Writes only at trace level 4 or higher, and only with a trace file open.
  if (t == nullptr || t->netConnection.traceLevel <= 3 || t->netConnection.traceFile == nullptr) {
    return;
  }
  char stamp[HOST_TIME_STAMP_SIZE];
  if (found) {
    fprintf(t->netConnection.traceFile, "%s plx: TwkErr returned error %d\n", HostTimeStamp(stamp),
            err->number);
  } else {
    fprintf(t->netConnection.traceFile, "%s plx: TwkErr returned no error\n", HostTimeStamp(stamp));
  }
}

}  // namespace

void TwkSupRaiseError(int number, const char *text) {
  TwkSupFillError(number, text);
  TwkSupJumpToErrJump();
}

void TwkSupJumpToErrJump() {
  TwkCallContext *ctx = TwkSupContext();
  // Set before any level is looked up, so the error stays pending even when no level is enabled
  // and the call simply returns.
  ctx->flags |= TWK_CTX_ERROR_PENDING;
  TwkCatchBuffer *level = innermostLevel(ctx);
  if (level == nullptr || !level->enabled) return;
  memcpy(&gJumpCopy, level->jmpCopy, sizeof(jmp_buf));
  ctx->flags |= TWK_CTX_CATCH_CHANGED;
  // The level is popped before the jump, so when control lands at the application's setjmp point
  // the level is already gone and the same buffer can be pushed again.
  TwkSupPopErrJump();
  longjmp(gJumpCopy, 1);
}

void TwkSupPopErrJump() {
  TwkCallContext *ctx = TwkSupContext();
  ctx->flags |= TWK_CTX_CATCH_CHANGED;
  TwkCatchBuffer *level = innermostLevel(ctx);
  // The level is disabled, but its buffer stays allocated for the next push to reuse.
  if (level != nullptr) level->enabled = 0;
  if (ctx->catchTop >= 0) ctx->catchTop--;
}

// Disables the innermost level and answers its old state, so a caller can block jumps for a
// stretch and restore the state through TwkSupSetErrJumpEnabled.
int TwkSupTakeErrJumpEnabled() {
  TwkCatchBuffer *level = innermostLevel(TwkSupContext());
  if (level == nullptr) return 0;
  const int enabled = level->enabled;
  level->enabled = 0;
  return enabled;
}

void TwkSupSetErrJumpEnabled(int value) {
  TwkCatchBuffer *level = innermostLevel(TwkSupContext());
  if (level != nullptr) level->enabled = value;
}

void TwkSupSetActionRaise(TwkSupActionRaiseFn fn) {
  gActionRaise = fn;
}

extern "C" {

TWK_EXPORT int TwkErr(TwkErrorSType *err) {
  TwkErrorSType *record = &TwkSupCurrentSlot()->error;
  // A nil category is the record's no-error state.
  if (record->category == OOP_NIL) {
    dbgTraceToFile("TwkErr() --> false");
    traceTwkErr(record, false);
    return 0;
  }
  if (err != nullptr) memcpy(err, record, sizeof *err);
  traceTwkErr(record, true);
  // The record is cleared after copying, so a second TwkErr with no new error answers 0.
  TwkSupClearError();
  dbgTraceToFile("TwkErr() --> true");
  return 1;
}

TWK_EXPORT void TwkPushErrJump(jmp_buf jumpBuffer) {
  dbgTraceToFile("TwkPushErrJump");
  // No buffer to come back to: refused as the pop refuses one.
  if (jumpBuffer == nullptr) {
    TwkSupRaiseError(TWK_ERR_JUMP_NOT_FOUND, nullptr);
    return;
  }
  TwkCallContext *ctx = TwkSupContext();
  const int level = ctx->catchTop + 1;
  if (level >= TWK_MAX_CATCH_LEVELS) {
    TwkSupRaiseError(TWK_ERR_JUMP_STACK, nullptr);
    return;
  }
  // Each depth's buffer is allocated on first use and kept; catchHighest records the deepest one
  // ever allocated.
  if (ctx->catchBuffers[level] == nullptr) {
    auto *buffer = static_cast<TwkCatchBuffer *>(calloc(1, sizeof(TwkCatchBuffer)));
    if (buffer == nullptr) {
      TwkSupRaiseError(TWK_ERR_NO_MEMORY, nullptr);
      return;
    }
    ctx->catchBuffers[level] = buffer;
    if (level > ctx->catchHighest) ctx->catchHighest = level;
  }
  TwkCatchBuffer *buffer = ctx->catchBuffers[level];
  // The buffer contents are copied now; appBuffer is kept only to find this level again when the
  // application pops it.
  memcpy(buffer->jmpCopy, jumpBuffer, sizeof(jmp_buf));
  buffer->zero = 0;
  buffer->appBuffer = jumpBuffer;
  buffer->enabled = 1;
  ctx->catchTop = level;
  ctx->flags |= TWK_CTX_CATCH_CHANGED;
}

TWK_EXPORT void TwkPopErrJump_(jmp_buf jumpBuffer, int) {
  dbgTraceToFile("TwkPopErrJump");
  TwkCallContext *ctx = TwkSupContext();
  if (ctx->catchTop > TWK_MAX_CATCH_LEVELS || ctx->catchTop < 0) {
    TwkSupRaiseError(TWK_ERR_JUMP_STACK, nullptr);
    return;
  }
  if (jumpBuffer == nullptr) {
    TwkSupRaiseError(TWK_ERR_JUMP_NOT_FOUND, nullptr);
    return;
  }
  int found = -1;
  // Searches from the innermost level outward for the matching application buffer.
  for (int i = ctx->catchTop; i >= 0; i--) {
    const TwkCatchBuffer *level = ctx->catchBuffers[i];
    if (level == nullptr) {
      TwkSupRaiseError(TWK_ERR_JUMP_STACK, nullptr);
      return;
    }
    if (level->appBuffer == static_cast<const void *>(jumpBuffer)) {
      found = i;
      break;
    }
  }
  // After a match, every level from the top down through the found one is popped. For example,
  // with catchTop 3 and a match at 1, levels 3, 2 and 1 go and catchTop ends at 0.
  if (found < 0) {
    TwkSupRaiseError(TWK_ERR_JUMP_NOT_FOUND, nullptr);
    return;
  }
  while (ctx->catchTop >= found) TwkSupPopErrJump();
}

TWK_EXPORT void TwkPopErrJump(jmp_buf jumpBuffer) {
  TwkPopErrJump_(jumpBuffer, 0);
}

TWK_EXPORT int TwkSetErrJump(int enabled) {
  dbgTraceToFile("TwkSetErrJump");
  TwkCallContext *ctx = TwkSupContext();
  TwkCatchBuffer *level = innermostLevel(ctx);
  if (level == nullptr) return 0;
  // Answers the previous state, or 0 when there is no level to set.
  const int previous = level->enabled;
  level->enabled = static_cast<uint8_t>(enabled);
  ctx->flags |= TWK_CTX_CATCH_CHANGED;
  return previous;
}

TWK_EXPORT void TwkLongJmp(jmp_buf jumpBuffer, int value) {
  // This export cannot return to its caller: without a buffer to jump to,
  // the fatal path ends the process with its notice.
  if (jumpBuffer == nullptr) HostCallDebuggerMsg("TwkLongJmp: no jump buffer");
  longjmp(jumpBuffer, value);
}

TWK_EXPORT void TwkRaiseException(const TwkErrorSType *err) {
  TwkCallContext *ctx = TwkSupContext();
  if (ctx->actionOop == OOP_NIL || err == nullptr) return;
  // The error goes into the next context's slot when there is one, else into this context's own.
  // An id out of range skips the copy but still runs the action.
  const int id = ctx->next != nullptr ? ctx->next->sessionIndex : ctx->sessionIndex;
  if (id >= 0 && id <= TwkSupMaxSessionId()) {
    memcpy(&TwkSupSlot(id)->error, err, sizeof *err);
  }
  if (gActionRaise == nullptr) HostCallDebuggerMsg("TwkRaiseException: no user-action runner");
  gActionRaise();
}

}  // extern "C"
