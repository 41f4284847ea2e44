// Date arithmetic of the date-and-time exports, in 64 bits throughout: no
// year or day count a record can hold overflows on the way.
#include "date_micros.h"

#include <cstdint>

#include "oop_special.h"

namespace {

constexpr uint64_t kSmallDateTimeTag = 0x3C;
constexpr int32_t kSecondsPerHour = 3600;
constexpr int64_t kDaysPer400Years = 146097;
constexpr int64_t kDaysPer100Years = 36524;
constexpr int64_t kDaysPer4Years = 1461;
constexpr int64_t kSecondsPerDay = 86400;
// Day number (1901-01-01 = 1) of 2001-01-01.
constexpr int64_t kDay2001 = 36526;
// Seconds from 1901-01-01 to 2001-01-01 minus one day.
constexpr int64_t kSeconds1901To2001 = 3155846400LL;
// The last second whose day still starts inside the special's range.
constexpr int64_t kLastStartSecond = 2251799813LL;

int64_t yearLength(int64_t year) {
  return TwkSupIsLeapYear(year) ? 366 : 365;
}

}  // namespace

bool TwkSupIsLeapYear(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

OopType TwkSupNewSmallDateAndTime(int64_t microsSince2001, int32_t offsetSeconds) {
  if (microsSince2001 < 0 || microsSince2001 >= TWK_SMALL_DATE_TIME_LIMIT) return OOP_ILLEGAL;
  if (offsetSeconds % kSecondsPerHour != 0) return OOP_ILLEGAL;
  const int32_t hours = offsetSeconds / kSecondsPerHour;
  if (hours < -16 || hours > 15) return OOP_ILLEGAL;
  return static_cast<uint64_t>(microsSince2001) << 13 | (static_cast<uint64_t>(hours) & 0x1F) << 8 |
         kSmallDateTimeTag;
}

int64_t TwkSupSmallDateAndTimeMicros(OopType oop) {
  return static_cast<int64_t>(oop >> 13);
}

int32_t TwkSupSmallDateAndTimeOffset(OopType oop) {
  int32_t hours = static_cast<int32_t>((oop >> 8) & 0x1F);
  if (hours >= 16) hours -= 32;
  return hours * kSecondsPerHour;
}

void TwkSupMicrosToDateAndTime(int64_t microsSince2001, int32_t offsetSeconds,
                               TwkDateAndTime *out) {
  const int64_t days = microsSince2001 / TWK_MICROS_PER_DAY;
  out->microseconds = microsSince2001 % TWK_MICROS_PER_DAY;
  // The 400-year cycle starts with 2001: its leap century year (2400) is the
  // last year of the fourth century, its leap years the last of each four.
  const int64_t c = days % kDaysPer400Years;
  int64_t centuries = c / kDaysPer100Years;
  if (centuries > 3) centuries = 3;
  int64_t d = c - centuries * kDaysPer100Years;
  const int64_t quads = d / kDaysPer4Years;
  d -= quads * kDaysPer4Years;
  int64_t years = d / 365;
  if (years > 3) years = 3;
  out->year = static_cast<int32_t>((days / kDaysPer400Years) * 400 + centuries * 100 + quads * 4 +
                                   years + 2001);
  out->dayOfYear = static_cast<int32_t>(d - years * 365 + 1);
  out->offsetSeconds = offsetSeconds;
}

int64_t TwkSupDateToMicros(int32_t year, int32_t dayOfYear, int32_t offsetSeconds) {
  if (dayOfYear < 1 || dayOfYear > yearLength(year)) return -1;
  if (offsetSeconds < -57600 || offsetSeconds > 54000) return -1;
  const int64_t y = int64_t{year} - 1901;
  const int64_t n = (y + 300) / 400 + 365 * y + y / 4 - y / 100 + dayOfYear;
  const int64_t start = n * kSecondsPerDay - kSeconds1901To2001;
  if (start < 1 || start > kLastStartSecond) return -1;
  return (n - kDay2001) * TWK_MICROS_PER_DAY;
}

bool TwkSupCTimeToDate(int64_t seconds, TwkDateTimeSType *out) {
  if (seconds < 0) return false;
  int64_t day = seconds / kSecondsPerDay + 1;
  // Whole 400-year cycles first (their length does not depend on where they
  // start), then at most 400 years one by one.
  const int64_t cycles = (day - 1) / kDaysPer400Years;
  int64_t year = 1970 + cycles * 400;
  day -= cycles * kDaysPer400Years;
  while (day > yearLength(year)) {
    day -= yearLength(year);
    year++;
  }
  if (year > INT32_MAX) return false;
  out->year = static_cast<int32_t>(year);
  out->dayOfYear = static_cast<int32_t>(day);
  out->milliseconds = static_cast<int32_t>((seconds % kSecondsPerDay) * 1000);
  out->timeZone = OOP_NIL;
  return true;
}

bool TwkSupDateToCTime(const TwkDateTimeSType *value, int64_t *seconds) {
  if (value->milliseconds < 0 || value->milliseconds >= kSecondsPerDay * 1000) return false;
  const int64_t y = int64_t{value->year} - 1901;
  const int64_t days = (y + 300) / 400 + y / 4 + value->dayOfYear + 365 * y - y / 100 - 25203;
  const int64_t s = value->milliseconds / 1000;
  if (days > (INT64_MAX - s) / kSecondsPerDay || days < INT64_MIN / kSecondsPerDay) return false;
  *seconds = days * kSecondsPerDay + s;
  return true;
}
