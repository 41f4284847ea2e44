/* Dates and times between C records and the session process's date-and-time
 * objects.  A date-and-time that fits the small date-and-time special
 * (microseconds since 2001-01-01 below 2^51, an offset of whole hours from
 * -16 to 15) is made and read without a request. */
#ifndef TWK_DATE_TIME_H
#define TWK_DATE_TIME_H

#include <stdint.h>

#include "twk_export.h"
#include "twk_oop_type.h"

/* A date and time: microseconds of the day, offset from UTC in seconds, the
 * year and the 1-based day of the year (defaults 0, 0, 2001, 1).  A
 * dayOfYear of -1 marks a record whose microseconds count from 1970-01-01
 * 00:00 instead (TwkNewDateAndTime). */
typedef struct TwkDateAndTime {
  int64_t microseconds TWK_DEFAULT(0);
  int32_t offsetSeconds TWK_DEFAULT(0);
  int32_t year TWK_DEFAULT(2001);
  int32_t dayOfYear TWK_DEFAULT(1);
#ifdef __cplusplus
  /* The defaults again. */
  TWK_EXPORT void initialize();
#endif
} TwkDateAndTime;

/* Microseconds since 1970-01-01 00:00 and the offset from UTC. */
typedef struct TwkPosixDateAndTime {
  int64_t microseconds TWK_DEFAULT(0);
  int64_t offsetSeconds TWK_DEFAULT(0);
} TwkPosixDateAndTime;

/* The older date-and-time record: year, 1-based day of the year,
 * milliseconds of the day and a time-zone object (OOP_NIL for none). */
typedef struct TwkDateTimeSType {
  int32_t year TWK_DEFAULT(1901);
  int32_t dayOfYear TWK_DEFAULT(1);
  int32_t milliseconds TWK_DEFAULT(0);
  OopType timeZone TWK_DEFAULT(OOP_NIL);
} TwkDateTimeSType;

TWK_EXTERN_C_BEGIN

/* Fill *out from a date-and-time object and answer 1; 0 when it is a special
 * of another kind (no error) or the request failed.  *out is first set to
 * its defaults (for the POSIX form: 0 and 0). */
TWK_EXPORT int TwkFetchDateAndTime(OopType obj, TwkDateAndTime *out);
TWK_EXPORT int TwkFetchDateAndTimePosix(OopType obj, TwkPosixDateAndTime *out);
/* A date-and-time object, or OOP_ILLEGAL when the request failed. */
TWK_EXPORT OopType TwkNewDateAndTime(const TwkDateAndTime *value);
TWK_EXPORT OopType TwkNewDateAndTimePosix(int64_t microseconds, int32_t offsetSeconds);

/* The older record through the session process.  TwkFetchDateTime answers
 * 0 when *out was filled and 1 when the request failed; TwkFetchDateTime_
 * answers 1 when *out was filled and 0 when the request failed. */
TWK_EXPORT int TwkFetchDateTime(OopType obj, TwkDateTimeSType *out);
TWK_EXPORT int TwkFetchDateTime_(OopType obj, TwkDateTimeSType *out);
TWK_EXPORT OopType TwkNewDateTime(OopType dateTimeClass, const TwkDateTimeSType *value);

/* time_t seconds (UTC, no zone applied) to the older record: a negative
 * time, or one beyond the years the record holds, raises 2317, stores year,
 * day and milliseconds 0 and answers 0. */
TWK_EXPORT int TwkCTimeToDateTime(int64_t seconds, TwkDateTimeSType *out);
/* The record to time_t seconds (negative before 1970).  Milliseconds outside
 * one day (0 to 86,399,999) raise 2161 and answer -1. */
TWK_EXPORT int64_t TwkDateTimeToCTime(const TwkDateTimeSType *value);

TWK_EXTERN_C_END

#endif
