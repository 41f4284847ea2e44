/* Logging in to a session process with a password, a one-time password or a
 * token, logging out, and the network settings that the logins read. */
#ifndef TWK_LOGIN_H
#define TWK_LOGIN_H

#include <stddef.h>
#include <stdint.h>

#include "twk_export.h"

TWK_EXTERN_C_BEGIN

/* Login flags. */
#define TWK_LOGIN_PW_ENCRYPTED_NOT_USED 0x1 /* refused */
#define TWK_LOGIN_IS_SUBORDINATE 0x2
#define TWK_LOGIN_FULL_COMPRESSION_ENABLED 0x4
#define TWK_LOGIN_ERRS_USE_REF_SET 0x8
#define TWK_LOGIN_QUIET 0x10
#define TWK_CLIENT_DOES_SESSION_INIT 0x20
#define TWK_TS_CLIENT 0x40 /* thread-safe library only */
#define TWK_PASSWORDLESS_LOGIN 0x80
#define TWK_LOGIN_SOLO 0x100
#define TWK_WINDOWS_CLIENT 0x200
#define TWK_ONETIME_PASSWORD 0x400
#define TWK_JWT_PASSWORD 0x800
#define TWK_LOGIN_PW_FILE 0x1000
#define TWK_LOGIN_PW_ENVVAR 0x2000

/* TwkLoginEx_(user, password, 0, -1, NULL). */
TWK_EXPORT int TwkLogin(const char *user, const char *password);
/* TwkLoginEx_(user, password, flags, haltOnError, NULL). */
TWK_EXPORT int TwkLoginEx(const char *user, const char *password, unsigned int flags,
                          int haltOnError);
/* Logs in and makes the new session current.  A null or empty password asks
 * for single sign-on; with TWK_LOGIN_PW_FILE or TWK_LOGIN_PW_ENVVAR the
 * password argument names the file or the variable that holds it.  Answers 1
 * on success without a warning; 0 on failure (the error is in the current
 * record, session 0) or on success with a warning (the new session is
 * current and its record holds the warning).  sessionIsReadOnly, when
 * given, receives 1 for a read-only session. */
TWK_EXPORT int TwkLoginEx_(const char *user, const char *password, unsigned int flags,
                           int haltOnError, int *sessionIsReadOnly);

/* Logs out the current session (TwkLogout_(1)). */
TWK_EXPORT void TwkLogout(void);
/* With wait 0 the reply is not read and a call in progress is forgotten. */
TWK_EXPORT void TwkLogout_(int wait);

/* Called with (session id, 1) after each login and (session id, 0) before
 * each logout; NULL switches it off. */
typedef void (*TwkLoginCallback)(int sessionId, int event, void *clientData);
TWK_EXPORT void TwkSetLoginCallback(TwkLoginCallback callback, void *clientData);

/* Network settings for later logins.  hostPassword is never stored.  Each
 * answers 1, or 0 when a stored text is not a valid network resource
 * string (the reason in errorText, NUL-terminated within size). */
TWK_EXPORT int TwkSetNet(const char *repositoryNrs, const char *hostUser,
                         const char *hostPassword, const char *serviceNrs);
TWK_EXPORT int TwkSetNetEx(const char *repositoryNrs, const char *hostUser,
                           const char *hostPassword, const char *serviceNrs);
TWK_EXPORT int TwkSetNetEx_(const char *repositoryNrs, const char *hostUser,
                            const char *hostPassword, const char *serviceNrs, int unused,
                            char *errorText, size_t size);
TWK_EXPORT int TwkSetNetEx__(const char *repositoryNrs, const char *hostUser,
                             const char *hostPassword, const char *serviceNrs, int unused,
                             char *errorText, size_t size, const char *nexilName);
/* The network resource strings the next login would use, in compact form;
 * a failing part receives its message instead and the answer is 0. */
TWK_EXPORT int TwkGetNet(char *repositoryOut, int64_t repositorySize, char *serviceOut,
                         int64_t serviceSize);
/* 1 when TARNWELL_NRS_ALL names this launcher (or names none). */
TWK_EXPORT int TwkCheckNexilName(const char *nexilName);
/* The launcher named by TARNWELL_NRS_ALL. */
TWK_EXPORT int TwkGetNexilFromNrsAll(char *out, size_t size);

TWK_EXTERN_C_END

#endif
