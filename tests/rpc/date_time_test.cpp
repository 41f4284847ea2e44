// Dates and times: the arithmetic over the whole range of each conversion,
// checked against an independent calendar (the peer's), the small
// date-and-time special, and the exports against the peer's store.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "date_micros.h"
#include "oop_special.h"
#include "peer_object_requests.h"
#include "rpc_session_table.h"
#include "support/rpc_peer_rig.h"
#include "support/take_error.h"
#include "twk_date_time.h"
#include "twk_err_jump.h"
#include "twk_oop.h"

namespace date_time_test {

using rpc_test::TakeErrorNumber;

// Days from 1970-01-01 to 2001-01-01: the 10,957 days to 2000 plus the 366 of the leap year 2000.
constexpr int64_t kDays1970To2001 = 11323;
constexpr int64_t kMicrosPerDay = 86400000000LL;
// Days the small date-and-time covers from 2001-01-01.
constexpr int64_t kSmallDays = (int64_t{1} << 51) / kMicrosPerDay;

// The calendar the tests compare with, at dates known by heart.
TEST(DateMicrosTest, ReferenceCalendar) {
  // The reference counts days from 1970-01-01 and numbers the days of a year from 1, so day -1 is
  // 1969's day 365 and day 10957 + 59 is 2000's day 60, which is 31 + 29.
  EXPECT_EQ(peer::PeerDaysFromCivil(1970), 0);
  EXPECT_EQ(peer::PeerDaysFromCivil(2000), 10957);
  EXPECT_EQ(peer::PeerDaysFromCivil(2001), kDays1970To2001);
  EXPECT_EQ(peer::PeerDaysFromCivil(1969), -365);
  int64_t year = 0;
  int64_t day = 0;
  peer::PeerCivilFromDays(-1, &year, &day);
  EXPECT_EQ(year, 1969);
  EXPECT_EQ(day, 365);
  peer::PeerCivilFromDays(10957 + 59, &year, &day);  // 2000-02-29
  EXPECT_EQ(year, 2000);
  EXPECT_EQ(day, 60);
}

// Every day from 0 through kSmallDays (26,062, the whole days in 2^51 microseconds), each with a
// random time of day. A sample past the limit is clamped to the last representable microsecond.
TEST(DateMicrosTest, EveryDayOfTheSmallRangeSplitsAsTheCalendarSays) {
  std::mt19937_64 rng(1);
  for (int64_t d = 0; d <= kSmallDays; d++) {
    const int64_t ofDay = int64_t(rng() % uint64_t(kMicrosPerDay));
    int64_t micros = d * kMicrosPerDay + ofDay;
    if (micros >= TWK_SMALL_DATE_TIME_LIMIT) micros = TWK_SMALL_DATE_TIME_LIMIT - 1;
    TwkDateAndTime out = {};
    // The offset is stored but does not move the split: year and day come from the microseconds
    // alone, as the reference lookup of kDays1970To2001 + d shows.
    TwkSupMicrosToDateAndTime(micros, -3600, &out);
    int64_t year = 0;
    int64_t day = 0;
    peer::PeerCivilFromDays(kDays1970To2001 + d, &year, &day);
    ASSERT_EQ(out.year, year) << d;
    ASSERT_EQ(out.dayOfYear, day) << d;
    ASSERT_EQ(out.microseconds, micros % kMicrosPerDay) << d;
    EXPECT_EQ(out.offsetSeconds, -3600);
    // And back: the start of every day after 2001-01-01 within the range.
    const int64_t start = TwkSupDateToMicros(int32_t(year), int32_t(day), 0);
    // 2251799813 is 2^51 microseconds in whole seconds, so the reverse conversion answers -1 for
    // day 0 and for any day whose start passes that bound.
    const bool inRange = d >= 1 && d * 86400 <= 2251799813LL;
    ASSERT_EQ(start, inRange ? d * kMicrosPerDay : -1) << d;
  }
}

TEST(DateMicrosTest, DatesOutsideTheirYearOrOffsetRange) {
  // Day 0 itself converts to -1, while day 2 of 2001 is exactly one day of microseconds.
  EXPECT_EQ(TwkSupDateToMicros(2001, 1, 0), -1);  // 2001-01-01 itself
  EXPECT_EQ(TwkSupDateToMicros(2001, 2, 0), kMicrosPerDay);
  EXPECT_EQ(TwkSupDateToMicros(2001, 0, 0), -1);
  EXPECT_EQ(TwkSupDateToMicros(2001, 366, 0), -1);
  // Day 366 of 2004 is 2001, 2002 and 2003 at 365 days each, plus 365 days into 2004.
  EXPECT_EQ(TwkSupDateToMicros(2004, 366, 0), (365 * 3 + 365) * kMicrosPerDay);
  EXPECT_EQ(TwkSupDateToMicros(2100, 366, 0), -1);  // not a leap year
  EXPECT_EQ(TwkSupDateToMicros(2000, 366, 0), -1);  // before 2001
  // The offset is only checked here, from -16 hours (-57600) to +15 hours (54000), and does not
  // shift the result; one second past either bound gives -1.
  EXPECT_EQ(TwkSupDateToMicros(2002, 1, -57600), 365 * kMicrosPerDay);
  EXPECT_EQ(TwkSupDateToMicros(2002, 1, -57601), -1);
  EXPECT_EQ(TwkSupDateToMicros(2002, 1, 54000), 365 * kMicrosPerDay);
  EXPECT_EQ(TwkSupDateToMicros(2002, 1, 54001), -1);
  EXPECT_EQ(TwkSupDateToMicros(INT32_MAX, 1, 0), -1);
  EXPECT_EQ(TwkSupDateToMicros(INT32_MIN, 1, 0), -1);
}

TEST(SmallDateAndTimeTest, EncodingAndItsLimits) {
  // The low byte 0x3C tags the special, and the limit itself is the first value refused. An offset
  // must be a whole number of hours from -16 to 15, so 1800 seconds, +16 hours and -17 hours are
  // all illegal.
  EXPECT_EQ(TwkSupNewSmallDateAndTime(TWK_SMALL_DATE_TIME_LIMIT - 1, 0) & 0xFF, 0x3Cu);
  EXPECT_EQ(TwkSupNewSmallDateAndTime(TWK_SMALL_DATE_TIME_LIMIT, 0), OOP_ILLEGAL);
  EXPECT_EQ(TwkSupNewSmallDateAndTime(-1, 0), OOP_ILLEGAL);
  EXPECT_EQ(TwkSupNewSmallDateAndTime(0, 1800), OOP_ILLEGAL);
  EXPECT_EQ(TwkSupNewSmallDateAndTime(0, 16 * 3600), OOP_ILLEGAL);
  EXPECT_EQ(TwkSupNewSmallDateAndTime(0, -17 * 3600), OOP_ILLEGAL);
  std::mt19937_64 rng(2);
  for (int i = 0; i < 20000; i++) {
    const int64_t micros = int64_t(rng() % uint64_t(TWK_SMALL_DATE_TIME_LIMIT));
    // rng() % 32 - 16 spans -16 to 15 hours, exactly the accepted range, so every sample must
    // encode and decode back unchanged.
    const int32_t offset = (int32_t(rng() % 32) - 16) * 3600;
    const OopType oop = TwkSupNewSmallDateAndTime(micros, offset);
    ASSERT_NE(oop, OOP_ILLEGAL);
    EXPECT_EQ(TwkSupFetchSpecialClass(oop), TWK_CLASS_SMALL_DATE_AND_TIME);
    EXPECT_EQ(TwkSupSmallDateAndTimeMicros(oop), micros);
    EXPECT_EQ(TwkSupSmallDateAndTimeOffset(oop), offset);
  }
}

TEST(CTimeTest, KnownDates) {
  TwkDateTimeSType r = {};
  ASSERT_EQ(TwkCTimeToDateTime(0, &r), 1);
  EXPECT_EQ(r.year, 1970);
  EXPECT_EQ(r.dayOfYear, 1);
  EXPECT_EQ(r.milliseconds, 0);
  EXPECT_EQ(r.timeZone, OOP_NIL);
  // 951782400 seconds is 11,016 days, 10957 + 59, so it falls on 2000's day 60 at midnight.
  ASSERT_EQ(TwkCTimeToDateTime(951782400, &r), 1);
  EXPECT_EQ(r.year, 2000);
  EXPECT_EQ(r.dayOfYear, 60);
  // One 365-day year plus 3,723 seconds, 1 h 2 min 3 s, is 1971's first day at 3,723,000 ms.
  ASSERT_EQ(TwkCTimeToDateTime(31536000 + 3723, &r), 1);
  EXPECT_EQ(r.year, 1971);
  EXPECT_EQ(r.dayOfYear, 1);
  EXPECT_EQ(r.milliseconds, 3723000);
  TwkDateTimeSType d = {1970, 1, 0, OOP_NIL};
  EXPECT_EQ(TwkDateTimeToCTime(&d), 0);
  d = {1969, 365, 0, OOP_NIL};
  EXPECT_EQ(TwkDateTimeToCTime(&d), -86400);
  EXPECT_EQ(TakeErrorNumber(), 0);
}

// time_t over its whole range: to the record and back, and both against the
// calendar; past the last year a record holds, 2317.
TEST(CTimeTest, WholeRangeBothWays) {
  rpc_test::ResetCallState();
  std::mt19937_64 rng(3);
  std::vector<int64_t> times = {0, 86399, 86400, INT64_MAX / 2};
  // Shifting by 1 to 63 bits clears the sign bit and spreads the samples over every magnitude of a
  // non-negative time_t.
  for (int i = 0; i < 20000; i++) times.push_back(int64_t(rng() >> (1 + rng() % 63)));
  // The last second of year INT32_MAX.
  const TwkDateTimeSType last = {INT32_MAX, 365, 86399000, OOP_NIL};
  // The bound comes from the reverse conversion itself. Every time past it must fail with error
  // 2317 and leave the record's year at 0.
  const int64_t lastSecond = TwkDateTimeToCTime(&last);
  ASSERT_GT(lastSecond, 0);
  times.push_back(lastSecond);
  for (int64_t t : times) {
    TwkDateTimeSType r = {};
    if (t > lastSecond) {
      EXPECT_EQ(TwkCTimeToDateTime(t, &r), 0) << t;
      EXPECT_EQ(TakeErrorNumber(), 2317);
      EXPECT_EQ(r.year, 0);
      continue;
    }
    ASSERT_EQ(TwkCTimeToDateTime(t, &r), 1) << t;
    int64_t year = 0;
    int64_t day = 0;
    // t is never negative here, so t / 86400 rounds down to the day and t % 86400 is the second of
    // that day.
    peer::PeerCivilFromDays(t / 86400, &year, &day);
    ASSERT_EQ(r.year, year) << t;
    ASSERT_EQ(r.dayOfYear, day) << t;
    EXPECT_EQ(r.milliseconds, (t % 86400) * 1000);
    EXPECT_EQ(TwkDateTimeToCTime(&r), t);
  }
  TwkDateTimeSType r = {};
  EXPECT_EQ(TwkCTimeToDateTime(lastSecond + 1, &r), 0);
  EXPECT_EQ(TakeErrorNumber(), 2317);
  EXPECT_EQ(TwkCTimeToDateTime(-1, &r), 0);
  EXPECT_EQ(TakeErrorNumber(), 2317);
  EXPECT_EQ(TwkCTimeToDateTime(INT64_MAX, &r), 0);
  EXPECT_EQ(TakeErrorNumber(), 2317);
  // Years before 1970 and milliseconds outside a day.
  const TwkDateTimeSType early = {INT32_MIN, 1, 0, OOP_NIL};
  EXPECT_LT(TwkDateTimeToCTime(&early), 0);
  EXPECT_EQ(TakeErrorNumber(), 0);
  // Milliseconds must lie in [0, 86400000). -1 is also the answer for 1969-12-31 23:59:59, so only
  // error 2161 tells the two apart.
  for (int32_t ms : {-1, 86400000, INT32_MAX}) {
    const TwkDateTimeSType bad = {2000, 1, ms, OOP_NIL};
    EXPECT_EQ(TwkDateTimeToCTime(&bad), -1) << ms;
    EXPECT_EQ(TakeErrorNumber(), 2161);
  }
}

class DateExportTest : public ::testing::Test {
 protected:
  // The peer answers object requests before the rig starts, and TearDown requires that its store
  // recorded no faults.
  void SetUp() override {
    rpc_test::ResetCallState();
    peer::PeerServeObjectRequests(rig.session);
    rig.start();
  }
  void TearDown() override {
    rig.finish();
    EXPECT_TRUE(rig.session.store().faults.empty());
  }
  // The command codes the client sent, in order; an empty list means no request left the client.
  std::vector<uint8_t> codes() {
    std::vector<uint8_t> out;
    for (const peer::PeerCommand &c : rig.session.commands()) out.push_back(c.code);
    return out;
  }
  rpc_test::PeerRig rig{false};
};

TEST_F(DateExportTest, SmallDateAndTimesStayInTheClient) {
  // Fields in order are microseconds, offset, year and day of year. Day 2 of 2001 is one day past
  // 2001-01-01, so bits 13 and up hold kMicrosPerDay and the offset field at bits 8 to 12 holds 1
  // hour.
  TwkDateAndTime d = {0, 3600, 2001, 2};
  const OopType oop = TwkNewDateAndTime(&d);
  EXPECT_EQ(oop & 0xFF, 0x3Cu);
  EXPECT_EQ((oop >> 8) & 0x1F, 1u);
  EXPECT_EQ(oop >> 13, uint64_t(kMicrosPerDay));
  TwkDateAndTime back = {};
  EXPECT_EQ(TwkFetchDateAndTime(oop, &back), 1);
  EXPECT_EQ(back.year, 2001);
  EXPECT_EQ(back.dayOfYear, 2);
  EXPECT_EQ(back.offsetSeconds, 3600);
  // Offset bits 0x1F are -1 hour.
  EXPECT_EQ(TwkFetchDateAndTime(0x1F << 8 | 0x3C, &back), 1);
  EXPECT_EQ(back.year, 2001);
  EXPECT_EQ(back.dayOfYear, 1);
  EXPECT_EQ(back.offsetSeconds, -3600);
  TwkPosixDateAndTime p = {};
  EXPECT_EQ(TwkFetchDateAndTimePosix(oop, &p), 1);
  EXPECT_EQ(p.microseconds, TWK_MICROS_1970_TO_2001 + kMicrosPerDay);
  EXPECT_EQ(p.offsetSeconds, 3600);
  EXPECT_EQ(TwkNewDateAndTimePosix(p.microseconds, 3600), oop);
  // Other specials answer false with no error and no request.
  EXPECT_EQ(TwkFetchDateAndTime(OOP_NIL, &back), 0);
  EXPECT_EQ(back.year, 2001);
  EXPECT_EQ(TwkFetchDateAndTimePosix(TwkI32ToOop(3), &p), 0);
  EXPECT_EQ(TakeErrorNumber(), 0);
  EXPECT_TRUE(codes().empty());
}

// Each of the four cannot be encoded as a special, so each sends command 193 and comes back as an
// ordinary object.
TEST_F(DateExportTest, OthersGoToTheSessionProcess) {
  // 2001-01-01 is never encoded; an offset of half an hour cannot be; nor a
  // time before 1970.
  TwkDateAndTime first = {5, 0, 2001, 1};
  const OopType a = TwkNewDateAndTime(&first);
  TwkDateAndTime halfHour = {0, 1800, 2010, 100};
  const OopType b = TwkNewDateAndTime(&halfHour);
  const OopType c = TwkNewDateAndTimePosix(-kMicrosPerDay, 0);
  // Year 0 and day -1 are the form the peer receives for a count from 1970, the same as the
  // time-based call c in got[2]. One microsecond before 2001 lies outside the special's range.
  TwkDateAndTime posixForm = {TWK_MICROS_1970_TO_2001 - 1, 0, 0, -1};
  const OopType d = TwkNewDateAndTime(&posixForm);
  EXPECT_EQ(codes(), (std::vector<uint8_t>{193, 193, 193, 193}));
  const std::vector<peer::PeerCommand> got = rig.session.commands();
  EXPECT_EQ(got[0].items[2].asInt(), 2001);
  EXPECT_EQ(got[0].items[3].asInt(), 1);
  EXPECT_EQ(got[2].items[2].asInt(), 0);
  EXPECT_EQ(got[2].items[3].asInt(), -1);
  for (OopType o : {a, b, c, d}) EXPECT_FALSE(TwkSupIsSpecial(o));

  TwkDateAndTime back = {};
  EXPECT_EQ(TwkFetchDateAndTime(a, &back), 1);
  EXPECT_EQ(back.year, 2001);
  EXPECT_EQ(back.dayOfYear, 1);
  EXPECT_EQ(back.microseconds, 5);
  EXPECT_EQ(TwkFetchDateAndTime(b, &back), 1);
  EXPECT_EQ(back.year, 2010);
  EXPECT_EQ(back.dayOfYear, 100);
  EXPECT_EQ(back.offsetSeconds, 1800);
  TwkPosixDateAndTime p = {};
  EXPECT_EQ(TwkFetchDateAndTimePosix(c, &p), 1);
  EXPECT_EQ(p.microseconds, -kMicrosPerDay);
  EXPECT_EQ(TwkFetchDateAndTime(c, &back), 1);
  EXPECT_EQ(back.year, 1969);
  EXPECT_EQ(back.dayOfYear, 365);
  EXPECT_EQ(TwkFetchDateAndTimePosix(d, &p), 1);
  EXPECT_EQ(p.microseconds, TWK_MICROS_1970_TO_2001 - 1);
  EXPECT_EQ(TakeErrorNumber(), 0);

  // A failing request: false, and the error.
  EXPECT_EQ(TwkFetchDateAndTime(0x7777701, &back), 0);
  EXPECT_EQ(TakeErrorNumber(), peer::kPeerErrNoObject);
  EXPECT_EQ(TwkFetchDateAndTimePosix(0x7777701, &p), 0);
  EXPECT_EQ(TakeErrorNumber(), peer::kPeerErrNoObject);
}

TEST_F(DateExportTest, OlderRecordThroughTheSessionProcess) {
  const TwkDateTimeSType in = {2024, 60, 12345, OOP_NIL};
  const OopType obj = TwkNewDateTime(TWK_CLASS_DATE_TIME, &in);
  EXPECT_NE(obj, OOP_ILLEGAL);
  TwkDateTimeSType out = {};
  // Here 0 is success, the reverse of TwkFetchDateTime_, which answers 1 on success and 0 on
  // failure; on failure this form answers nonzero.
  EXPECT_EQ(TwkFetchDateTime(obj, &out), 0);
  EXPECT_EQ(out.year, 2024);
  EXPECT_EQ(out.dayOfYear, 60);
  EXPECT_EQ(out.milliseconds, 12345);
  EXPECT_EQ(out.timeZone, OOP_NIL);
  TwkDateTimeSType again = {};
  EXPECT_EQ(TwkFetchDateTime_(obj, &again), 1);
  EXPECT_EQ(again.year, 2024);
  EXPECT_EQ(TakeErrorNumber(), 0);
  // A failure without an error jump is not a success.
  TwkDateTimeSType untouched = {7, 7, 7, 7};
  // On failure the output record keeps every field it had.
  EXPECT_EQ(TwkFetchDateTime_(0x7777701, &untouched), 0);
  EXPECT_EQ(untouched.year, 7);
  EXPECT_EQ(TakeErrorNumber(), peer::kPeerErrNoObject);
  EXPECT_NE(TwkFetchDateTime(0x7777701, &untouched), 0);
  EXPECT_EQ(TakeErrorNumber(), peer::kPeerErrNoObject);
  EXPECT_EQ(TwkNewDateTime(0x7777701, nullptr), OOP_ILLEGAL);
}

}  // namespace date_time_test
