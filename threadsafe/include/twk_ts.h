/* The thread-safe interface: every call names its session by the pointer that
 * the login handed out and reports a failure in the error record that the
 * caller passes (never by a jump).  Any thread may use any session; a session
 * serves one call at a time, and a second call on a busy session fails at
 * once with 2203 instead of waiting. */
#ifndef TWK_TS_H
#define TWK_TS_H

#include <stdint.h>

/* The records this library shares with the classic one (with their member
 * functions in C++).  Those headers also declare classic calls: only the
 * functions declared below are in this library. */
#include "twk_date_time.h"
#include "twk_error.h"
#include "twk_host_shared.h"
#include "twk_utf8_text.h"
#include "twk_export.h"
#include "twk_obj_rep.h"
#include "twk_object.h"
#include "twk_oop_type.h"
#include "twk_records.h"
#include "twk_trav_buf.h"

/* A session of the thread-safe library.  Opaque: only its address is seen. */
typedef struct TwkSession TwkSession;

TWK_EXTERN_C_BEGIN

/* Whether another thread is inside the session: 1 a call is in progress,
 * 2 a non-blocking call is pending, 0 neither, -1 an invalid session pointer
 * (4100 posted into err).  May run while another thread is in a call; it
 * never makes that call, or a logout, fail. */
TWK_EXPORT int TwkTsCallInProgress(TwkSession *session, TwkErrorSType *err);
/* 1 for an idle session (every session of this library is remote); -1 for an
 * invalid pointer or a session that is in a call or has a non-blocking call
 * pending.  Posts no error. */
TWK_EXPORT int TwkTsSessionIsRemote(TwkSession *session);
/* The descriptor of the session's connection for the application's own
 * readiness tests, -1 when it is closed or the pointer is invalid (4100).
 * The descriptor stays the library's: never read, write or close it. */
TWK_EXPORT int TwkTsSocket(TwkSession *session, TwkErrorSType *err);
/* The keep-alive messages received from the session process since login, or
 * -1: an invalid pointer (4100) or a busy session (2203). */
TWK_EXPORT int TwkTsKeepAliveCount(TwkSession *session, TwkErrorSType *err);

/* ---- Login and logout. ---- */

/* Logs in with a password: a new session, or NULL with the error in err.
 * holtName and service may be NULL ("tw64holt", "vellnetobject"); the fourth
 * text is not used.  By the flags (twk_login.h) the password is the text
 * itself, the name of a file or of an environment variable holding it, a
 * one-time password (64 characters) or a token; an empty one asks for
 * single sign-on.  *readOnly (when given) is set to 0 first and to 1 when
 * the session is read-only.  A login that succeeds with a warning answers
 * the session and leaves the warning in err.  The texts are read only
 * during the call. */
TWK_EXPORT TwkSession *TwkTsLogin(const char *holtName, const char *hostUser,
                                  const char *hostPassword, const char *unused, const char *service,
                                  const char *user, const char *password, uint32_t flags,
                                  uint32_t haltOnErrNum, int *readOnly, TwkErrorSType *err);
/* TwkTsLogin with the launcher name put into both network resource strings
 * (NULL: the default). */
TWK_EXPORT TwkSession *TwkTsLogin_(const char *holtName, const char *hostUser,
                                   const char *hostPassword, const char *unused,
                                   const char *service, const char *user, const char *password,
                                   const char *nexilName, uint32_t flags, uint32_t haltOnErrNum,
                                   int *readOnly, TwkErrorSType *err);
/* Logs in with the client's certificate and key through a certificate
 * launcher whose connection goes on as the session's (its answered port
 * empty or beginning with "0"): a new session, or NULL with the error in err
 * (4051 for missing or invalid arguments).  *readOnly as for TwkTsLogin.  A
 * warning of the session process is left in err. */
TWK_EXPORT TwkSession *TwkTsX509Login(TwkX509LoginArg *arg, int *readOnly, TwkErrorSType *err);
/* Ends the session: 1, or 0 when the request failed (the session is ended
 * all the same) or another thread is in a call on it (nothing changes, no
 * error is posted).  TwkTsNbLogout does not wait for the reply.  A pending
 * non-blocking call is broken first.  The pointer is dead afterwards. */
TWK_EXPORT BoolType TwkTsLogout(TwkSession *session, TwkErrorSType *err);
TWK_EXPORT BoolType TwkTsNbLogout(TwkSession *session, TwkErrorSType *err);

/* ---- Events, cancellation and breaks.  Each may run while another thread
 * is in a call on the session. ---- */

/* Waits until the session process sends an event: 1 with the event in
 * *event (1 abort, 2 commit, 3 transaction finished, 4 a signal from another
 * session, 5 lost object table, 6 disconnected), 0 with event 0 for a
 * keep-alive or a cancellation, -1 on error (4100; 2203 when another thread
 * already waits; 2715 when the event sockets cannot be made).  No time
 * limit of its own; pauseMs (> 0) is slept after each look at the session's
 * input. */
TWK_EXPORT int TwkTsWaitForEvent(TwkSession *session, int32_t pauseMs, int32_t *event,
                                 TwkErrorSType *err);
/* Wakes the thread waiting for events: 1 when it left within 1 second, else
 * 0 (2203 "session has no wait in progress", or it did not leave; 2715). */
TWK_EXPORT BoolType TwkTsCancelWaitForEvent(TwkSession *session, TwkErrorSType *err);
/* Interrupts the call running on the session (hard != 0: a hard break,
 * else a soft one): 1, also when nothing was sent (no call is being composed
 * and the login has completed is when a break goes out); 0 for an invalid
 * pointer (4100) or a failed write (4137). */
TWK_EXPORT BoolType TwkTsBreak(TwkSession *session, int hard, TwkErrorSType *err);

/* ---- Non-blocking calls.  At most one is pending per session; while it is,
 * every other request answers 2203. ---- */

/* Start TwkTsExecute / TwkTsPerform without waiting for the result: 1 when
 * the request was sent, else 0. */
TWK_EXPORT BoolType TwkTsNbExecute(TwkSession *session, const char *source, OopType sourceOop,
                                   OopType context, OopType symbolList, int32_t flags,
                                   uint16_t environment, TwkErrorSType *err);
TWK_EXPORT BoolType TwkTsNbPerform(TwkSession *session, OopType receiver, OopType selector,
                                   const char *selectorText, const OopType *args, int32_t numArgs,
                                   int32_t flags, uint16_t environment, TwkErrorSType *err);
/* Whether the result has arrived: 1 ready, 0 not within timeoutMs (0 looks
 * once, negative waits without limit), -1 on error (2203 "No Nb call in
 * progress"; a failed connection, which is then closed). */
TWK_EXPORT int TwkTsNbPoll(TwkSession *session, int32_t timeoutMs, TwkErrorSType *err);
/* Reads the pending result (waiting for it): the result, or 1 (2203 "no Nb
 * call in progress", or the call's error).  The call is no longer pending
 * afterwards, whatever the outcome. */
TWK_EXPORT OopType TwkTsNbResult(TwkSession *session, TwkErrorSType *err);

/* ---- Requests.  Each takes the session first and the caller's error record
 * last (a few take one argument after it); a failure answers the value noted
 * and leaves the error in err: 4100 for a pointer that names no session,
 * 2203 for a busy one, an argument error, or the session process's or the
 * transport's error.  Indexes are 1-based.  Argument checks run after the
 * session checks unless noted "first". ---- */

/* Executes source text (sourceSize < 0: its strlen), or the String object
 * sourceOop when source is NULL (sourceOop is otherwise the text's class):
 * the result, or 1 (OOP_ILLEGAL). */
TWK_EXPORT OopType TwkTsExecute_(TwkSession *session, const char *source, int64_t sourceSize,
                                 OopType sourceOop, OopType context, OopType symbolList,
                                 int32_t flags, uint16_t environment, TwkErrorSType *err);
/* TwkTsExecute_ of a NUL-terminated text (or of the String sourceOop when
 * source is NULL). */
TWK_EXPORT OopType TwkTsExecute(TwkSession *session, const char *source, OopType sourceOop,
                                OopType context, OopType symbolList, int32_t flags,
                                uint16_t environment, TwkErrorSType *err);
/* Sends the selector, given as a Symbol or as a text (the other one 1 and
 * NULL; both given: 2291), with the arguments: the result, or 1. */
TWK_EXPORT OopType TwkTsPerform(TwkSession *session, OopType receiver, OopType selector,
                                const char *selectorText, const OopType *args, int32_t numArgs,
                                int32_t flags, uint16_t environment, TwkErrorSType *err);
/* Executes source text (length < 0: its strlen) and fetches at most maxBytes
 * of the result's bytes: the count, or -1. */
TWK_EXPORT int64_t TwkTsExecuteFetchBytes(TwkSession *session, const char *source,
                                          int64_t sourceSize, OopType sourceClass, OopType context,
                                          OopType symbolList, uint8_t *result, int64_t maxBytes,
                                          TwkErrorSType *err);
/* Sends selector with args and fetches at most maxBytes of the result's
 * bytes (or at most maxOops of its references): the count, or -1. */
TWK_EXPORT int64_t TwkTsPerformFetchBytes(TwkSession *session, OopType receiver,
                                          const char *selector, const OopType *args,
                                          int32_t numArgs, uint8_t *result, int64_t maxBytes,
                                          TwkErrorSType *err);
TWK_EXPORT int TwkTsPerformFetchOops(TwkSession *session, OopType receiver, const char *selector,
                                     const OopType *args, int32_t numArgs, OopType *result,
                                     int32_t maxOops, TwkErrorSType *err);
/* The transaction messages: 1, or 0 after any failure (a commit the session
 * process refused included). */
TWK_EXPORT BoolType TwkTsAbort(TwkSession *session, TwkErrorSType *err);
TWK_EXPORT BoolType TwkTsBegin(TwkSession *session, TwkErrorSType *err);
TWK_EXPORT BoolType TwkTsCommit(TwkSession *session, TwkErrorSType *err);
/* Resumes a stopped process (continueWithError null: none): its result, or 1. */
TWK_EXPORT OopType TwkTsContinueWith(TwkSession *session, OopType process, OopType replaceTos,
                                     const TwkErrorSType *continueWithError, int32_t flags,
                                     TwkErrorSType *err);
TWK_EXPORT BoolType TwkTsClearStack(TwkSession *session, OopType process, TwkErrorSType *err);
/* Compiles a method: the method, or 1. */
TWK_EXPORT OopType TwkTsCompileMethod_(TwkSession *session, OopType source, OopType cls,
                                       OopType category, OopType symbolList,
                                       OopType overrideSelector, int32_t compileFlags,
                                       uint16_t environmentId, uint16_t secondEnvironmentId,
                                       TwkErrorSType *err);
TWK_EXPORT OopType TwkTsCompileMethod(TwkSession *session, OopType source, OopType cls,
                                      OopType category, OopType symbolList,
                                      OopType overrideSelector, int32_t compileFlags,
                                      uint16_t environmentId, TwkErrorSType *err);
TWK_EXPORT BoolType TwkTsClassRemoveAllMethods(TwkSession *session, OopType cls,
                                               uint16_t environmentId, TwkErrorSType *err);
TWK_EXPORT BoolType TwkTsProtectMethods(TwkSession *session, int32_t mode, TwkErrorSType *err);
/* Sets the local transport trace level, then the session process's: the
 * level it answers, or -1. */
TWK_EXPORT int TwkTsVellTrace(TwkSession *session, int32_t level, TwkErrorSType *err);

/* Creation: the new object, or 1. */
TWK_EXPORT OopType TwkTsNewObj(TwkSession *session, OopType cls, TwkErrorSType *err);
TWK_EXPORT OopType TwkTsNewByteArray(TwkSession *session, const uint8_t *bytes, int64_t count,
                                     TwkErrorSType *err);
TWK_EXPORT OopType TwkTsNewString(TwkSession *session, const char *text, TwkErrorSType *err);
TWK_EXPORT OopType TwkTsNewString_(TwkSession *session, const char *text, int64_t count,
                                   TwkErrorSType *err);
TWK_EXPORT OopType TwkTsNewSymbol(TwkSession *session, const char *text, TwkErrorSType *err);
TWK_EXPORT OopType TwkTsNewUtf8String_(TwkSession *session, const char *text, int64_t count,
                                       int32_t convertToUnicode, TwkErrorSType *err);
TWK_EXPORT OopType TwkTsNewUtf8String(TwkSession *session, const char *text,
                                      int32_t convertToUnicode, TwkErrorSType *err);
TWK_EXPORT OopType TwkTsNewUnicodeString_(TwkSession *session, const uint16_t *units, int64_t count,
                                          TwkErrorSType *err);
TWK_EXPORT OopType TwkTsNewUnicodeString(TwkSession *session, const uint16_t *units,
                                         TwkErrorSType *err);
/* From count UTF-16 units (as they lie in memory); kind is passed on. */
TWK_EXPORT OopType TwkTsNewStringFromUtf16(TwkSession *session, const uint16_t *units,
                                           int64_t count, int32_t kind, TwkErrorSType *err);

/* Fetching.  Counts answered are of the elements stored; -1 on failure. */
/* maxBytes < 0: 2219. */
TWK_EXPORT int64_t TwkTsFetchBytes(TwkSession *session, OopType obj, int64_t startIndex,
                                   uint8_t *buffer, int64_t maxBytes, TwkErrorSType *err);
/* At most bufSize - 1 bytes and a NUL; buffer[0] is set to 0 first; a bufSize
 * of 1 or less: 2219 first. */
TWK_EXPORT int64_t TwkTsFetchChars(TwkSession *session, OopType obj, int64_t startIndex,
                                   char *buffer, int64_t bufSize, TwkErrorSType *err);
/* count < 0: 2219. */
TWK_EXPORT int TwkTsFetchOops(TwkSession *session, OopType obj, int64_t startIndex, OopType *buffer,
                              int32_t count, TwkErrorSType *err);
TWK_EXPORT int TwkTsFetchNamedOops(TwkSession *session, OopType obj, int64_t startIndex,
                                   OopType *buffer, int32_t count, TwkErrorSType *err);
TWK_EXPORT int TwkTsFetchVaryingOops(TwkSession *session, OopType obj, int64_t startIndex,
                                     OopType *buffer, int32_t count, TwkErrorSType *err);
/* Object information and at most bufSize bytes of the value (buffer may be
 * null): the count stored, 0, -2 for an object that does not exist or an
 * invalid special, -1 on failure.  info null: 2291 first.  A special is
 * answered without a request. */
TWK_EXPORT int64_t TwkTsFetchObjInfo(TwkSession *session, OopType obj, int32_t addToExportSet,
                                     TwkObjInfoSType *info, uint8_t *buffer, int64_t bufSize,
                                     TwkErrorSType *err);
TWK_EXPORT int64_t TwkTsFetchVylInfo(TwkSession *session, OopType obj, int32_t unused,
                                     TwkVylInfoSType *info, uint8_t *buffer, int64_t bufSize,
                                     TwkErrorSType *err);
TWK_EXPORT OopType TwkTsFetchClass(TwkSession *session, OopType obj, TwkErrorSType *err);
TWK_EXPORT int64_t TwkTsFetchSize(TwkSession *session, OopType obj, TwkErrorSType *err);
TWK_EXPORT int64_t TwkTsFetchVaryingSize(TwkSession *session, OopType obj, TwkErrorSType *err);
/* Posts nothing. */
TWK_EXPORT BoolType TwkTsObjExists(TwkSession *session, OopType obj);
/* A string's characters as UTF-16 (at most destSize units) or UTF-8 (at most
 * destSize - 1 bytes and a NUL); *requiredSize receives the units needed, or
 * the bytes needed with the NUL.  requiredSize null: 2291 first. */
TWK_EXPORT int64_t TwkTsFetchUnicode(TwkSession *session, OopType str, uint16_t *dest,
                                     int64_t destSize, int64_t *requiredSize, TwkErrorSType *err);
TWK_EXPORT int64_t TwkTsFetchUtf8(TwkSession *session, OopType str, uint8_t *dest, int64_t destSize,
                                  int64_t *requiredSize, TwkErrorSType *err);
/* Bytes of the UTF-8 form of a string from startIndex; *utf8String receives
 * that form's object when it differs from str. */
TWK_EXPORT int64_t TwkTsFetchUtf8Bytes(TwkSession *session, OopType str, int64_t startIndex,
                                       uint8_t *dest, int64_t maxBytes, OopType *utf8String,
                                       TwkErrorSType *err, int32_t flags);
/* 1, 0, or -1 on failure. */
TWK_EXPORT int TwkTsIsKindOf(TwkSession *session, OopType obj, OopType cls, TwkErrorSType *err);
TWK_EXPORT int TwkTsIsKindOfClass(TwkSession *session, OopType obj, OopType cls,
                                  TwkErrorSType *err);
TWK_EXPORT int TwkTsIsSubclassOf(TwkSession *session, OopType cls, OopType superCls,
                                 TwkErrorSType *err);
TWK_EXPORT int TwkTsIsSubclassOfClass(TwkSession *session, OopType cls, OopType superCls,
                                      TwkErrorSType *err);
/* The object a name resolves to, or 1. */
TWK_EXPORT OopType TwkTsResolveSymbol(TwkSession *session, const char *name, OopType symbolList,
                                      TwkErrorSType *err);
TWK_EXPORT OopType TwkTsResolveSymbolObj(TwkSession *session, OopType symbol, OopType symbolList,
                                         TwkErrorSType *err);
TWK_EXPORT int TwkTsGetFreeOops(TwkSession *session, OopType *buffer, int32_t count,
                                TwkErrorSType *err);
TWK_EXPORT BoolType TwkTsDirtyObjsInit(TwkSession *session, TwkErrorSType *err);
/* *count: in the capacity of buffer, out the references stored. */
TWK_EXPORT BoolType TwkTsDirtyExportedObjs(TwkSession *session, OopType *buffer, int32_t *count,
                                           TwkErrorSType *err);

/* Storing: 1, or 0 (-1 for the collection calls) on failure. */
TWK_EXPORT BoolType TwkTsStoreBytes(TwkSession *session, OopType obj, int64_t startIndex,
                                    const uint8_t *bytes, int64_t count, OopType ofClass,
                                    TwkErrorSType *err);
TWK_EXPORT BoolType TwkTsStoreOops(TwkSession *session, OopType obj, int64_t startIndex,
                                   const OopType *oops, int32_t count, TwkErrorSType *err,
                                   int32_t overlay);
TWK_EXPORT BoolType TwkTsStoreNamedOops(TwkSession *session, OopType obj, int64_t startIndex,
                                        const OopType *oops, int32_t count, TwkErrorSType *err,
                                        int32_t overlay);
TWK_EXPORT BoolType TwkTsStoreIdxOops(TwkSession *session, OopType obj, int64_t startIndex,
                                      const OopType *oops, int32_t count, TwkErrorSType *err);
TWK_EXPORT int TwkTsAddOopsToNsc(TwkSession *session, OopType collection, const OopType *oops,
                                 int32_t count, TwkErrorSType *err);
TWK_EXPORT int TwkTsRemoveOopsFromNsc(TwkSession *session, OopType collection, const OopType *oops,
                                      int32_t count, TwkErrorSType *err);
TWK_EXPORT BoolType TwkTsSaveObjs(TwkSession *session, const OopType *oops, int32_t count,
                                  TwkErrorSType *err);
TWK_EXPORT BoolType TwkTsReleaseObjs(TwkSession *session, const OopType *oops, int32_t count,
                                     TwkErrorSType *err);
TWK_EXPORT BoolType TwkTsReleaseAllObjs(TwkSession *session, TwkErrorSType *err);

/* Traversals: 1 when the buffer holds the last reports, 0 when more follow
 * (TwkTsMoreTraversal: the status word), -1 on failure.  A buffer whose
 * allocatedBytes is below 2048 or not a multiple of 8: 2217 first. */
TWK_EXPORT int TwkTsFetchTraversal(TwkSession *session, const OopType *roots, int32_t count,
                                   TwkClampedTravArgsSType *ctArgs, TwkErrorSType *err);
TWK_EXPORT int TwkTsMoreTraversal(TwkSession *session, TwkTravBufType *travBuff,
                                  TwkErrorSType *err);
TWK_EXPORT BoolType TwkTsStoreTrav(TwkSession *session, TwkTravBufType *travBuff, int32_t flags,
                                   TwkErrorSType *err);
TWK_EXPORT int TwkTsStoreTravDoTravRefs(TwkSession *session, const OopType *oops, int32_t count,
                                        const OopType *oops2, int32_t count2,
                                        TwkStoreTravDoArgsSType *stdArgs,
                                        TwkClampedTravArgsSType *ctArgs, TwkErrorSType *err);

/* ---- Conversions; no session needed unless noted. ---- */
TWK_EXPORT OopType TwkTsCharToOop(uint32_t codePoint);
TWK_EXPORT int TwkTsOopToChar(OopType oop);
TWK_EXPORT BoolType TwkTsOopIsSpecial(OopType oop);
TWK_EXPORT OopType TwkTsFetchSpecialClass(OopType oop);
TWK_EXPORT OopType TwkTsDoubleToSmallDouble(double value);
TWK_EXPORT OopType TwkTsI32ToOop(int32_t value);
/* With a session a value that needs an object gets a new one; without,
 * TwkTsDoubleToOop answers 0 and TwkTsI64ToOop 1 after posting 2120 / 2162. */
TWK_EXPORT OopType TwkTsDoubleToOop(TwkSession *session, double value, TwkErrorSType *err);
TWK_EXPORT OopType TwkTsI64ToOop(TwkSession *session, int64_t value, TwkErrorSType *err);
/* 1 with *result set, or 0. */
TWK_EXPORT BoolType TwkTsOopToDouble(TwkSession *session, OopType oop, double *result,
                                     TwkErrorSType *err);
TWK_EXPORT BoolType TwkTsOopToI64(TwkSession *session, OopType oop, int64_t *result,
                                  TwkErrorSType *err);
/* Writes "<version> build <build>" into buf (at most size bytes, NUL
 * included); answers 3. */
TWK_EXPORT int TwkTsVersion(char *buf, int64_t size);

/* ---- Shared with the classic library. ---- */
TWK_EXPORT OopType TwkI32ToOop(int32_t value);
TWK_EXPORT int TwkFloatKind(double value);
TWK_EXPORT int TwkFloatIsNaN(const double *value);
TWK_EXPORT double TwkFloatPlusInfinityVal(void);
TWK_EXPORT double TwkFloatMinusInfinityVal(void);
TWK_EXPORT double TwkFloatPlusQuietNanVal(void);
TWK_EXPORT double TwkFloatMinusQuietNanVal(void);
TWK_EXPORT double TwkFloatPlusSignalingNanVal(void);
TWK_EXPORT double TwkFloatMinusSignalingNanVal(void);
/* Frees a buffer that TwkTravBufType::malloc gave. */
TWK_EXPORT void TwkFree(void *p);
/* Nothing to do in this library: a session ends with its logout. */
TWK_EXPORT void TwkShutdown(void);
TWK_EXPORT void TwkUnload(void);

TWK_EXTERN_C_END

#endif
