/* Error records and error jumps of the classic interface.
 *
 * A failing call leaves its error in the current session's record.  When the
 * application has pushed an error jump, the call then long-jumps to it with
 * the value 1 (the level is popped first); otherwise the call returns its
 * failure value and TwkErr tells the failure apart.
 *
 *   jmp_buf jb;
 *   if (setjmp(jb) == 0) {
 *     TwkPushErrJump(jb);
 *     result = TwkExecuteStr("3+4", OOP_NIL);
 *     TwkPopErrJump(jb);
 *   } else {
 *     TwkErr(&err);   (the level is already popped)
 *   }
 */
#ifndef TWK_ERR_JUMP_H
#define TWK_ERR_JUMP_H

#include <setjmp.h>

#include "twk_error.h"
#include "twk_export.h"

/* Levels of the error-jump stack. */
#define TWK_MAX_ERR_JUMPS 20

TWK_EXTERN_C_BEGIN

/* 0 when the current record holds no error; otherwise copies it to err
 * (when not null), clears it and answers 1. */
TWK_EXPORT int TwkErr(TwkErrorSType *err);
/* Pushes a level (at most 20; the 21st is refused with 2210). */
TWK_EXPORT void TwkPushErrJump(jmp_buf jumpBuffer);
/* Pops every level down to and including the one pushed with jumpBuffer
 * (2209 when it is not on the stack, 2210 when the stack is empty). */
TWK_EXPORT void TwkPopErrJump(jmp_buf jumpBuffer);
TWK_EXPORT void TwkPopErrJump_(jmp_buf jumpBuffer, int unused);
/* Enables (non-zero) or disables the innermost level; answers its previous
 * state, 0 when the stack is empty. */
TWK_EXPORT int TwkSetErrJump(int enabled);
/* The platform's long jump. */
TWK_EXPORT void TwkLongJmp(jmp_buf jumpBuffer, int value);
/* From inside a user action only: ends the action with err. */
TWK_EXPORT void TwkRaiseException(const TwkErrorSType *err);

TWK_EXTERN_C_END

#endif
