// How a failure of the RPC library reaches the application.
//
// Inside a call frame a failure is signalled: the current session's error
// record is filled and UNWIND throws a PlxException up to the frame, which
// restores the caller's state and then takes the application's error jump
// (or lets the export return its failure value).  Outside a frame a failure
// is raised: the record is filled and the error jump taken at once.
//
// The error jump is a longjmp into the application's frames.  It is only
// ever taken from a frame that holds no live C++ object: the frame has
// finished its try block and every object in it before it jumps, and the
// functions below that jump hold none themselves.
#ifndef TW_RPC_ERROR_H
#define TW_RPC_ERROR_H

#include <csetjmp>
#include <cstdint>

#include "err_num.h"
#include "twk_error.h"

// Statuses of the internal unwind point.
enum : int { TWK_UNWIND_NONE = 0, TWK_UNWIND_ERROR = 2, TWK_UNWIND_RAISE = 3 };

// One level of the application's error-jump stack.  The interface reserves
// 256 bytes for the copy of the application's buffer; sizeof(jmp_buf) of it
// are used.
struct TwkCatchBuffer {
  uint8_t jmpCopy[256];
  uint64_t zero;
  const void *appBuffer;  // only to find the level again when it is popped
  int32_t enabled;
};
static_assert(sizeof(jmp_buf) <= sizeof(TwkCatchBuffer::jmpCopy));

// Filling the current (or a given) slot's record as a client-made error.
void TwkSupFillError(int number, const char *text);
void TwkSupFillErrorRecord(int slotId, int number, const char *text);
void TwkSupAppendErrorText(const char *text);

// Fill, then signal; never returns.
[[noreturn]] void TwkSupSignalError(int number, const char *text);
// Signals the record already in the current slot; returns only when it asked
// for a client user action that was served.
void TwkSupSignalSessionError();
// Fill, then take the application's error jump; returns when there is none.
void TwkSupRaiseError(int number, const char *text);
// Takes the innermost enabled error jump; returns when there is none.
void TwkSupJumpToErrJump();
void TwkSupPopErrJump();
int TwkSupTakeErrJumpEnabled();
void TwkSupSetErrJumpEnabled(int value);

// A fatal error moves the session's record to slot 0 and makes session 0
// current at once, but the session's transport is released only once the
// call has unwound out of the transport code (which may still hold it on its
// stack): every catcher of UNWIND calls this after catching.
void TwkSupFinishPendingRelease();
// A frame caught number (with text) that nobody signalled (an exception
// raised past the error path): signals it now without unwinding again.
void TwkSupSignalCaught(int number, const char *text);

// After a call frame caught status 2: the error jump, or the frame's answer
// (1 for a record that is not fatal, 0 for a fatal one).
int rethrowToErrJump();

// The internal unwind point.  Its "handler" marks the innermost frame that
// catches the unwinding exception.
[[noreturn]] void UNWIND(int status);
void *UnwindGetHandler();
void UnwindSetHandler(void *handler);
void UnwindInstallHandler(void *handler, int status);
int UnwindTakeStatus();

// The runner of client user actions (2259).  Answers non-zero when the
// action ran and its answer was sent; 0 (no runner installed) lets the
// request's record end the call.
using TwkSupUserActionRunner = int (*)(OopType context, int argCount, const OopType *args);
void TwkSupSetUserActionRunner(TwkSupUserActionRunner runner);
// How TwkRaiseException leaves a running user action (a non-local jump back
// to the action's runner, through the application's frames); installed by
// the runner.
using TwkSupActionRaiseFn = void (*)();
void TwkSupSetActionRaise(TwkSupActionRaiseFn fn);

#endif
