/*
 * Exercises the conversions between FILETIME tick counts, Unix seconds, broken-down records
 * (time_fields, SYSTEMTIME, struct tm) and DOS date/time words. Most tests are tables of rows
 * whose expected fields are checked through expect_fields or expect_tm. The C library's gmtime_r,
 * wrapped by platform_gmtime, serves as the reference for UTC fields. Failure paths are checked
 * for what they leave behind: some functions zero their output, some leave it as it was, and some
 * write a fixed value. Local-time tests set TZ through scoped_tz or setenv and then call tzset, so
 * the zone offset read by the code under test follows each change.
 */
#include "framework/time/qz_filetime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "tests/time/scoped_tz.h"

namespace {

// Expected calendar fields hold a 1-based month and the full year, as time_fields stores them.
struct civil {
  int year, month, day, hour, minute, second;
};

// Compares only the six calendar and clock fields; the callers check weekday and sub-second fields
// themselves.
void expect_fields(const time_fields& f, const civil& c) {
  EXPECT_EQ(f.wYear, c.year);
  EXPECT_EQ(f.wMonth, c.month);
  EXPECT_EQ(f.wDay, c.day);
  EXPECT_EQ(f.wHour, c.hour);
  EXPECT_EQ(f.wMinute, c.minute);
  EXPECT_EQ(f.wSecond, c.second);
}

// Compares field by field, including weekday and day of year, so a conversion must fill those too;
// tm_isdst is not compared here.
void expect_tm(const struct tm& got, const struct tm& want) {
  EXPECT_EQ(got.tm_year, want.tm_year);
  EXPECT_EQ(got.tm_mon, want.tm_mon);
  EXPECT_EQ(got.tm_mday, want.tm_mday);
  EXPECT_EQ(got.tm_hour, want.tm_hour);
  EXPECT_EQ(got.tm_min, want.tm_min);
  EXPECT_EQ(got.tm_sec, want.tm_sec);
  EXPECT_EQ(got.tm_wday, want.tm_wday);
  EXPECT_EQ(got.tm_yday, want.tm_yday);
}

// Gives the C library's UTC breakdown as the reference; the value-initialised tm keeps any field
// gmtime_r does not set at zero.
struct tm platform_gmtime(i64 seconds) {
  const time_t t = time_t(seconds);
  struct tm out {};
  gmtime_r(&t, &out);
  return out;
}

TEST(FiletimeToBrokenDownTime, NamedInstants) {
  struct row {
    const char* name;
    u64 filetime;
    civil want;
    int day_of_week;
    u64 remainder;  // 100-ns ticks within the second
  };
  // The remainder is the FILETIME modulo 10000000. For example, 0x7FFFFFFFFFFFFFFF is
  // 9223372036854775807, whose last seven digits 4775807 give 477 ms and 477580 µs. Weekday 0 is
  // Sunday, so the weekday 1 in the first row makes 1601-01-01 a Monday.
  const row rows[] = {
      {"zero is 1601-01-01, a Monday", 0, {1601, 1, 1, 0, 0, 0}, 1, 0},
      {"unix epoch, a Thursday", 116444736000000000, {1970, 1, 1, 0, 0, 0}, 4, 0},
      {"last tick of leap year 2000", 126227807999999999, {2000, 12, 31, 23, 59, 59}, 0, 9999999},
      {"first tick of 2001", 126227808000000000, {2001, 1, 1, 0, 0, 0}, 1, 0},
      {"3112-12-31, where the year estimate is two ahead", 477140112000000000, {3112, 12, 31, 12, 0, 0}, 2, 0},
      {"3113-01-01", 477140544000000000, {3113, 1, 1, 0, 0, 0}, 3, 0},
      {"largest FILETIME", 0x7FFFFFFFFFFFFFFFULL, {30828, 9, 14, 2, 48, 5}, 4, 4775807},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    time_fields f;
    ASSERT_TRUE(filetime_to_broken_down_time(f, r.filetime));
    expect_fields(f, r.want);
    EXPECT_EQ(f.wDayOfWeek, r.day_of_week);
    // All four sub-second fields come from the same tick remainder: ms is ticks/10000, µs is
    // ticks/10, ns is ticks*100 and ps is ticks*100000. So 9999999 ticks give 999 ms and 999999900
    // ns.
    EXPECT_EQ(f.wMilliseconds, r.remainder / 10000);
    EXPECT_EQ(f.microseconds, r.remainder / 10);
    EXPECT_EQ(f.nanoseconds, r.remainder * 100);
    EXPECT_EQ(f.picoseconds, r.remainder * 100000);
  }
}

TEST(FiletimeToBrokenDownTime, TopBitGivesFalseAndZeroedRecord) {
  // Any value with bit 63 set lies outside the FILETIME range; the lowest and the highest such
  // value are both tried.
  for (u64 filetime : {0x8000000000000000ULL, 0xFFFFFFFFFFFFFFFFULL}) {
    time_fields f;
    // Nonzero presets show that the record is actively cleared on failure, not just left unset.
    f.wYear = 7;
    f.picoseconds = 9;
    EXPECT_FALSE(filetime_to_broken_down_time(filetime, f));
    EXPECT_EQ(f.wYear, 0);
    EXPECT_EQ(f.picoseconds, 0u);
    // The SYSTEMTIME function differs: on failure it leaves its output as it was, which the preset
    // year 1234 shows.
    SYSTEMTIME st;
    st.wYear = 1234;
    EXPECT_FALSE(filetime_to_systemtime(filetime, st));
    EXPECT_EQ(st.wYear, 1234) << "left as it was";
  }
}

// Every day of the FILETIME range, against a calendar stepped one day at a
// time; the FILETIME of each date must come back through the inverse too.
TEST(FiletimeToBrokenDownTime, EveryDayFrom1601To30827) {
  int year = 1601, month = 1, day = 1;
  u64 day_index = 0;
  int mismatches = 0;
  // Stops after five mismatches to keep the output short. The loop ends after year 30827, the last
  // full year, because the largest FILETIME falls in September 30828.
  while (year <= 30827 && mismatches < 5) {
    // Moves the tested second around the clock from one day to the next: day 1 gets 7919 s
    // (02:11:59) and day 2 gets 15838 s (04:23:58).
    const u64 second_of_day = (day_index * 7919) % 86400;
    // Adds day ticks, the chosen second and fewer than 10000000 extra ticks. The extra ticks stay
    // inside that second, so they never move the date or clock fields.
    const u64 filetime = day_index * 864000000000ULL + second_of_day * 10000000 + day_index % 10000000;
    time_fields f;
    const bool ok = filetime_to_broken_down_time(f, filetime);
    // Day 0 is a Monday (1), so each weekday is one ahead of its day index, modulo 7.
    const int weekday = int((day_index + 1) % 7);
    if (!ok || f.wYear != year || f.wMonth != month || f.wDay != day || f.wDayOfWeek != weekday ||
        f.wHour != second_of_day / 3600 || f.wMinute != second_of_day / 60 % 60 || f.wSecond != second_of_day % 60) {
      ADD_FAILURE() << "day " << day_index << " expected " << year << "-" << month << "-" << day << " got "
                    << f.wYear << "-" << f.wMonth << "-" << f.wDay;
      ++mismatches;
    }
    // The inverse gets only whole seconds, all of them in tm_sec (up to 86399).
    // broken_down_time_to_filetime must therefore carry extra seconds into minutes and hours, and
    // the expected value leaves out the sub-second ticks.
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_sec = int(second_of_day);
    if (broken_down_time_to_filetime(tm, 0) != day_index * 864000000000ULL + second_of_day * 10000000) {
      ADD_FAILURE() << "inverse of " << year << "-" << month << "-" << day;
      ++mismatches;
    }
    // The Gregorian leap rule steps the reference calendar on its own, apart from the code under
    // test.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int month_length = month == 2 ? (leap ? 29 : 28) : (month == 4 || month == 6 || month == 9 || month == 11) ? 30 : 31;
    if (++day > month_length) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
    ++day_index;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(FiletimeToBrokenDownTime, FractionFromDouble) {
  time_fields f;
  // The fraction is in 100 ns ticks within the second: 1234567.5 ticks are 123456750 ns, which
  // truncate to 123 ms and 123456 µs.
  ASSERT_TRUE(filetime_to_broken_down_time_frac(116444736000000000, f, 1234567.5));
  EXPECT_EQ(f.wYear, 1970);
  EXPECT_EQ(f.wMilliseconds, 123);
  EXPECT_EQ(f.microseconds, 123456u);
  EXPECT_EQ(f.nanoseconds, 123456750u);
  EXPECT_EQ(f.picoseconds, 123456750000u);
  // A negative value, a whole second (1e7 ticks) and a value far past any tick count are each
  // refused.
  for (double bad : {-1.0, 1e7, 1e300}) {
    EXPECT_FALSE(filetime_to_broken_down_time_frac(116444736000000000, f, bad)) << bad;
  }
}

TEST(BrokenDownTimeToFiletime, MonthCarriesIntoYearAndIsWrittenBack) {
  struct row {
    const char* name;
    int year, month;  // tm_year, tm_mon as given
    int want_year, want_month;
  };
  // Month overflow folds into the year by floor division. Month 12 becomes year+1 with month 0,
  // month -13 goes two years back to month 11 (December), and month 25 goes two years on to month
  // 1 (February).
  const row rows[] = {
      {"month 12 is January of the next year", 2023 - 1900, 12, 2024, 1},
      {"month -1 is December of the previous year", 2024 - 1900, -1, 2023, 12},
      {"month -13 borrows two years", 2024 - 1900, -13, 2022, 12},
      {"month 25", 2024 - 1900, 25, 2026, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    struct tm tm {};
    tm.tm_year = r.year;
    tm.tm_mon = r.month;
    tm.tm_mday = 1;
    time_fields f;
    // Decoding the FILETIME that was produced gives the true date, and the checks that follow show
    // the normalised year and month were also written back into tm.
    ASSERT_TRUE(filetime_to_broken_down_time(f, broken_down_time_to_filetime(tm, 0)));
    EXPECT_EQ(f.wYear, r.want_year);
    EXPECT_EQ(f.wMonth, r.want_month);
    EXPECT_EQ(tm.tm_mon, r.want_month - 1);
    EXPECT_EQ(tm.tm_year, r.want_year - 1900);
  }
}

TEST(BrokenDownTimeToFiletime, LeapDayCountedOnlyInLeapYears) {
  struct row {
    int year;
    u64 days_from_feb_28_to_mar_1;
  };
  // 2000 and 2400 are leap centuries, while 2100 and 2300 are not. In a leap year Feb 29 lies
  // between the two dates, which makes the gap two days.
  for (const row& r : {row{2000, 2}, row{2400, 2}, row{2100, 1}, row{2300, 1}, row{2024, 2}, row{2023, 1}}) {
    struct tm feb {};
    feb.tm_year = r.year - 1900;
    feb.tm_mon = 1;
    feb.tm_mday = 28;
    struct tm mar = feb;
    mar.tm_mon = 2;
    mar.tm_mday = 1;
    EXPECT_EQ(broken_down_time_to_filetime(mar, 0) - broken_down_time_to_filetime(feb, 0),
              r.days_from_feb_28_to_mar_1 * 864000000000ULL)
        << r.year;
  }
}

TEST(BrokenDownTimeToFiletime, FieldsAddTheirWeightAndMilliseconds) {
  struct tm tm {};
  tm.tm_year = 70;
  tm.tm_mday = 1;
  tm.tm_hour = 25;
  tm.tm_min = -1;
  // Out-of-range fields still add their weight: hour 25 and minute -1 add 89940 s, and the 250 ms
  // argument adds 2500000 ticks.
  EXPECT_EQ(broken_down_time_to_filetime(tm, 250), 116444736000000000ULL + (25 * 3600 - 60) * 10000000ULL + 2500000);
}

TEST(BrokenDownTimeToFiletime, InstantsOutsideTheRangeHaveTheTopBit) {
  struct row {
    const char* name;
    int year;
    int mday;
  };
  // Each row lies before 1601 or past the end of the range, so the result must carry bit 63
  // instead of a value that looks valid.
  const row rows[] = {
      {"year 1600", 1600, 1},
      {"year 40000", 40000, 1},
      // Wrapping arithmetic would land this one back on a plausible date.
      {"year 60000", 60000, 1},
      {"huge day of month", 2000, 2000000000},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    struct tm tm {};
    tm.tm_year = r.year - 1900;
    tm.tm_mday = r.mday;
    EXPECT_NE(broken_down_time_to_filetime(tm, 0) >> 63, 0u);
  }
}

TEST(DosDateTime, RangeAndRounding) {
  struct row {
    const char* name;
    u64 filetime;
    bool ok;
    u16 date, time;
  };
  // The first instant the DOS form accepts.
  const u64 jan_1_1980 = 119600064000000000;
  // The DOS date packs (year − 1980) << 9, month << 5 and the day, so 1980-01-01 is 0x0021. The
  // DOS time packs hour << 11, minute << 5 and the seconds halved. An odd second rounds up (13
  // becomes 7), but 59 gives 29 so it stays in its minute.
  const row rows[] = {
      {"1979-12-31 is before the range", 119599200000000000, false, 0xAAAA, 0xBBBB},
      {"2038-01-01 is after the range", 137903904000000000, false, 0xAAAA, 0xBBBB},
      {"1980-01-01 00:00:00", jan_1_1980, true, 0x0021, 0},
      {"odd second 13 rounds up to field 7", jan_1_1980 + 13 * 10000000ULL, true, 0x0021, 7},
      {"second 59 stays in the minute", jan_1_1980 + 59 * 10000000ULL, true, 0x0021, 29},
      {"2037-12-31 23:59:58", 137903903980000000, true, u16((57 << 9) | (12 << 5) | 31), u16((23 << 11) | (59 << 5) | 29)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The preset words show that a refused instant leaves the output untouched.
    dos_datetime dos{0xAAAA, 0xBBBB};
    EXPECT_EQ(filetime_to_dos_datetime(r.filetime, dos), r.ok);
    EXPECT_EQ(dos.date, r.date);
    EXPECT_EQ(dos.time, r.time);
  }
}

TEST(UnixToStructTm, YearLimitsAndNegativeInput) {
  struct tm tm {};
  // This is the last accepted second; tm_year counts from 1900, so 1100 means year 3000.
  ASSERT_TRUE(unix_to_struct_tm(32535215999, tm));  // 3000-12-31 23:59:59
  EXPECT_EQ(tm.tm_year, 1100);
  EXPECT_EQ(tm.tm_mon, 11);
  EXPECT_EQ(tm.tm_mday, 31);
  EXPECT_EQ(tm.tm_sec, 59);
  // One second later is past the range, so the call returns false and zeroes the record.
  EXPECT_FALSE(unix_to_struct_tm(32535216000, tm));
  EXPECT_EQ(tm.tm_year, 0) << "zeroed";
  EXPECT_EQ(tm.tm_mday, 0);
  tm.tm_year = 99;
  // Negative seconds are refused before anything is written.
  EXPECT_FALSE(unix_to_struct_tm(-1, tm));
  EXPECT_EQ(tm.tm_year, 99) << "untouched";
  // With added hours an overflowing sum is still refused, and so is INT64_MAX on the local path.
  EXPECT_FALSE(unix_to_struct_tm(INT64_MAX, tm, 5.5f));
  EXPECT_FALSE(unix_to_local_struct_tm(u64(INT64_MAX), tm));
}

TEST(UnixToStructTm, MatchesPlatformGmtime) {
  // Each step is 3196776 s (37 days less 37 s plus 13 s), so the samples spread over weekdays,
  // days of year and clock times up to the end of 3000.
  for (i64 s = 0; s < 32535216000; s += 86399 * 37 + 13) {
    struct tm tm {};
    ASSERT_TRUE(unix_to_struct_tm(s, tm)) << s;
    expect_tm(tm, platform_gmtime(s));
    // Stops at the first failing instant so one mismatch doesn't flood the log.
    if (HasFailure()) FAIL() << "seconds " << s;
  }
}

// Hours used to be added in single precision: present-day seconds sit where
// a float steps by 128, so the sum could be off by up to 64 seconds.
TEST(UnixToStructTm, HoursAddExactSeconds) {
  // Uses whole, half, quarter and negative hour offsets; the expected value shifts the seconds by
  // the offset before the UTC breakdown.
  for (float hours : {5.5f, -3.5f, 1.0f, 5.75f}) {
    for (i64 s = 1700000000; s < 1700000000 + 300; s += 7) {
      struct tm tm {};
      ASSERT_TRUE(unix_to_struct_tm(s, tm, hours));
      expect_tm(tm, platform_gmtime(s + i64(hours * 3600)));
      if (HasFailure()) FAIL() << "seconds " << s << " hours " << hours;
    }
  }
}

TEST(FiletimeToStructTm, UtcFieldsFrom1970Only) {
  struct tm tm {};
  // 1434369600 is (130788432000000000 − 116444736000000000) / 10000000, the same instant in Unix
  // seconds.
  ASSERT_TRUE(filetime_to_struct_tm(130788432000000000, tm));  // 2015-06-15 12:00
  expect_tm(tm, platform_gmtime(1434369600));
  // Instants before 1970 and values with bit 63 set are both refused.
  EXPECT_FALSE(filetime_to_struct_tm(110263680000000000, tm)) << "1950";
  EXPECT_FALSE(filetime_to_struct_tm(0x8000000000000000ULL, tm));
}

TEST(UnixToGmtime, AnySecondsMatchPlatformGmtime) {
  // Far past and far future included: no year limit and no estimate overshoot.
  for (i64 s = -200000000000; s < 900000000000; s += 1099999937) {
    // The tm is left uninitialised, so unix_to_gmtime must itself write every field that is
    // compared.
    struct tm tm;
    unix_to_gmtime(tm, s);
    expect_tm(tm, platform_gmtime(s));
    if (HasFailure()) FAIL() << "seconds " << s;
  }
  struct tm tm;
  // One second before the epoch is 1969-12-31 23:59:59, so negative input floors toward the
  // earlier day.
  unix_to_gmtime(tm, -1);
  EXPECT_EQ(tm.tm_year, 69);
  EXPECT_EQ(tm.tm_hour, 23);
  EXPECT_EQ(tm.tm_isdst, 0);
}

TEST(TmToUnixSeconds, NormalisesAndRefusesBefore1970) {
  struct row {
    const char* name;
    unix_time_parts parts;
    bool ok;
    i64 want;
  };
  // Each part holds, in order, seconds, minutes, hours, day, month counted from 0, and years since
  // 1900, as the epoch row {0,0,0,1,0,70} shows. Each field is normalised into the next larger
  // one, and 146097 days make one 400-year Gregorian cycle. A refused instant still writes -1 over
  // the preset 12345.
  const row rows[] = {
      {"epoch, no added hours", {0, 0, 0, 1, 0, 70}, true, 0},
      {"2000-02-29", {0, 0, 0, 29, 1, 100}, true, 951782400},
      {"negative seconds borrow from the minute", {-1, 0, 0, 2, 0, 70}, true, 86399},
      {"day 0 is the last day of the month before", {0, 0, 0, 0, 2, 100}, true, 951782400},
      {"month 12 is January next year", {0, 0, 0, 1, 12, 99}, true, 946684800},
      {"hour 48", {0, 0, 48, 1, 0, 70}, true, 172800},
      {"a large day count", {0, 0, 0, 1 + 146097 * 3, 0, 70}, true, 146097LL * 3 * 86400},
      {"1969 is refused", {59, 59, 23, 31, 11, 69}, false, -1},
      {"borrowing back into 1969 is refused", {-1, 0, 0, 1, 0, 70}, false, -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    i64 out = 12345;
    EXPECT_EQ(tm_to_unix_seconds(r.parts, out), r.ok);
    EXPECT_EQ(out, r.want);
  }
}

// Seconds since 1970 exist only from 1970 on: an earlier instant is refused with 0, never
// wrapped into a huge number reported as a success.
TEST(SystemTime, UnixSecondsFrom1970On) {
  struct seconds_case {
    const char* name;
    u16 year, month, day, hour, minute, second, millisecond;
    bool result;
    u64 seconds;
  };
  // Milliseconds are dropped (999 still gives 0), and a refused date writes 0 over the preset 77.
  const seconds_case cases[] = {
      {"2015", 2015, 6, 15, 12, 0, 0, 123, true, 1434369600},
      {"the epoch", 1970, 1, 1, 0, 0, 0, 0, true, 0},
      {"within the epoch's second", 1970, 1, 1, 0, 0, 0, 999, true, 0},
      {"a second before", 1969, 12, 31, 23, 59, 59, 0, false, 0},
      {"1969-06-01", 1969, 6, 1, 0, 0, 0, 0, false, 0},
      {"1601", 1601, 1, 1, 0, 0, 0, 0, false, 0},
      {"before 1601", 1500, 1, 1, 0, 0, 0, 0, false, 0},
  };
  for (const seconds_case& c : cases) {
    SCOPED_TRACE(c.name);
    SYSTEMTIME st;
    st.wYear = c.year;
    st.wMonth = c.month;
    st.wDay = c.day;
    st.wHour = c.hour;
    st.wMinute = c.minute;
    st.wSecond = c.second;
    st.wMilliseconds = c.millisecond;
    u64 seconds = 77;
    EXPECT_EQ(systemtime_to_unix_seconds(st, seconds), c.result);
    EXPECT_EQ(seconds, c.seconds);
  }
}

TEST(SystemTime, RoundTripsThroughFiletime) {
  const u64 filetime = 130788432001230000;  // 2015-06-15 12:00:00.123
  // The 1230000 ticks past the whole second are 123 ms; converting back through FILETIME must
  // restore the exact tick count.
  const SYSTEMTIME st(filetime);
  EXPECT_EQ(st.wYear, 2015);
  EXPECT_EQ(st.wMonth, 6);
  EXPECT_EQ(st.wDayOfWeek, 1);
  EXPECT_EQ(st.wMilliseconds, 123);
  EXPECT_EQ(FILETIME(st).value(), filetime);

  struct tm tm = platform_gmtime(1434369600);
  SYSTEMTIME from_tm;
  // The preset 5 and the expected 0 show that wDayOfWeek is written as 0, not copied from the tm,
  // whose weekday for 2015-06-15 is 1.
  from_tm.wDayOfWeek = 5;
  systemtime_from_tm(from_tm, tm);
  EXPECT_EQ(from_tm.wYear, 2015);
  EXPECT_EQ(from_tm.wHour, 12);
  EXPECT_EQ(from_tm.wDayOfWeek, 0);
}

TEST(SystemTime, WindowsSystemtimeByKind) {
  SYSTEMTIME st;
  // The third argument sets how the value is read: 8 takes it as Unix seconds and 1 as a FILETIME.
  // Another kind, or a negative value, leaves the record cleared.
  _windows_systemtime(st, 1434369600, 8);
  EXPECT_EQ(st.wYear, 2015);
  EXPECT_EQ(st.wDayOfWeek, 1);
  EXPECT_EQ(st.wHour, 12);
  _windows_systemtime(st, 130788432001230000, 1);
  EXPECT_EQ(st.wMilliseconds, 123);
  _windows_systemtime(st, 130788432001230000, 16);
  EXPECT_EQ(st.wYear, 0) << "another kind leaves the record cleared";
  _windows_systemtime(st, -5, 1);
  EXPECT_EQ(st.wYear, 0);
}

TEST(LocalTime, IsUtcPlusTheZoneOffsetOfNow) {
  struct row {
    const char* zone;
    i32 offset;
  };
  // glibc gives a zone's standard offset whatever the date; the daylight
  // state of the converted instant is never looked at.
  const row rows[] = {{"UTC0", 0}, {"IST-5:30", 19800}, {"NST3:30", -12600}, {"EST5EDT,M3.2.0,M11.1.0", -18000}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.zone);
    // scoped_tz sets TZ for the scope of the row. POSIX TZ signs count positive to the west, so
    // "IST-5:30" is +19800 s and "NST3:30" is −12600 s.
    scoped_tz tz(r.zone);
    EXPECT_EQ(local_utc_offset_seconds(), r.offset);
    for (i64 s : {i64(1700000000), i64(1720000000) /* July */}) {
      struct tm tm {};
      ASSERT_TRUE(unix_to_local_struct_tm(u64(s), tm));
      // The local fields are the UTC breakdown of the shifted second, with tm_isdst always 0.
      expect_tm(tm, platform_gmtime(s + r.offset));
      EXPECT_EQ(tm.tm_isdst, 0);
      struct tm from_filetime {};
      // The same instant given as a FILETIME must produce the same local fields.
      ASSERT_TRUE(filetime_to_local_struct_tm(116444736000000000ULL + u64(s) * 10000000, from_filetime));
      expect_tm(from_filetime, tm);
    }
  }
}

// The offset is kept between calls: a TZ changed back and forth within one second, unset or
// set empty, must still give each zone's own offset, on every call and on another thread.
TEST(LocalTime, OffsetFollowsEveryChangeOfTz) {
  const char* old = std::getenv("TZ");
  // Copied into a string because the pointer from getenv may not survive the setenv calls that
  // follow.
  const std::string saved = old != nullptr ? old : "";
  unsetenv("TZ");
  tzset();
  // The offset with TZ unset depends on the host's zone, so it is measured here and then used as
  // the expected value for the unset steps.
  const i32 unset_offset = local_utc_offset_seconds();
  struct step {
    const char* zone;  // null: TZ unset
    i32 offset;
  };
  // glibc treats an empty TZ as UTC, which gives 0. Zones alternate from step to step so that any
  // stale cached offset shows up.
  const step steps[] = {
      {"UTC0", 0},          {"IST-5:30", 19800},
      {"UTC0", 0},          {"NST3:30", -12600},
      {"", 0},              {nullptr, unset_offset},
      {"IST-5:30", 19800},  {"EST5EDT,M3.2.0,M11.1.0", -18000},
      {nullptr, unset_offset}, {"NST3:30", -12600},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.zone != nullptr ? s.zone : "(unset)");
    if (s.zone != nullptr) {
      setenv("TZ", s.zone, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    // Three calls in a row catch an offset that is right once and then goes back to an older
    // value.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(local_utc_offset_seconds(), s.offset);
    struct tm tm {};
    ASSERT_TRUE(unix_to_local_struct_tm(1700000000, tm));
    expect_tm(tm, platform_gmtime(1700000000 + s.offset));
    i32 on_thread = 1;
    // A fresh thread must read the same offset, so the value cannot be held per thread alone.
    std::thread([&on_thread] { on_thread = local_utc_offset_seconds(); }).join();
    EXPECT_EQ(on_thread, s.offset);
  }
  // Restores the caller's TZ so later tests see the original zone.
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(LocalTime, ExistsFrom1970To3000Only) {
  scoped_tz tz("IST-5:30");
  struct tm tm {};
  // A value with bit 63 set has no time at all, so it has no local time either.
  EXPECT_FALSE(filetime_to_local_struct_tm(0x8000000000000000ULL, tm)) << "no time is no local time";
  EXPECT_FALSE(filetime_to_local_struct_tm(110263680000000000, tm)) << "1950";
  // +5:30 carries this late-3000 UTC instant into 3001 locally, so the upper bound applies to the
  // local date, not the UTC one.
  EXPECT_FALSE(unix_to_local_struct_tm(32535215999 - 3600, tm)) << "3000-12-31 23:00 UTC is 3001 locally";
  // The epoch is 05:30 in this zone.
  EXPECT_TRUE(unix_to_local_struct_tm(0, tm));
  EXPECT_EQ(tm.tm_hour, 5);
  EXPECT_EQ(tm.tm_min, 30);

  // This nested zone replaces IST until it goes out of scope.
  scoped_tz west("EST5");
  // West of UTC the lower bound moves too: 18000 s is the first second that is 1970 locally.
  EXPECT_FALSE(unix_to_local_struct_tm(3600, tm)) << "01:00 UTC on 1970-01-01 is 1969 locally";
  EXPECT_TRUE(unix_to_local_struct_tm(18000, tm));
  EXPECT_EQ(tm.tm_hour, 0);
}

TEST(LocalTime, MktimeAndYearNow) {
  scoped_tz tz("UTC0");
  // 1577836800 is 2020-01-01 00:00 UTC; with TZ at UTC0 the local conversion must return it
  // unchanged.
  struct tm tm = platform_gmtime(1577836800);
  i64 out = 0;
  EXPECT_TRUE(local_struct_tm_to_unix(tm, out));
  EXPECT_EQ(out, 1577836800);
  // The epoch itself is refused, and 0 is written to out.
  tm = platform_gmtime(0);
  EXPECT_FALSE(local_struct_tm_to_unix(tm, out));
  EXPECT_EQ(out, 0);
  const time_t now = ::time(nullptr);
  // Under UTC0 the local year is the UTC year of the current time.
  EXPECT_EQ(local_year_now(), u32(platform_gmtime(now).tm_year + 1900));
}

}  // namespace
