// Clocks, sleeps, and the time stamps that traces, logs and the banner print.
//
// Every stamp uses one process-wide date format (format 1): the value of
// TW_CFTIME when it is set and valid, else "%m/%d/%Y %H:%M:%S %Z".  Stamps
// carry the milliseconds after every %S and %r conversion, as ".%.3d" (for
// example 03/01/2026 14:05:09.042 UTC).  The formats are fixed at the first
// use (HostTimeFormat) and never change afterwards.
//
// Every function may run on any thread; none holds a lock.
#ifndef TW_HOST_TIME_H
#define TW_HOST_TIME_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// ---- Clocks and sleeps ----

// Wall-clock seconds since 1970; the milliseconds go to *milliseconds when
// it is not null.
int64_t HostFtime(uint16_t *milliseconds);
// Wall clock in milliseconds.
int64_t HostFtimeMillisecs();
// Wall clock in microseconds, with the millisecond resolution of HostFtime.
uint64_t HostFtimeMicrosecs();
// Wall-clock seconds rounded to the nearest second (.500 rounds up).
int64_t HostTime();
// seconds, plus 1 when milliseconds is 500 or more: the rounding of HostTime.
int64_t HostRoundedSeconds(int64_t seconds, unsigned milliseconds);
// Monotonic nanoseconds, for measuring intervals.
int64_t HostNanoClock();
// CPU time (user plus system) of the process in nanoseconds; 0 when unknown.
uint64_t HostProcessCpuNanos();
// The same in seconds.
double HostGetCpuTime();
// Sleep the whole time even when signals interrupt; 0 or less does not sleep.
void HostMilliSleep(int64_t milliseconds);
// Sleeps nanoseconds / 10^6 milliseconds, but at least 1 ms when positive.
void HostNanoSleep(int64_t nanoseconds);
void HostSleep(int64_t seconds);

// ---- Formats ----

enum : int {
  HOST_TIME_FORMAT_USER = 1,  // format 1: TW_CFTIME or the default
  HOST_TIME_FORMAT_MS = 2,    // format 1 with ".%%.3d" after every %S and %r
};
// Longest TW_CFTIME value that is used.
constexpr size_t HOST_CFTIME_MAX = 99;
// Room for format 2: every conversion of a 99-character format 1 may gain 6
// characters.
constexpr size_t HOST_TIME_FORMAT_MS_SIZE = HOST_CFTIME_MAX + 6 * (HOST_CFTIME_MAX / 2) + 1;
// Size of the buffer of HostTimeStamp and of UtlCtime's buffer.
constexpr size_t HOST_TIME_STAMP_SIZE = 100;

// The format of the kind (1, 2; any other kind: "%d/%m/%y %H:%M:%S %Z").
// The first call reads TW_CFTIME and may print a warning on standard error.
//
// Format 2 describes the stamps for people and for the banner only: it is
// never handed to a printf-style formatter (a TW_CFTIME holding "%%n" would
// become a live "%n" there).  The milliseconds go in by HostFormatTimeMs.
const char *HostTimeFormat(int kind);

// The local broken-down time of seconds, in *scratch.  When it cannot be
// converted, prints "NULL from localtime_r, errno = %d" on standard error
// and answers *scratch cleared to zero.  Never null.
struct tm *HostLocalTime(int64_t seconds, struct tm *scratch);

// seconds in format 1, in buf of at least HOST_TIME_STAMP_SIZE - 1 bytes
// (empty when it does not fit).  Answers buf.
char *UtlCtime(int64_t seconds, char *buf);

// The current time with milliseconds (format 2), always terminated and cut
// to the buffer.  HostTimeStamp takes HOST_TIME_STAMP_SIZE bytes.  Answer buf.
char *HostTimeStamp(char *buf);
char *HostTimeStampInto(char *buf, size_t size);

// The given time with the given milliseconds (format 2) within size - 2
// bytes, then a newline.  Answers the length written (0 when size < 3).
int HostTimeStampMsStr(int64_t seconds, int milliseconds, char *buf, size_t size);

// The current local time as "2026-03-01 14:05:09.042 UTC" (the zone name at
// most 8 characters), bounded by the buffer.  Answers the length, or 0 when
// the time and zone do not fit within size - 5 bytes.
int HostIsoTimeStamp(char *buf, size_t size);

// Log lines stamped with the current time (format 2), each written with one
// stdio call so that lines of different threads do not interleave:
//   HostLogTimeLine     "--- <stamp> ---\n"
//   HostLogPrefixNl     "--- <stamp> <text>\n"
//   HostLogPrefix       "--- <stamp> <text>"
//   HostLogPrefixFlush  "--- <stamp> <text>", then the stream is flushed
//   HostLogPrefixTid    "[tid 0x<thread id in hex>] --- <stamp> <text>"
void HostLogTimeLine(FILE *stream);
void HostLogPrefixNl(FILE *stream, const char *text);
void HostLogPrefix(FILE *stream, const char *text);
void HostLogPrefixFlush(FILE *stream, const char *text);
void HostLogPrefixTid(FILE *stream, const char *text);

// ---- Internal, exposed for tests ----

struct HostTimeFormats {
  char user[HOST_CFTIME_MAX + 1];         // format 1
  char millis[HOST_TIME_FORMAT_MS_SIZE];  // format 2
};

// The formats for a TW_CFTIME value (null: unset), checked by formatting the
// time *now.  warning receives what the user is to be told on standard
// error (empty when the value was taken or was unset).
void HostDeriveTimeFormats(const char *value, const struct tm *now, HostTimeFormats *out,
                           char *warning, size_t warningSize);

// t in userFormat (a format 1) with ".%.3d" of milliseconds after every %S
// and %r conversion.  The user's text reaches strftime only: a '%' that
// strftime writes stays a '%'.  Always terminated, cut to size.  Answers the
// length written.
size_t HostFormatTimeMs(const char *userFormat, const struct tm *t, int milliseconds, char *buf,
                        size_t size);

#endif
