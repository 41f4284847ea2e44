/* Non-blocking calls: start a request in the current session, go on with
 * other work, and poll until its reply has arrived.
 *
 * One call, blocking or not, is in progress per session: another call while
 * one is in progress fails with 2203 (its record names the outstanding
 * request).  The calls refuse a session that is not remote with 2414.
 * The traversal calls need a buffer of at least 2,048 bytes and a multiple
 * of 8 (2217, nothing sent).  Errors reach the application through its
 * error jump, or stay in the session's record (TwkErr).
 *
 * Polls answer TWK_NB_NOT_READY (nothing new arrived), TWK_NB_PROGRESSED
 * (part of the reply arrived) or TWK_NB_RESULT_READY (the reply is complete,
 * or no call is in progress).  A poll that does not wait never blocks: a
 * part of the reply is read only once all of it has arrived. */
#ifndef TWK_NB_H
#define TWK_NB_H

#include <stdint.h>

#include "twk_error.h"
#include "twk_export.h"
#include "twk_oop_type.h"
#include "twk_trav_buf.h"

#define TWK_NB_NOT_READY 0
#define TWK_NB_PROGRESSED 1
#define TWK_NB_RESULT_READY 2

TWK_EXTERN_C_BEGIN

/* Polls.  TwkNbEnd: without waiting; when complete, *result points at the
 * call's result (valid until the next call of the session).  TwkNbEndPoll:
 * waits up to timeoutMs for each part; when complete, stores the result in
 * *result (4 bytes for void, boolean and traversal results, else 8).
 * TwkNbEnd_: as TwkNbEndPoll without waiting, answering 3 in place of 2
 * when the session's error record holds an error. */
TWK_EXPORT int TwkNbEnd(void **result);
TWK_EXPORT int TwkNbEndPoll(void *result, int timeoutMs);
TWK_EXPORT int TwkNbEnd_(void *result);

/* The current session's socket, to wait on (-1 without a valid session).
 * Only the polls read from it. */
TWK_EXPORT int TwkNbGetNotifyHandle(void);
/* The current session's socket for signals (-1 without one); the first use
 * for a session asks its process to send out-of-band events. */
TWK_EXPORT int TwkGetSignalHandle(void);
/* 1 when handle became readable within timeoutMs, else 0 (also for -1). */
TWK_EXPORT int TwkWaitOnHandle(int handle, int timeoutMs);

/* A login that returns once the session process is started: 1 on success
 * (the session is current and polled like a call), 0 on failure. */
TWK_EXPORT int TwkNbLoginEx(const char *userName, const char *password, unsigned int loginFlags,
                            int haltOnError);

TWK_EXPORT void TwkNbAbort(void);
TWK_EXPORT void TwkNbBegin(void);
TWK_EXPORT void TwkNbCommit(void);
TWK_EXPORT void TwkNbContinue(OopType process);
TWK_EXPORT void TwkNbContinueWith(OopType process, OopType replaceTopOfStack, int flags,
                                  const TwkErrorSType *continueWithError);

TWK_EXPORT void TwkNbExecute(OopType sourceObject, OopType symbolList);
TWK_EXPORT void TwkNbExecute_(OopType sourceObject, OopType symbolList, uint16_t environmentId);
TWK_EXPORT void TwkNbExecuteDbg(OopType sourceObject, OopType symbolList, int flags);
TWK_EXPORT void TwkNbExecuteDbg_(OopType sourceObject, OopType symbolList, int flags,
                                 uint16_t environmentId);
TWK_EXPORT void TwkNbExecuteFromContextDbg_(OopType sourceObject, OopType contextObject,
                                            OopType symbolList, int flags,
                                            uint16_t environmentId);
TWK_EXPORT void TwkNbExecuteStr(const char *source, OopType symbolList);
TWK_EXPORT void TwkNbExecuteStr_(const char *source, OopType symbolList, uint16_t environmentId);
TWK_EXPORT void TwkNbExecuteStrDbg(const char *source, OopType symbolList, int flags);
TWK_EXPORT void TwkNbExecuteStrDbg_(const char *source, OopType symbolList, int flags,
                                    uint16_t environmentId);
TWK_EXPORT void TwkNbExecuteStrFromContext(const char *source, OopType contextObject,
                                           OopType symbolList);
TWK_EXPORT void TwkNbExecuteStrFromContext_(const char *source, OopType contextObject,
                                            OopType symbolList, uint16_t environmentId);
TWK_EXPORT void TwkNbExecuteStrFromContextDbg(const void *source, int64_t sourceSize,
                                              OopType sourceClass, OopType contextObject,
                                              OopType symbolList, int flags);
TWK_EXPORT void TwkNbExecuteStrFromContextDbg_(const void *source, int64_t sourceSize,
                                               OopType sourceClass, OopType contextObject,
                                               OopType symbolList, int flags,
                                               uint16_t environmentId);
/* The result is the count of bytes stored in result (at most maxResultSize). */
TWK_EXPORT void TwkNbExecuteStrFetchBytes(const char *source, int64_t sourceSize,
                                          OopType sourceClass, OopType contextObject,
                                          OopType symbolList, void *result, int64_t maxResultSize);
TWK_EXPORT void TwkNbExecuteStrTrav(const char *source, OopType contextObject, OopType symbolList,
                                    TwkClampedTravArgsSType *args);
TWK_EXPORT void TwkNbExecuteStrTrav_(const char *source, OopType contextObject,
                                     OopType symbolList, TwkClampedTravArgsSType *args,
                                     uint16_t environmentId);

TWK_EXPORT void TwkNbMoreTraversal(TwkTravBufType *travBuff);
TWK_EXPORT void TwkNbClampedTrav(const OopType *objects, int numObjects,
                                 TwkClampedTravArgsSType *args);
TWK_EXPORT void TwkNbClampedTraverseObjs(OopType clampSpec, const OopType *objects,
                                         int numObjects, TwkTravBufType *travBuff, int level);
TWK_EXPORT void TwkNbTraverseObjs(const OopType *objects, int numObjects,
                                  TwkTravBufType *travBuff, int level);

TWK_EXPORT void TwkNbPerform(OopType receiver, const char *selector, const OopType *args,
                             int numArgs);
TWK_EXPORT void TwkNbPerform_(OopType receiver, const char *selector, const OopType *args,
                              int numArgs, uint16_t environmentId);
TWK_EXPORT void TwkNbPerformNoDebug(OopType receiver, const char *selector, const OopType *args,
                                    int numArgs, int flags);
TWK_EXPORT void TwkNbPerformNoDebug_(OopType receiver, const char *selector, const OopType *args,
                                     int numArgs, int flags, uint16_t environmentId);
TWK_EXPORT void TwkNbPerformFetchBytes(OopType receiver, const char *selector,
                                       const OopType *args, int numArgs, void *result,
                                       int64_t maxResultSize);
TWK_EXPORT void TwkNbPerformTrav(OopType receiver, const char *selector, const OopType *args,
                                 int numArgs, TwkClampedTravArgsSType *travArgs);
TWK_EXPORT void TwkNbPerformTrav_(OopType receiver, const char *selector, const OopType *args,
                                  int numArgs, TwkClampedTravArgsSType *travArgs,
                                  uint16_t environmentId);
TWK_EXPORT void TwkNbPerformTraverse(OopType receiver, const char *selector, const OopType *args,
                                     int numArgs, TwkTravBufType *travBuff, int level);
TWK_EXPORT void TwkNbPerformTraverse_(OopType receiver, const char *selector,
                                      const OopType *args, int numArgs, TwkTravBufType *travBuff,
                                      int level, uint16_t environmentId);

TWK_EXPORT void TwkNbStep(OopType process, int level);
TWK_EXPORT void TwkNbStep_(OopType process, int level, int flag);

TWK_EXPORT void TwkNbStoreTrav(TwkTravBufType *travBuff, int flag);
TWK_EXPORT void TwkNbStoreTravDo_(TwkStoreTravDoArgsSType *args);
TWK_EXPORT void TwkNbStoreTravDoTrav_(TwkStoreTravDoArgsSType *args,
                                      TwkClampedTravArgsSType *travArgs);
TWK_EXPORT void TwkNbStoreTravDoTravRefs_(const OopType *oldObjects, int numOld,
                                          const OopType *newObjects, int numNew,
                                          TwkStoreTravDoArgsSType *args,
                                          TwkClampedTravArgsSType *travArgs);

TWK_EXTERN_C_END

#endif
