/* The thread-safe interface: every call names its session by the pointer that
 * the login handed out and reports a failure in the error record that the
 * caller passes (never by a jump).  Any thread may use any session; a session
 * serves one call at a time, and a second call on a busy session fails at
 * once with 2203 instead of waiting. */
#ifndef TWK_TS_H
#define TWK_TS_H

#include "twk_error.h"
#include "twk_export.h"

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

TWK_EXTERN_C_END

#endif
