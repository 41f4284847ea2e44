/* The API call trace, the library's identification and process-wide
 * settings, and a few switches of the current session. */
#ifndef TWK_SETTINGS_H
#define TWK_SETTINGS_H

#include <stdint.h>

#include "twk_error.h"
#include "twk_export.h"

TWK_EXTERN_C_BEGIN

/* A receiver of one text line (the call trace, the login line). */
typedef void (*TwkTextFn)(const char *text);

/* Call trace.  A trace file wins over a callback. */
TWK_EXPORT TwkTextFn TwkDbgEstablish(TwkTextFn callback);
/* A path: trace into that file (appending).  NULL: close the open trace
 * file, or, with none open, trace to standard output. */
TWK_EXPORT int TwkDbgEstablishToFile(const char *path);
/* The same; a failed open fills error (when given) with 2052. */
TWK_EXPORT int TwkDbgEstablishToFile_(const char *path, TwkErrorSType *error);
/* Writes text as one trace line; 0 when tracing is off. */
TWK_EXPORT int TwkDbgLogString(const char *text);

/* Identification. */
TWK_EXPORT const char *TwkVersion(void);
TWK_EXPORT int TwkCompatiblityLevel(void);
TWK_EXPORT int TwkFeatureLevel(void);
TWK_EXPORT int TwkProduct(void);
TWK_EXPORT int TwkIsRemote(void);
TWK_EXPORT void *TwkGetCBuffer(void);

/* Settings.  The logger receives the login line; NULL switches it off (a
 * null logger is never called). */
TWK_EXPORT TwkTextFn TwkGetLogger(void);
TWK_EXPORT void TwkSetLogger(TwkTextFn logger);
TWK_EXPORT int TwkGetLoggerFlush(void);
TWK_EXPORT void TwkSetLoggerFlush(int flush);
TWK_EXPORT int TwkGetAppIdent(void);
TWK_EXPORT void TwkSetAppIdent(int ident);
TWK_EXPORT int TwkDllDbInConversion(void);
TWK_EXPORT void TwkDllSetDbInConversion(int value);
TWK_EXPORT void *TwkDynLib(void);
TWK_EXPORT void TwkSetDynLib(void *lib);
/* The cache name sent with later logins (a copy is kept). */
TWK_EXPORT int TwkSetCacheName_(const char *name);
/* Later logins ask for full compression. */
TWK_EXPORT void TwkEnableFullCompression(void);
TWK_EXPORT void TwkEnableFreeOopEncoding(void);

/* The current session. */
TWK_EXPORT int TwkSessionIsRemote(void);
TWK_EXPORT int TwkServerIsBigEndian(void);
TWK_EXPORT int TwkSetTraversalBufSwizzling(int on);
TWK_EXPORT int TwkVellTrace(int level);
TWK_EXPORT int TwkSetHaltOnError(int value);

/* Shared counters are not supported by this server: 2414. */
TWK_EXPORT int64_t TwkDecSharedCounter(int counter, int64_t *value, int64_t by);
TWK_EXPORT int64_t TwkIncSharedCounter(int counter, int64_t *value, int64_t by);
TWK_EXPORT int64_t TwkReadSharedCounter(int counter, int64_t *value);
TWK_EXPORT int64_t TwkReadSharedCounterNoLock(int counter, int64_t *value);
TWK_EXPORT int64_t TwkSetSharedCounter(int counter, int64_t value);
TWK_EXPORT int TwkObjIsCommitted(OopType object);
TWK_EXPORT int TwkFetchNumSharedCounters(void);
TWK_EXPORT int TwkFetchSharedCounterValuesNoLock(int64_t *first, int count, int64_t *values);

TWK_EXTERN_C_END

#endif
