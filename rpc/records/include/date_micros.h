// Date arithmetic without a session: the small date-and-time special, the
// split of microseconds since 2001 into a date, and the seconds of time_t.
// All in 64 bits.
#ifndef TW_DATE_MICROS_H
#define TW_DATE_MICROS_H

#include <cstdint>

#include "twk_date_time.h"

constexpr int64_t TWK_MICROS_PER_DAY = 86400000000LL;
// From 1970-01-01 to 2001-01-01.
constexpr int64_t TWK_MICROS_1970_TO_2001 = 978307200000000LL;
// The small date-and-time holds microseconds below this.
constexpr int64_t TWK_SMALL_DATE_TIME_LIMIT = int64_t{1} << 51;

bool TwkSupIsLeapYear(int64_t year);

// The special, or OOP_ILLEGAL when it cannot hold the values.
OopType TwkSupNewSmallDateAndTime(int64_t microsSince2001, int32_t offsetSeconds);
// A small date-and-time's microseconds since 2001 and its offset in seconds.
int64_t TwkSupSmallDateAndTimeMicros(OopType oop);
int32_t TwkSupSmallDateAndTimeOffset(OopType oop);

// microsSince2001 >= 0 split into year, day of year and microseconds of the
// day; the offset is stored as given.
void TwkSupMicrosToDateAndTime(int64_t microsSince2001, int32_t offsetSeconds, TwkDateAndTime *out);

// Microseconds from 2001-01-01 00:00 to the start of the day, or -1 when
// the day is not in the year, the offset is outside -57,600 to 54,000
// seconds, or the day is not after 2001-01-01 and within the special's
// range.
int64_t TwkSupDateToMicros(int32_t year, int32_t dayOfYear, int32_t offsetSeconds);

// time_t seconds to year, day of the year and milliseconds; false for a
// negative time or a year beyond int32.
bool TwkSupCTimeToDate(int64_t seconds, TwkDateTimeSType *out);
// The record to time_t seconds; false when the milliseconds are outside one
// day or the result outside time_t.
bool TwkSupDateToCTime(const TwkDateTimeSType *value, int64_t *seconds);

#endif
