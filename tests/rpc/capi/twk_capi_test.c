/* The error-jump stack and the session exports used from C, through the
 * shared library: a C program pushes its own setjmp buffers and lands back
 * in them when a call fails.  No session is logged in, so every request
 * fails with 4100. */
#include <setjmp.h>
#include <stddef.h>

#include "twk_err_jump.h"
#include "twk_execute.h"
#include "twk_session.h"

static int errNumber(void) {
  TwkErrorSType err;
  return TwkErr(&err) ? err.number : 0;
}

/* A failing call under one error jump: answers 1 when it came back through
 * the jump; *number is the error and *stackLeft whether popping the buffer
 * again still finds a level (it must not). */
int capiJumpOnFailure(int *number, int *stackLeft) {
  jmp_buf jb;
  volatile int jumped = 0;
  if (setjmp(jb) == 0) {
    TwkPushErrJump(jb);
    (void)TwkExecuteStr("3+4", OOP_NIL);
    TwkPopErrJump(jb);
  } else {
    jumped = 1;
  }
  *number = errNumber();
  TwkPopErrJump(jb); /* empty stack: 2210, no jump */
  *stackLeft = errNumber() != 2210;
  return jumped;
}

/* With A (outer) and B (inner) pushed, a failure lands in B and leaves A. */
int capiInnerLevelFirst(int *landedInA, int *aStillPushed) {
  jmp_buf a, b;
  volatile int landed = 0;
  *landedInA = 0;
  if (setjmp(a) != 0) {
    *landedInA = 1;
    *aStillPushed = 0;
    return 0;
  }
  TwkPushErrJump(a);
  if (setjmp(b) == 0) {
    TwkPushErrJump(b);
    (void)TwkExecute(OOP_NIL, OOP_NIL);
  } else {
    landed = 1;
  }
  (void)errNumber();
  TwkPopErrJump(a); /* A is still there: no error */
  *aStillPushed = errNumber() == 0;
  return landed;
}

static jmp_buf gLevels[21];

/* Pushes 20 levels, then a 21st: answers 1 when the refused push jumped;
 * *number is its error, *innermostGone the error of popping the 20th
 * buffer afterwards (2209: the jump popped it), *afterPop the error of
 * popping down to the first level (0: the other 19 were there). */
int capiTwentyOneLevels(int *number, int *innermostGone, int *afterPop) {
  volatile int i;
  volatile int jumped = 0;
  for (i = 0; i < 20; i++) {
    if (setjmp(gLevels[i]) != 0) {
      jumped = 1;
      break;
    }
    TwkPushErrJump(gLevels[i]);
  }
  if (!jumped) TwkPushErrJump(gLevels[20]);
  *number = errNumber();
  (void)TwkSetErrJump(0); /* no jump for the next error */
  TwkPopErrJump(gLevels[19]);
  *innermostGone = errNumber();
  TwkPopErrJump(gLevels[0]);
  *afterPop = errNumber();
  return jumped;
}

/* Popping a buffer that was never pushed: 2209 through the jump of the level
 * that is pushed. */
int capiPopUnknown(int *number) {
  jmp_buf pushed, never;
  volatile int jumped = 0;
  if (setjmp(pushed) == 0) {
    TwkPushErrJump(pushed);
    TwkPopErrJump(never);
    TwkPopErrJump(pushed);
  } else {
    jumped = 1;
  }
  *number = errNumber();
  return jumped;
}

/* A disabled level: the failing call returns its failure value. */
OopType capiDisabledLevel(int *previous, int *number, int *reenabled) {
  jmp_buf jb;
  volatile OopType result = 0;
  if (setjmp(jb) == 0) {
    TwkPushErrJump(jb);
    *previous = TwkSetErrJump(0);
    result = TwkExecuteStr("3+4", OOP_NIL);
    *number = errNumber();
    *reenabled = TwkSetErrJump(1);
    TwkPopErrJump(jb);
  } else {
    result = 0xdead;
  }
  return result;
}

/* Failure values without an error jump. */
OopType capiExecuteStr(void) {
  return TwkExecuteStr("1", OOP_NIL);
}
OopType capiExecuteStr__(void) {
  return TwkExecuteStr__("1", OOP_NIL);
}
int64_t capiFetchBytes(void) {
  char buf[8];
  return TwkExecuteStrFetchBytes("1", -1, TWK_STRING_CLASS, OOP_ILLEGAL, OOP_NIL, buf, 8);
}
int capiLastError(void) {
  return errNumber();
}

/* The session exports with no session. */
void capiSessionState(int *id, int *maxId, int *inUse0, int *inUseMaxPlus1, int *inProgress) {
  *id = TwkGetSessionId();
  *maxId = TwkGetMaxSessionId();
  *inUse0 = TwkSessionInUse(0);
  *inUseMaxPlus1 = TwkSessionInUse(*maxId + 1);
  *inProgress = TwkCallInProgress();
}
