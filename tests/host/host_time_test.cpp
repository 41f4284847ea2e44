// Clocks, sleeps, the TW_CFTIME formats and the shapes of time stamps.
#include "host_time.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "support/env_guard.h"

namespace {

// 2026-03-01 14:05:09 UTC.
constexpr int64_t kWhen = 1772373909;

// Every in-process case formats the one instant kWhen through this, so the expected stamps do not
// depend on the host's TZ setting.
struct tm UtcTm(int64_t seconds) {
  struct tm t;
  const time_t s = static_cast<time_t>(seconds);
  gmtime_r(&s, &t);  // zone name "GMT"
  return t;
}

// The buffer is pre-filled with '#', so a stamp written without its terminator would run into the
// fill. The returned count must equal the terminated length, and the caller gets the text up to
// the first NUL. The default 256 bytes holds the short cases; callers pass 8192 to get whole long
// expansions and 10 to see a cut.
std::string FormatMs(const char *format, int ms, size_t size = 256) {
  const struct tm t = UtcTm(kWhen);
  std::string buf(size, '#');
  const size_t n = HostFormatTimeMs(format, &t, ms, buf.data(), size);
  EXPECT_EQ(n, strlen(buf.c_str()));
  return buf.c_str();
}

// ---- Deriving the formats from TW_CFTIME ----

TEST(HostDeriveTimeFormats, ChecksTheValueAndInsertsTheMillisecondsAfterSecondsConversions) {
  // value is the TW_CFTIME setting, with nullptr meaning unset. user and millis are formats 1 and
  // 2 as expected back, and warning is empty when the value is accepted.
  struct Case {
    const char *what;
    const char *value;
    const char *user;
    const char *millis;
    const char *warning;
  };
  const char *def = "%m/%d/%Y %H:%M:%S %Z";
  // Each seconds-bearing conversion is followed by ".%%.3d". strftime turns the doubled percent
  // into "%.3d", and the stamp then holds the milliseconds in three digits, so 42 gives ".042".
  const char *defMs = "%m/%d/%Y %H:%M:%S.%%.3d %Z";
  // Both the case whose expansion is too long and the 100-character case expect this text and fall
  // back to the default formats.
  const char *invalid = "\nWARNING: Invalid format for $TW_CFTIME!\nUsing locale default.\n\n";
  const Case cases[] = {
      {"unset", nullptr, def, defMs, ""},
      {"empty counts as unset", "", def, defMs, ""},
      {"12-hour clock with %p", "%d.%m.%Y %I:%M:%S %p", "%d.%m.%Y %I:%M:%S %p",
       "%d.%m.%Y %I:%M:%S.%%.3d %p", ""},
      {"12-hour clock with %P, month by name", "%B %d %I:%M:%S %P", "%B %d %I:%M:%S %P",
       "%B %d %I:%M:%S.%%.3d %P", ""},
      {"%r gets the milliseconds too", "%b %d %r %H:%M:%S", "%b %d %r %H:%M:%S",
       "%b %d %r.%%.3d %H:%M:%S.%%.3d", ""},
      {"an escaped %%S is no conversion", "%h %d %H:%M:%S %%S", "%h %d %H:%M:%S %%S",
       "%h %d %H:%M:%S.%%.3d %%S", ""},
      {"missing fields are named in order", "%H:%M", def, defMs,
       "\nWARNING: Missing fields in $TW_CFTIME: month day seconds!\nUsing locale "
       "default.\n\n"},
      {"%I without %p is no hour", "%m %d %I:%M:%S", def, defMs,
       "\nWARNING: Missing fields in $TW_CFTIME: hour!\nUsing locale default.\n\n"},
      {"escaped conversions count for nothing", "%%m %%d %%H %%M %%S", def, defMs,
       "\nWARNING: Missing fields in $TW_CFTIME: month day hour minutes seconds!\nUsing "
       "locale default.\n\n"},
      {"a value that strftime expands beyond 99 bytes", "%c %c %c %c %c %m %d %H %M %S", def, defMs,
       invalid},
      {"a value of 100 characters", nullptr, def, defMs, invalid},
  };
  // The 100-character value is built here rather than in the table: the five required conversions
  // take 14 characters and 86 'x' fill the rest, and it replaces the case's nullptr when the case
  // name matches below.
  const std::string hundred = "%m %d %H %M %S" + std::string(100 - 14, 'x');
  const struct tm now = UtcTm(kWhen);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const char *value = c.value;
    if (strcmp(c.what, "a value of 100 characters") == 0) value = hundred.c_str();
    HostTimeFormats f;
    // Pre-filled with "junk", so an accepted value must actively clear the warning to an empty
    // string.
    char warning[512] = "junk";
    HostDeriveTimeFormats(value, &now, &f, warning, sizeof warning);
    EXPECT_STREQ(f.user, c.user);
    EXPECT_STREQ(f.millis, c.millis);
    EXPECT_STREQ(warning, c.warning);
  }
}

TEST(HostDeriveTimeFormats, FormatTwoOfAValueFullOfSecondsIsWhole) {
  // 98 characters whose strftime result just fits 99 bytes: 45 conversions
  // gain 6 characters each.
  std::string value = "%m%d%H%M";
  while (value.size() + 2 <= HOST_CFTIME_MAX - 1) value += "%S";
  // Starting from 8 characters and adding 2 at a time while the length stays within
  // HOST_CFTIME_MAX - 1 lands on 98. That is 45 %S pieces, so the milliseconds format grows by 45
  // × 6 = 270 to 368 characters, and it must come back uncut.
  ASSERT_EQ(value.size(), 98u);
  std::string expected;
  // Every piece of the value is a two-character conversion, so the letter sits at at + 1, and only
  // %S pieces get the milliseconds suffix.
  for (size_t at = 0; at < value.size(); at += 2) {
    expected += value.substr(at, 2);
    if (value[at + 1] == 'S') expected += ".%%.3d";
  }
  const struct tm now = UtcTm(kWhen);
  HostTimeFormats f;
  char warning[512];
  HostDeriveTimeFormats(value.c_str(), &now, &f, warning, sizeof warning);
  EXPECT_STREQ(warning, "");
  EXPECT_EQ(std::string(f.user), value);
  EXPECT_EQ(std::string(f.millis), expected);
}

// ---- Stamps with milliseconds ----

TEST(HostFormatTimeMs, StampShapes) {
  struct Case {
    const char *format;
    int ms;
    const char *stamp;
  };
  // %r carries its own seconds, so with 7 ms "%r %m %d %H:%M:%S" shows ".007" twice. An escaped
  // %%S and a format with no seconds get none, and a lone trailing % is copied as it stands.
  const Case cases[] = {
      {"%m/%d/%Y %H:%M:%S %Z", 42, "03/01/2026 14:05:09.042 GMT"},
      {"%m/%d/%Y %H:%M:%S %Z", 0, "03/01/2026 14:05:09.000 GMT"},
      {"%m/%d/%Y %H:%M:%S %Z", 999, "03/01/2026 14:05:09.999 GMT"},
      {"%d.%m.%Y %I:%M:%S %p", 42, "01.03.2026 02:05:09.042 PM"},
      {"%r %m %d %H:%M:%S", 7, "02:05:09 PM.007 03 01 14:05:09.007"},
      {"%S%S", 5, "09.00509.005"},
      {"%H:%M:%S", 42, "14:05:09.042"},
      {"%%S %S", 42, "%S 09.042"},
      {"%S %", 42, "09.042 %"},
      {"no conversions", 42, "no conversions"},
      {"", 42, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatMs(c.format, c.ms), c.stamp);
  }
}

// A value that passes the check and holds an escaped %n or %s: formatting
// the strftime result with printf would write through or read a pointer
// that was never passed.  The stamp must show the characters instead.
TEST(HostFormatTimeMs, HostileValuesPassTheCheckAndStayText) {
  struct Case {
    const char *value;
    const char *stamp;
  };
  const Case cases[] = {
      {"%m/%d/%Y %H:%M:%S %%n", "03/01/2026 14:05:09.042 %n"},
      {"%m/%d/%Y %H:%M:%S %%s%%s%%s%%s", "03/01/2026 14:05:09.042 %s%s%s%s"},
      {"%m/%d/%Y %H:%M:%S %%%%n", "03/01/2026 14:05:09.042 %%n"},
      {"%%n%m/%d/%Y %H:%M:%S%%", "%n03/01/2026 14:05:09.042%"},
      {"%m %d %H:%M:%S %%.999999d %%x %%p", "03 01 14:05:09.042 %.999999d %x %p"},
      {"%m %d %H:%M:%S %%", "03 01 14:05:09.042 %"},
  };
  // Each value is first accepted by HostDeriveTimeFormats. Then the user format itself, not the
  // derived milliseconds one, goes to HostFormatTimeMs, which must add the ".042" after the
  // seconds on its own.
  const struct tm now = UtcTm(kWhen);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    HostTimeFormats f;
    char warning[512];
    HostDeriveTimeFormats(c.value, &now, &f, warning, sizeof warning);
    ASSERT_STREQ(warning, "") << "the value must pass the check";
    ASSERT_STREQ(f.user, c.value);
    EXPECT_EQ(FormatMs(f.user, 42), c.stamp);
  }
}

TEST(HostFormatTimeMs, StaysWithinTheBufferForLongExpansions) {
  // %c expands to about 24 characters: the whole exceeds the line buffer.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "%c %S ";
  struct Case {
    const char *what;
    std::string format;
    size_t size;
  };
  const Case cases[] = {
      {"cut in the middle of a piece", "%m/%d/%Y %H:%M:%S %Z", 10},
      {"cut right after the seconds", "%m/%d/%Y %H:%M:%S %Z", 20},
      {"one byte", "%m/%d/%Y %H:%M:%S %Z", 1},
      {"expansion beyond the line", many, 4096},
      {"expansion beyond a small buffer", many, 100},
  };
  const struct tm t = UtcTm(kWhen);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Sixteen '#' bytes past the size handed over catch any write beyond the limit. The checks
    // also require that no '\x01' byte appears in what was written.
    std::string buf(c.size + 16, '#');
    const size_t n = HostFormatTimeMs(c.format.c_str(), &t, 42, buf.data(), c.size);
    // The count stays below size, so a terminator always fits; with size 1 the result is the empty
    // string.
    EXPECT_LT(n, c.size);
    EXPECT_EQ(n, strlen(buf.c_str()));
    EXPECT_EQ(buf.find('\x01'), std::string::npos);
    for (size_t i = c.size; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << "overrun at " << i;
    // What was written is the start of the whole stamp.
    const std::string whole = FormatMs(c.format.c_str(), 42, 8192);
    EXPECT_EQ(whole.compare(0, n, buf.c_str()), 0);
  }
  // With size 10, "03/01/2026 14:05:09.042 GMT" keeps its first 9 characters plus the terminator.
  const std::string whole = FormatMs("%m/%d/%Y %H:%M:%S %Z", 42, 10);
  EXPECT_EQ(whole, "03/01/202");
}

// ---- The process-wide formats, in fresh processes ----

// The formats are fixed at their first use in a process, so every case runs
// in a process of its own (re-executed, so that nothing is inherited).
class FreshProcess : public ::testing::Test {
 protected:
  // The threadsafe style re-executes the test binary for each EXPECT_EXIT, so the child has fixed
  // no formats before Run sets the environment.
  FreshProcess() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // Sets TW_CFTIME and the zone before the first use, runs check and exits
  // 0 when it found nothing wrong (its complaint goes to standard error).
  [[noreturn]] static void Run(const std::optional<std::string> &cftime,
                               const std::function<std::string()> &check) {
    if (cftime) {
      setenv("TW_CFTIME", cftime->c_str(), 1);
    } else {
      unsetenv("TW_CFTIME");
    }
    // With TZ set to UTC and tzset called before the first stamp, these stamps end in "UTC", not
    // the "GMT" that gmtime_r gives above.
    setenv("TZ", "UTC", 1);
    tzset();
    // The "^$" pattern in the callers requires standard error to stay empty. A MISMATCH line with
    // exit 1, or any warning printed on the way, therefore fails the case and shows up in the
    // report.
    const std::string complaint = check();
    if (!complaint.empty()) {
      fprintf(stderr, "MISMATCH %s\n", complaint.c_str());
      exit(1);
    }
    exit(0);
  }
};

std::string Expect(const std::string &what, const std::string &got, const std::string &want) {
  // Mismatches are concatenated, so a single child reports every failed check at once.
  return got == want ? "" : what + ": got [" + got + "] want [" + want + "]; ";
}

TEST_F(FreshProcess, DefaultFormatsAndStamps) {
  EXPECT_EXIT(Run(std::nullopt,
                  [] {
                    std::string bad;
                    bad += Expect("format 1", HostTimeFormat(1), "%m/%d/%Y %H:%M:%S %Z");
                    bad += Expect("format 2", HostTimeFormat(2), "%m/%d/%Y %H:%M:%S.%%.3d %Z");
                    // Any number other than 1 and 2 gets this third format, with the day first and
                    // a two-digit year.
                    bad += Expect("other", HostTimeFormat(7), "%d/%m/%y %H:%M:%S %Z");
                    char buf[HOST_TIME_STAMP_SIZE];
                    const int n = HostTimeStampMsStr(kWhen, 42, buf, sizeof buf);
                    bad += Expect("ms stamp", buf, "03/01/2026 14:05:09.042 UTC\n");
                    // 27 stamp characters plus the trailing newline make 28.
                    bad += Expect("ms length", std::to_string(n), "28");
                    // Within size - 2 bytes, then the newline.
                    const int cut = HostTimeStampMsStr(kWhen, 42, buf, 10);
                    // With size 10, seven stamp characters, the newline and the terminator fill 9
                    // bytes, and the count is 8. With size 2 nothing fits and the count is 0.
                    bad += Expect("cut stamp", buf, "03/01/2\n");
                    bad += Expect("cut length", std::to_string(cut), "8");
                    bad +=
                        Expect("tiny", std::to_string(HostTimeStampMsStr(kWhen, 1, buf, 2)), "0");
                    // UtlCtime writes format 1 without milliseconds or newline.
                    bad += Expect("ctime", UtlCtime(kWhen, buf), "03/01/2026 14:05:09 UTC");
                    return bad;
                  }),
              ::testing::ExitedWithCode(0), "^$");
}

TEST_F(FreshProcess, ValuesFromTheEnvironment) {
  struct Case {
    const char *value;
    const char *format1;
    const char *stamp;
    const char *stderrText;
  };
  // stderrText is a regex over all of standard error, so the "$" inside the warning is escaped.
  // The last case checks that escaped %n and %s reach the stamp as text.
  const Case cases[] = {
      {"%d.%m.%Y %I:%M:%S %p", "%d.%m.%Y %I:%M:%S %p", "01.03.2026 02:05:09.042 PM\n", "^$"},
      {"%H:%M", "%m/%d/%Y %H:%M:%S %Z", "03/01/2026 14:05:09.042 UTC\n",
       "^\nWARNING: Missing fields in \\$TW_CFTIME: month day seconds!\nUsing locale "
       "default.\n\n$"},
      {"%c %c %c %c %c %m %d %H %M %S", "%m/%d/%Y %H:%M:%S %Z", "03/01/2026 14:05:09.042 UTC\n",
       "^\nWARNING: Invalid format for \\$TW_CFTIME!\nUsing locale default.\n\n$"},
      {"%m/%d/%Y %H:%M:%S %%n%%s%%%%n", "%m/%d/%Y %H:%M:%S %%n%%s%%%%n",
       "03/01/2026 14:05:09.042 %n%s%%n\n", "^$"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // Each value runs in its own child, since the formats are fixed at their first use.
    EXPECT_EXIT(Run(c.value,
                    [&c] {
                      std::string bad = Expect("format 1", HostTimeFormat(1), c.format1);
                      char buf[HOST_TIME_STAMP_SIZE];
                      HostTimeStampMsStr(kWhen, 42, buf, sizeof buf);
                      return bad + Expect("stamp", buf, c.stamp);
                    }),
                ::testing::ExitedWithCode(0), c.stderrText);
  }
}

TEST_F(FreshProcess, ALaterChangeOfTheVariableHasNoEffect) {
  EXPECT_EXIT(Run("%H:%M:%S %d %m",
                  [] {
                    const std::string first = HostTimeFormat(1);
                    // Only changed after HostTimeFormat has run once, so the second call must
                    // return the format read the first time.
                    setenv("TW_CFTIME", "%m %d %H:%M:%S", 1);
                    return Expect("format 1", HostTimeFormat(1), first) +
                           Expect("first", first, "%H:%M:%S %d %m");
                  }),
              ::testing::ExitedWithCode(0), "^$");
}

TEST_F(FreshProcess, LogLineShapes) {
  EXPECT_EXIT(
      Run(std::nullopt,
          [] {
            const std::string stamp =
                "[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} UTC";
            struct Case {
              const char *what;
              std::function<void(FILE *)> write;
              std::string shape;
            };
            // The prefix writers must copy "hello %n%s" as literal text. Only the time line and
            // the Nl variant end in a newline.
            const Case cases[] = {
                {"time line", [](FILE *f) { HostLogTimeLine(f); }, "--- " + stamp + " ---\n"},
                {"prefix", [](FILE *f) { HostLogPrefix(f, "hello %n%s"); },
                 "--- " + stamp + " hello %n%s"},
                {"prefix and newline", [](FILE *f) { HostLogPrefixNl(f, "hello"); },
                 "--- " + stamp + " hello\n"},
                {"prefix and flush", [](FILE *f) { HostLogPrefixFlush(f, "hello"); },
                 "--- " + stamp + " hello"},
                {"thread id", [](FILE *f) { HostLogPrefixTid(f, "hello"); },
                 "\\[tid 0x[0-9a-f]+\\] --- " + stamp + " hello"},
            };
            std::string bad;
            for (const Case &c : cases) {
              // The output goes to a fresh temporary file that is rewound and read back, up to 511
              // bytes. The whole of it, trailing newline or not, is then matched against the
              // shape.
              FILE *f = tmpfile();
              c.write(f);
              char line[512] = "";
              rewind(f);
              const size_t n = fread(line, 1, sizeof line - 1, f);
              line[n] = '\0';
              fclose(f);
              if (!std::regex_match(line, std::regex(c.shape))) {
                bad += std::string(c.what) + ": [" + line + "]; ";
              }
            }
            char iso[64];
            const int n = HostIsoTimeStamp(iso, sizeof iso);
            const std::regex isoShape(
                "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} UTC");
            if (!std::regex_match(iso, isoShape) || n != static_cast<int>(strlen(iso))) {
              bad += std::string("iso: [") + iso + "]";
            }
            return bad;
          }),
      ::testing::ExitedWithCode(0), "^$");
}

// ---- Local time and the ISO stamp ----

TEST(HostLocalTime, AnUnconvertibleTimeGivesAZeroRecordAndAMessage) {
  struct tm scratch;
  // A nonzero fill shows that the fields checked below were zeroed by the call and not left as
  // they were.
  memset(&scratch, 0x5a, sizeof scratch);
  testing::internal::CaptureStderr();
  // INT64_MAX cannot be converted. The same scratch pointer must come back zeroed, and a line
  // naming localtime_r's errno must go to standard error.
  const struct tm *t = HostLocalTime(INT64_MAX, &scratch);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(t, &scratch);
  EXPECT_EQ(t->tm_year, 0);
  EXPECT_EQ(t->tm_mday, 0);
  EXPECT_EQ(t->tm_sec, 0);
  EXPECT_TRUE(std::regex_match(err, std::regex("NULL from localtime_r, errno = -?[0-9]+\n")))
      << err;

  ScopedEnv tz("TZ", "UTC");
  // With TZ at UTC, kWhen's hour is 14.
  EXPECT_EQ(HostLocalTime(kWhen, &scratch)->tm_hour, 14);
  // Seconds beyond a 32-bit time_t convert in the x86 build as well:
  // 2100-01-01 12:00:00 UTC.
  const struct tm *later = HostLocalTime(int64_t{4102488000}, &scratch);
  // tm_year counts from 1900, so 2100 gives 200.
  EXPECT_EQ(later->tm_year, 200);
  EXPECT_EQ(later->tm_hour, 12);
}

TEST(HostIsoTimeStamp, IsBoundedAndCutsTheZoneName) {
  struct Case {
    const char *what;
    const char *tz;
    size_t size;
    // A length of 0 means refused, and the buffer then holds an empty string.
    int length;  // 0: refused
    const char *zone;
  };
  // "YYYY-MM-DD HH:MM:SS_UTC" needs 24 bytes within size - 5.
  const Case cases[] = {
      {"room enough", "UTC", 64, 27, "UTC"},
      {"just enough", "UTC", 29, 27, "UTC"},
      {"one byte short", "UTC", 28, 0, nullptr},
      {"no room at all", "UTC", 5, 0, nullptr},
      {"zone name cut to 8", "<ABCDEFGHIJK>3", 64, 32, "ABCDEFGH"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv tz("TZ", c.tz);
    std::string buf(c.size + 8, '#');
    // With size 29, 24 bytes fit within size - 5 and the milliseconds bring the stamp to 27. With
    // 28 only 23 fit, so the stamp is refused.
    EXPECT_EQ(HostIsoTimeStamp(buf.data(), c.size), c.length);
    // Bytes past size must stay untouched even when the stamp is refused.
    for (size_t i = c.size; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#');
    if (c.length == 0) {
      EXPECT_STREQ(buf.c_str(), "");
      continue;
    }
    const std::regex shape("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} " +
                           std::string(c.zone));
    EXPECT_TRUE(std::regex_match(buf.c_str(), shape)) << buf.c_str();
  }
}

// ---- Clocks and sleeps ----

TEST(HostClocks, RoundingOfHostTime) {
  const struct {
    int64_t seconds;
    unsigned ms;
    int64_t rounded;
  } cases[] = {{12, 0, 12}, {12, 499, 12}, {12, 500, 13}, {12, 999, 13}};
  for (const auto &c : cases) {
    EXPECT_EQ(HostRoundedSeconds(c.seconds, c.ms), c.rounded) << c.seconds << "." << c.ms;
  }
  const int64_t before = static_cast<int64_t>(time(nullptr));
  const int64_t t = HostTime();
  const int64_t after = static_cast<int64_t>(time(nullptr));
  EXPECT_GE(t, before);
  // HostTime may exceed the later time() reading by at most one second.
  EXPECT_LE(t, after + 1);
}

TEST(HostClocks, WallClocksAgree) {
  const int64_t a = HostFtimeMillisecs();
  // Starting at 1000, an out-of-range value, proves that HostFtime wrote ms.
  uint16_t ms = 1000;
  const int64_t s = HostFtime(&ms);
  const uint64_t micros = HostFtimeMicrosecs();
  const int64_t b = HostFtimeMillisecs();
  EXPECT_LT(ms, 1000);
  // The readings are taken in order a, s and ms, micros, b, so each combined value must lie
  // between its neighbours.
  EXPECT_LE(a, s * 1000 + ms);
  EXPECT_LE(s * 1000 + ms, b);
  // The microsecond clock is the millisecond clock times 1000.
  EXPECT_EQ(micros % 1000, 0u) << "millisecond resolution";
  EXPECT_LE(static_cast<int64_t>(micros / 1000), b);
  EXPECT_GE(static_cast<int64_t>(micros / 1000), a);
}

int64_t ElapsedMs(const std::function<void()> &fn) {
  const int64_t start = HostNanoClock();
  fn();
  // Whole milliseconds, truncated, from the nanosecond clock.
  return (HostNanoClock() - start) / 1000000;
}

TEST(HostClocks, SleepsLastAtLeastTheirTimeAndNoneForZero) {
  EXPECT_GE(ElapsedMs([] { HostMilliSleep(30); }), 30);
  // One nanosecond still sleeps a whole millisecond, and 2.5 ms sleeps at least 2.
  EXPECT_GE(ElapsedMs([] { HostNanoSleep(1); }), 1) << "1 ns sleeps 1 ms";
  EXPECT_GE(ElapsedMs([] { HostNanoSleep(2500000); }), 2);
  // Were any of these a 1 ms sleep, the loop would take at least 5 s.
  EXPECT_LT(ElapsedMs([] {
              for (int i = 0; i < 5000; ++i) {
                HostNanoSleep(0);
                // Negative and zero lengths must return without sleeping.
                HostNanoSleep(-5);
                HostMilliSleep(0);
                HostSleep(0);
              }
            }),
            2500);
}

// Written only by the SIGALRM handler, hence volatile sig_atomic_t.
volatile sig_atomic_t alarms = 0;

TEST(HostClocks, ASleepInterruptedByASignalSleepsOn) {
  struct sigaction act = {};
  struct sigaction old = {};
  // A captureless lambda converts to the plain function pointer that sa_handler needs.
  act.sa_handler = [](int) { alarms = alarms + 1; };
  sigemptyset(&act.sa_mask);
  act.sa_flags = 0;  // no SA_RESTART: nanosleep returns EINTR
  ASSERT_EQ(sigaction(SIGALRM, &act, &old), 0);
  struct itimerval timer = {};
  // it_interval stays zero, so the timer fires once, 10 ms into the 60 ms sleep. Exactly one alarm
  // and at least 60 ms elapsed show that the sleep carried on after the interruption.
  timer.it_value.tv_usec = 10000;
  alarms = 0;
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
  const int64_t elapsed = ElapsedMs([] { HostMilliSleep(60); });
  // The previous handler is restored before the checks, so a failing check leaves SIGALRM as it
  // was.
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(alarms, 1);
  EXPECT_GE(elapsed, 60);
}

TEST(HostClocks, ProcessCpuTimeAdvancesWithWork) {
  const uint64_t start = HostProcessCpuNanos();
  const double startSeconds = HostGetCpuTime();
  // The process has already run code, so its CPU clock cannot read zero.
  ASSERT_GT(start, 0u);
  // Work until each reading has advanced by 5 ms.  The clock counts every
  // thread of the process, so two readings taken one after the other may
  // differ by any amount: each is compared with its own start.  The wall
  // limit only keeps a broken clock from hanging the suite.
  const int64_t deadline = HostNanoClock() + 120 * 1000000000LL;
  // volatile keeps the busy loop from being optimised away.
  volatile uint64_t sink = 0;
  while ((HostProcessCpuNanos() - start < 5000000 || HostGetCpuTime() - startSeconds < 0.005) &&
         HostNanoClock() < deadline) {
    sink = sink + 1;
  }
  EXPECT_GE(HostProcessCpuNanos() - start, 5000000u);
  EXPECT_GE(HostGetCpuTime() - startSeconds, 0.005);
  // The seconds are the same clock: a reading lies between the nanosecond
  // readings taken around it (within the double's rounding).
  const uint64_t before = HostProcessCpuNanos();
  const double seconds = HostGetCpuTime();
  const uint64_t after = HostProcessCpuNanos();
  // The 1e-9 slack covers the rounding of a nanosecond count to double seconds.
  EXPECT_GE(seconds, static_cast<double>(before) / 1e9 - 1e-9);
  EXPECT_LE(seconds, static_cast<double>(after) / 1e9 + 1e-9);
}

}  // namespace
