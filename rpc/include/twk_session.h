/* The current session of the classic interface.  Every call works on the
 * current session, named by a small integer, its session id. */
#ifndef TWK_SESSION_H
#define TWK_SESSION_H

#include "twk_export.h"

TWK_EXTERN_C_BEGIN

/* The current session id, 0 when none. */
TWK_EXPORT int TwkGetSessionId(void);
/* Makes a session current after checking its connection.  An invalid id
 * raises 4100 (session 0 becomes current); a session whose connection is
 * lost is released, its 4137 record kept for TwkErr, and the error jump is
 * taken. */
TWK_EXPORT void TwkSetSessionId(int sessionId);
/* The same without error jumps: 1 when the session is current and healthy,
 * else 0. */
TWK_EXPORT int TwkSetSessionId_(int sessionId);
/* The highest session id the table holds now. */
TWK_EXPORT int TwkGetMaxSessionId(void);
/* 1 when 0 < id <= TwkGetMaxSessionId() and the id holds a session. */
TWK_EXPORT int TwkSessionInUse(int sessionId);
/* 1 while the current session has a request outstanding. */
TWK_EXPORT int TwkCallInProgress(void);

TWK_EXTERN_C_END

#endif
