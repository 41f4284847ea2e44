/* Messages to objects of the current session, compilation of methods,
 * transactions, suspended processes and polling for signals.
 *
 * Each call but the poll is one request; failures are reported as in
 * twk_object.h, with the failure value given below.  The environment is the
 * method environment the message is looked up in (0 by default). */
#ifndef TWK_MESSAGES_H
#define TWK_MESSAGES_H

#include <stdint.h>

#include "twk_error.h"
#include "twk_export.h"
#include "twk_object.h"
#include "twk_oop_type.h"

TWK_EXTERN_C_BEGIN

/* Sends selector to receiver with count arguments (request 77); answers
 * the message's answer.  Failure: OOP_NIL, except TwkPerform__ and
 * TwkPerformEnv, which answer OOP_ILLEGAL. */
TWK_EXPORT OopType TwkPerform(OopType receiver, const char *selector, const OopType *arguments,
                              int32_t count);
TWK_EXPORT OopType TwkPerform_(OopType receiver, const char *selector, const OopType *arguments,
                               int32_t count, uint16_t environmentId);
TWK_EXPORT OopType TwkPerform__(OopType receiver, const char *selector, const OopType *arguments,
                                int32_t count);
TWK_EXPORT OopType TwkPerformEnv(OopType receiver, const char *selector, const OopType *arguments,
                                 int32_t count, uint16_t environmentId);
TWK_EXPORT OopType TwkPerformNoDebug(OopType receiver, const char *selector,
                                     const OopType *arguments, int32_t count, int32_t flags);
TWK_EXPORT OopType TwkPerformNoDebug_(OopType receiver, const char *selector,
                                      const OopType *arguments, int32_t count, int32_t flags,
                                      uint16_t environmentId);
/* The selector as a Symbol (request 112). */
TWK_EXPORT OopType TwkPerformSymDbg(OopType receiver, OopType selector, const OopType *arguments,
                                    int32_t count, int32_t flags);
TWK_EXPORT OopType TwkPerformSymDbg_(OopType receiver, OopType selector, const OopType *arguments,
                                     int32_t count, int32_t flags, uint16_t environmentId);
/* The answer's bytes (at most max) or references (at most max) into buffer;
 * answers how many were copied, -1 on failure. */
TWK_EXPORT int64_t TwkPerformFetchBytes(OopType receiver, const char *selector,
                                        const OopType *arguments, int32_t count, uint8_t *buffer,
                                        int64_t max);
TWK_EXPORT int32_t TwkPerformFetchOops(OopType receiver, const char *selector,
                                       const OopType *arguments, int32_t count, OopType *buffer,
                                       int32_t max);

/* Steps the suspended process over level frames. */
TWK_EXPORT OopType TwkStep(OopType process, int32_t level);
TWK_EXPORT OopType TwkStep_(OopType process, int32_t level, BoolType flag);
/* Runs the session's deferred updates; answers their count (0 on failure
 * or when the session answers nil). */
TWK_EXPORT int64_t TwkProcessDeferredUpdates_(void);

/* Compiles source (a String) as a method of class; answers the method,
 * OOP_NIL on failure. */
TWK_EXPORT OopType TwkCompileMethod(OopType source, OopType cls, OopType category,
                                    OopType symbolList, OopType overrideSelector, int32_t flags,
                                    uint16_t environmentId);
TWK_EXPORT OopType TwkCompileMethod_(OopType source, OopType cls, OopType category,
                                     OopType symbolList, OopType overrideSelector, int32_t flags,
                                     uint16_t first, uint16_t second);
TWK_EXPORT OopType TwkClassMethodForClass(OopType source, OopType cls, OopType category,
                                          OopType symbolList);
TWK_EXPORT OopType TwkInstMethodForClass(OopType source, OopType cls, OopType category,
                                         OopType symbolList);

/* Transactions. */
TWK_EXPORT void TwkAbort(void);
TWK_EXPORT void TwkBegin(void);
/* True when the commit succeeded; false on failure. */
TWK_EXPORT BoolType TwkCommit(void);

/* Suspended processes. */
TWK_EXPORT OopType TwkContinue(OopType process);
/* replacement OOP_ILLEGAL: the top of the stack stays; error NULL: none is
 * signalled in the process. */
TWK_EXPORT OopType TwkContinueWith(OopType process, OopType replacement, int32_t flags,
                                   const TwkErrorSType *error);
TWK_EXPORT void TwkClearStack(OopType process);
TWK_EXPORT void TwkDisassemble(OopType method);
TWK_EXPORT void TwkClassRemoveAllMethods(OopType cls);
TWK_EXPORT void TwkClassRemoveAllMethods_(OopType cls, uint16_t environmentId);
TWK_EXPORT void TwkProtectMethods(BoolType mode);
TWK_EXPORT BoolType TwkEnableSignaledErrors(BoolType mode);
TWK_EXPORT int32_t TwkGetClearAllTempsCount(void);

/* True when a signal (or an error) from the session process is waiting.
 * TwkPollForSignal_(0) asks the session process only when the connection
 * shows something; TwkPollForSignal always asks, except while a call is in
 * progress (then 0).  A failed request answers true. */
TWK_EXPORT BoolType TwkPollForSignal(void);
TWK_EXPORT BoolType TwkPollForSignal_(int32_t force);

TWK_EXTERN_C_END

#endif
