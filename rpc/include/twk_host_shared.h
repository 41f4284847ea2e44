/* The host services that both client libraries export: allocation, time
 * stamps, the clock, sleeping and the fatal path.  The classic library's
 * other host services are in twk_host_services.h. */
#ifndef TWK_HOST_SHARED_H
#define TWK_HOST_SHARED_H

#include <stddef.h>
#include <stdint.h>

#include "twk_export.h"

TWK_EXTERN_C_BEGIN

/* malloc as it stands: NULL when memory runs out. */
TWK_EXPORT void *TwkMalloc(size_t size);
/* seconds (since 1970) and milliseconds in the library's stamp format,
 * within size - 2 bytes, then a newline.  Answers the length written. */
TWK_EXPORT int TwkTimeStampMsStr(int64_t seconds, int milliseconds, char *buffer, size_t size);
/* Ends the process: the notice with text on standard error, then abort. */
TWK_EXPORT void TwkHostCallDebuggerMsg(const char *text);
/* Wall-clock seconds since 1970, also stored in *seconds; the milliseconds
 * in *milliseconds.  Either pointer may be NULL. */
TWK_EXPORT int64_t TwkHostFtime(int64_t *seconds, uint16_t *milliseconds);
/* Sleeps the whole time, also when signals arrive. */
TWK_EXPORT void TwkHostMilliSleep(int64_t milliseconds);

TWK_EXTERN_C_END

#endif
