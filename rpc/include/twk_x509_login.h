/* Logging in with X.509 certificates instead of a password, and attaching a
 * debugger to a running session process. */
#ifndef TWK_X509_LOGIN_H
#define TWK_X509_LOGIN_H

#include <stdint.h>

#include "twk_export.h"
#include "twk_records.h"

TWK_EXTERN_C_BEGIN

/* Logs in with the client's certificate and key (TwkX509LoginArg).  1 when
 * the new session is logged in and current (a warning stays in its error
 * record); 0 with the error for TwkErr, the new session released. */
TWK_EXPORT int TwkX509Login(TwkX509LoginArg *arg);

/* Connects a new session to the debug service of the session process with
 * this process id on the local host and makes it current.  1, or 0 (a line
 * on standard error, or the error for TwkErr when the connection failed). */
TWK_EXPORT int TwkDebugConnectToVell(int processId);
/* Request 191 on the current session: 1 when the session process accepted
 * (the session counts as logged in); 0 otherwise, the session released. */
TWK_EXPORT int TwkDebugStartDebugService(uint64_t value);

TWK_EXTERN_C_END

#endif
