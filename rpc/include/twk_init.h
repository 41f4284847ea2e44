/* Start-up and shut-down of the classic client library.  TwkInit must run
 * before any login; it is idempotent.  Neither shut-down call unloads the
 * TLS library. */
#ifndef TWK_INIT_H
#define TWK_INIT_H

#include <stddef.h>

#include "twk_export.h"

TWK_EXTERN_C_BEGIN

/* 1 when the library is ready (now or already), 0 when the TLS library could
 * not be loaded. */
TWK_EXPORT int TwkInit(void);
/* 0 on success or when already initialised, -3 when the TLS library or the
 * sockets cannot be started.  The arguments are not used and nothing is
 * written into the buffers. */
TWK_EXPORT int TwkInit_(int unused1, int unused2, char *unusedBuf1, char *unusedBuf2,
                        size_t unusedSize);
/* TwkShutdown_(1). */
TWK_EXPORT void TwkShutdown(void);
/* Closes the call trace, runs the interpreter's shut-down hook, logs out
 * every session when logoutFlag is non-zero, and marks the library
 * uninitialised.  Inside a user action it raises 2264 through the error jump
 * (and goes on when none is enabled). */
TWK_EXPORT void TwkShutdown_(int logoutFlag);
/* Runs and clears the registered exit handlers; nothing else. */
TWK_EXPORT void TwkUnload(void);
/* Accepted and ignored. */
TWK_EXPORT void TwkInitAppName(const char *name);
TWK_EXPORT void TwkInitAppName_(const char *name, int flags);
TWK_EXPORT void TwkVerbose(int level);

TWK_EXTERN_C_END

#endif
