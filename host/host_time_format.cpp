// The process-wide date formats, time stamps and stamped log lines.
//
// The user's TW_CFTIME value is only ever given to strftime.  Format 2 (the
// user's format with ".%%.3d" after the seconds) exists for people to read;
// the stamps are made by formatting the pieces of format 1 between the
// seconds conversions one at a time and appending the milliseconds with a
// fixed format.  Handing the strftime result of format 2 to a printf-style
// formatter, the obvious way, would turn a "%%n" or "%%s" of the user's
// value into a live "%n" or "%s".
#include "host_time.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host_env.h"
#include "host_errno_map.h"
#include "utl_string.h"

namespace {

constexpr const char *kDefaultFormat = "%m/%d/%Y %H:%M:%S %Z";
constexpr const char *kOtherFormat = "%d/%m/%y %H:%M:%S %Z";
constexpr const char *kMillisInsert = ".%%.3d";
// Ends the format of every strftime call, so that an empty result can be
// told from a result that did not fit (both answer 0).
constexpr char kSentinel = '\x01';

// A conversion is the character after an unescaped '%'; "%%" is the
// conversion '%'.  A '%' at the very end starts none.
template <typename Fn>
void forEachConversion(const char *format, Fn &&fn) {
  for (const char *p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] != '\0') {
      fn(p[1], p + 2);
      ++p;
    }
  }
}

bool marksSeconds(char conversion) {
  return conversion == 'S' || conversion == 'r';
}

// strftime of format into out[0..room); answers the length, or -1 when the
// result does not fit.  format must be shorter than 255 characters.
int strftimeExact(char *out, size_t room, const char *format, size_t formatLen,
                  const struct tm *t) {
  char withSentinel[256];
  if (formatLen + 2 > sizeof withSentinel || room < 2) return -1;
  memcpy(withSentinel, format, formatLen);
  withSentinel[formatLen] = kSentinel;
  withSentinel[formatLen + 1] = '\0';
  const size_t n = strftime(out, room, withSentinel, t);
  if (n == 0 || out[n - 1] != kSentinel) return -1;
  out[n - 1] = '\0';
  return static_cast<int>(n - 1);
}

void deriveMillisFormat(const char *user, char *out, size_t size) {
  out[0] = '\0';
  const char *copied = user;
  forEachConversion(user, [&](char conversion, const char *after) {
    if (!marksSeconds(conversion)) return;
    char piece[HOST_TIME_FORMAT_MS_SIZE];
    const size_t len = static_cast<size_t>(after - copied);
    if (len >= sizeof piece) return;
    memcpy(piece, copied, len);
    piece[len] = '\0';
    UtlStrlcat(out, piece, size);
    UtlStrlcat(out, kMillisInsert, size);
    copied = after;
  });
  UtlStrlcat(out, copied, size);
}

// The words of the fields that format lacks, "" when none.
void missingFields(const char *format, char *words, size_t size) {
  bool month = false, day = false, hour24 = false, hour12 = false, ampm = false, minutes = false,
       seconds = false;
  forEachConversion(format, [&](char c, const char *) {
    switch (c) {
      case 'B':
      case 'b':
      case 'h':
      case 'm':
        month = true;
        break;
      case 'd':
        day = true;
        break;
      case 'H':
        hour24 = true;
        break;
      case 'I':
        hour12 = true;
        break;
      case 'p':
      case 'P':
        ampm = true;
        break;
      case 'M':
        minutes = true;
        break;
      case 'S':
        seconds = true;
        break;
      default:
        break;
    }
  });
  words[0] = '\0';
  if (!month) UtlStrlcat(words, "month ", size);
  if (!day) UtlStrlcat(words, "day ", size);
  if (!hour24 && !(hour12 && ampm)) UtlStrlcat(words, "hour ", size);
  if (!minutes) UtlStrlcat(words, "minutes ", size);
  if (!seconds) UtlStrlcat(words, "seconds ", size);
  const size_t len = strlen(words);
  if (len > 0) words[len - 1] = '\0';
}

// Computed once; the formats never change afterwards.
std::once_flag formatsOnce;
HostTimeFormats formats;

void computeFormats() {
  char value[HOST_CFTIME_MAX + 1];
  const bool set = HostGetEnv("TW_CFTIME", value, sizeof value) == 1;
  uint16_t ms = 0;
  struct tm scratch;
  const struct tm *now = HostLocalTime(HostFtime(&ms), &scratch);
  char warning[512];
  HostDeriveTimeFormats(set ? value : nullptr, now, &formats, warning, sizeof warning);
  if (warning[0] != '\0') fputs(warning, stderr);
}

// The kernel's id of the calling thread.
uint64_t threadId() {
  return static_cast<uint64_t>(syscall(SYS_gettid));
}

// Writes prefix, stamp, text and suffix with one stdio call.
void writeStamped(FILE *stream, const char *prefix, const char *text, const char *suffix) {
  char stamp[HOST_TIME_STAMP_SIZE];
  HostTimeStamp(stamp);
  fprintf(stream, "%s--- %s%s%s%s", prefix, stamp, text != nullptr ? " " : "",
          text != nullptr ? text : "", suffix);
}

}  // namespace

void HostDeriveTimeFormats(const char *value, const struct tm *now, HostTimeFormats *out,
                           char *warning, size_t warningSize) {
  const char *user = kDefaultFormat;
  if (warningSize > 0) warning[0] = '\0';
  if (value != nullptr && value[0] != '\0') {
    char probe[HOST_CFTIME_MAX];
    char missing[64];
    if (strlen(value) > HOST_CFTIME_MAX || strftime(probe, sizeof probe, value, now) == 0) {
      UtlStrlcpy(warning, "\nWARNING: Invalid format for $TW_CFTIME!", warningSize);
      UtlStrlcat(warning, "\nUsing locale default.\n\n", warningSize);
    } else {
      missingFields(value, missing, sizeof missing);
      if (missing[0] != '\0') {
        UtlStrlcpy(warning, "\nWARNING: Missing fields in $TW_CFTIME: ", warningSize);
        UtlStrlcat(warning, missing, warningSize);
        UtlStrlcat(warning, "!\nUsing locale default.\n\n", warningSize);
      } else {
        user = value;
      }
    }
  }
  UtlStrlcpy(out->user, user, sizeof out->user);
  deriveMillisFormat(out->user, out->millis, sizeof out->millis);
}

size_t HostFormatTimeMs(const char *userFormat, const struct tm *t, int milliseconds, char *buf,
                        size_t size) {
  if (buf == nullptr || size == 0) return 0;
  // Assembled on the stack: the fault handler prints stamps too.
  char line[512];
  size_t len = 0;
  line[0] = '\0';
  const char *pieceStart = userFormat;
  bool full = false;
  auto emit = [&](const char *end, bool withMillis) {
    if (full) return;
    const int n = strftimeExact(line + len, sizeof line - len, pieceStart,
                                static_cast<size_t>(end - pieceStart), t);
    if (n < 0) {
      full = true;
      return;
    }
    len += static_cast<size_t>(n);
    if (withMillis) {
      const int m = snprintf(line + len, sizeof line - len, ".%.3d", milliseconds);
      if (m < 0 || static_cast<size_t>(m) >= sizeof line - len) {
        line[len] = '\0';
        full = true;
        return;
      }
      len += static_cast<size_t>(m);
    }
  };
  forEachConversion(userFormat, [&](char conversion, const char *after) {
    if (!marksSeconds(conversion)) return;
    emit(after, true);
    pieceStart = after;
  });
  emit(pieceStart + strlen(pieceStart), false);
  UtlStrlcpy(buf, line, size);
  return strlen(buf);
}

const char *HostTimeFormat(int kind) {
  std::call_once(formatsOnce, computeFormats);
  if (kind == HOST_TIME_FORMAT_USER) return formats.user;
  if (kind == HOST_TIME_FORMAT_MS) return formats.millis;
  return kOtherFormat;
}

struct tm *HostLocalTime(int64_t seconds, struct tm *scratch) {
  const time_t t = static_cast<time_t>(seconds);
  errno = 0;
  if (static_cast<int64_t>(t) != seconds) {
    errno = EOVERFLOW;
  } else if (localtime_r(&t, scratch) != nullptr) {
    return scratch;
  }
  fprintf(stderr, "NULL from localtime_r, errno = %d\n", HostRuntimeErrFromErrno(errno));
  memset(scratch, 0, sizeof *scratch);
  return scratch;
}

char *UtlCtime(int64_t seconds, char *buf) {
  struct tm scratch;
  const struct tm *t = HostLocalTime(seconds, &scratch);
  if (strftime(buf, HOST_TIME_STAMP_SIZE - 1, HostTimeFormat(HOST_TIME_FORMAT_USER), t) == 0) {
    buf[0] = '\0';
  }
  return buf;
}

char *HostTimeStampInto(char *buf, size_t size) {
  uint16_t ms = 0;
  const int64_t seconds = HostFtime(&ms);
  struct tm scratch;
  HostFormatTimeMs(HostTimeFormat(HOST_TIME_FORMAT_USER), HostLocalTime(seconds, &scratch), ms, buf,
                   size);
  return buf;
}

char *HostTimeStamp(char *buf) {
  return HostTimeStampInto(buf, HOST_TIME_STAMP_SIZE);
}

int HostTimeStampMsStr(int64_t seconds, int milliseconds, char *buf, size_t size) {
  if (buf == nullptr || size == 0) return 0;
  if (size < 3) {
    buf[0] = '\0';
    return 0;
  }
  struct tm scratch;
  size_t len = HostFormatTimeMs(HostTimeFormat(HOST_TIME_FORMAT_USER),
                                HostLocalTime(seconds, &scratch), milliseconds, buf, size - 2);
  buf[len++] = '\n';
  buf[len] = '\0';
  return static_cast<int>(len);
}

int HostIsoTimeStamp(char *buf, size_t size) {
  if (buf == nullptr || size == 0) return 0;
  buf[0] = '\0';
  if (size <= 5) return 0;
  uint16_t ms = 0;
  const int64_t seconds = HostFtime(&ms);
  struct tm scratch;
  const struct tm *t = HostLocalTime(seconds, &scratch);
  char text[256];
  const size_t room = size - 5 < sizeof text ? size - 5 : sizeof text;
  if (strftime(text, room, "%Y-%m-%d %H:%M:%S_%Z", t) == 0) return 0;
  char *mark = strchr(text, '_');
  if (mark == nullptr) return 0;
  *mark = '\0';
  snprintf(buf, size, "%s.%03d %.8s", text, static_cast<int>(ms), mark + 1);
  return static_cast<int>(strlen(buf));
}

void HostLogTimeLine(FILE *stream) {
  writeStamped(stream, "", nullptr, " ---\n");
}

void HostLogPrefixNl(FILE *stream, const char *text) {
  writeStamped(stream, "", text != nullptr ? text : "", "\n");
}

void HostLogPrefix(FILE *stream, const char *text) {
  writeStamped(stream, "", text != nullptr ? text : "", "");
}

void HostLogPrefixFlush(FILE *stream, const char *text) {
  HostLogPrefix(stream, text);
  fflush(stream);
}

void HostLogPrefixTid(FILE *stream, const char *text) {
  char prefix[40];
  snprintf(prefix, sizeof prefix, "[tid 0x%" PRIx64 "] ", threadId());
  writeStamped(stream, prefix, text != nullptr ? text : "", "");
}
