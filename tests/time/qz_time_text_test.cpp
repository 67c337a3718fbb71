/*
 * Tests for turning times into text: month and weekday names, date and time parts, locale dates,
 * fixed stamps and their invalid placeholders, NTP stamps, underscore-joined names, durations,
 * SYSTEMTIME text and hex debug lines. Most tests pin the time zone, and several run the same rows
 * in two zones to show that the output does not shift with it. scoped_locale_env sets LC_ALL,
 * LC_TIME and LANG for the locale tests and puts them back when the scope ends.
 */
#include "framework/time/qz_time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "tests/time/scoped_tz.h"

namespace {

// 2026-12-08 18:38:05 UTC, and the same with 123456789 ns.
constexpr u64 december_8_2026 = 134412286850000000ULL;
const qz::time sample(december_8_2026, 1234567.891);

// Builds a time from a raw filetime. A value of 0 gives the invalid time used by the placeholder
// rows.
qz::time at(u64 filetime) { return qz::time(filetime, time_kind_filetime); }

// Sets or unsets the locale variables for one scope and restores them.
class scoped_locale_env {
 public:
  // Index 0, 1 and 2 pair each variable name with its saved state in names_, had_ and old_. A null
  // value unsets the variable instead of setting it.
  scoped_locale_env(const char* lc_all, const char* lc_time, const char* lang) {
    set("LC_ALL", lc_all, 0);
    set("LC_TIME", lc_time, 1);
    set("LANG", lang, 2);
  }
  // A variable that existed before is set back to its old text; one that did not exist is unset
  // again.
  ~scoped_locale_env() {
    for (int i = 0; i < 3; ++i) {
      if (had_[i]) {
        setenv(names_[i], old_[i].c_str(), 1);
      } else {
        unsetenv(names_[i]);
      }
    }
  }
  // Copying is deleted so that two objects cannot restore the same variables twice.
  scoped_locale_env(const scoped_locale_env&) = delete;
  scoped_locale_env& operator=(const scoped_locale_env&) = delete;

 private:
  void set(const char* name, const char* value, int i) {
    names_[i] = name;
    const char* old = std::getenv(name);
    had_[i] = old != nullptr;
    if (old) old_[i] = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  const char* names_[3] = {};
  bool had_[3] = {};
  std::string old_[3];
};

TEST(NameTables, MonthsAndWeekdaysInAndOutOfRange) {
  EXPECT_STREQ(month_short_name(1), "Jan");
  EXPECT_STREQ(month_short_name(12), "Dec");
  EXPECT_STREQ(weekday_short_name(0), "Sun");
  EXPECT_STREQ(weekday_short_name(6), "Sat");
  // Zero, thirteen, negative and very large values all give an empty string, including 1 << 40,
  // which is not cut down into the table's range.
  for (i64 month : {i64(0), i64(13), i64(-1), i64(1) << 40}) {
    SCOPED_TRACE(month);
    EXPECT_STREQ(month_short_name(month), "");
  }
  for (i64 weekday : {i64(-1), i64(7), i64(1) << 40}) {
    SCOPED_TRACE(weekday);
    EXPECT_STREQ(weekday_short_name(weekday), "");
  }
}

TEST(FormatTimeParts, DateAndTimeForms) {
  scoped_tz tz("UTC0");
  ASSERT_TRUE(sample.valid);
  struct row {
    const char* name;
    qz::time t;
    bool with_ms, two_digit_year, nanoseconds;
    const char* date;
    const char* time_text;
  };
  // A two-digit year counts from 2000 for years from 2000 on and from 1900 before that: 1999 gives
  // 99, 2000 gives 00, 2100 gives 100. Invalid and pre-1900 times replace both strings with empty
  // ones.
  const row rows[] = {
      {"seconds", sample, false, false, false, "2026-12-08", "18:38:05"},
      {"milliseconds", sample, true, false, false, "2026-12-08", "18:38:05.123"},
      {"nanoseconds", sample, true, false, true, "2026-12-08", "18:38:05.123456789"},
      {"nanoseconds need with_ms", sample, false, false, true, "2026-12-08", "18:38:05"},
      {"two-digit year", sample, false, true, false, "26-12-08", "18:38:05"},
      {"1999 as 99", at(125911583990000000ULL), false, true, false, "99-12-31", "23:59:59"},
      {"2000 as 00", at(125912558450000000ULL), false, true, false, "00-01-02", "03:04:05"},
      {"2100 as 100", at(157497843060000000ULL), false, true, false, "100-02-03", "04:05:06"},
      {"1900 as 00", at(94354848000000000ULL), true, true, false, "00-01-01", "00:00:00.000"},
      {"invalid", at(0), true, false, false, "", ""},
      {"before 1900", at(94353984000000000ULL), true, false, false, "", ""},
  };
  // Running the same rows in JST-9 gives the same text, so these parts are printed in UTC whatever
  // the TZ setting.
  for (const char* zone : {"UTC0", "JST-9"}) {
    scoped_tz zone_tz(zone);
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + " in " + zone);
      std::string date = "old", time_text = "old";
      format_time_parts(date, time_text, r.t,
                        {.with_ms = r.with_ms, .two_digit_year = r.two_digit_year, .nanoseconds = r.nanoseconds});
      EXPECT_EQ(date, r.date);
      EXPECT_EQ(time_text, r.time_text);
    }
  }
}

TEST(FormatTimeParts, ThinForms) {
  scoped_tz tz("UTC0");
  std::string date, time_text;
  format_time_parts_ms(date, time_text, sample, false);
  EXPECT_EQ(date + " " + time_text, "2026-12-08 18:38:05.123");
  format_time_parts_s(date, time_text, sample, false);
  EXPECT_EQ(date + " " + time_text, "2026-12-08 18:38:05");
  // The wide form prints milliseconds, and for an invalid time it empties both strings.
  std::wstring wide_date = L"old", wide_time = L"old";
  format_time_parts_wide(wide_date, wide_time, sample, false);
  EXPECT_EQ(wide_date, L"2026-12-08");
  EXPECT_EQ(wide_time, L"18:38:05.123");
  format_time_parts_wide(wide_date, wide_time, at(0), false);
  EXPECT_EQ(wide_date, L"");
  EXPECT_EQ(wide_time, L"");
}

TEST(FormatTimeParts, LocaleDateFromTheEnvironment) {
  scoped_tz tz("UTC0");
  struct row {
    const char* name;
    const char* lc_all;
    const char* lc_time;
    const char* lang;
    const char* date;
  };
  // The date form comes from the first variable whose locale can be made, in the order LC_ALL,
  // LC_TIME, LANG. If none of them works, the plain yyyy-mm-dd date is used. In every case the
  // time keeps its milliseconds.
  const row rows[] = {
      // The C locale's own date form is mm/dd/yy.
      {"C locale", "C", nullptr, nullptr, "12/08/26"},
      {"LC_TIME when the default cannot be made", "no_such_locale", "C", nullptr, "12/08/26"},
      {"no locale at all falls back to the plain date", "no_such_locale", "bad_too", "bad_as_well", "2026-12-08"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    scoped_locale_env env(r.lc_all, r.lc_time, r.lang);
    std::string date, time_text;
    format_time_parts(date, time_text, sample, {.with_ms = true, .use_locale = true});
    EXPECT_EQ(date, r.date);
    EXPECT_EQ(time_text, "18:38:05.123");
  }
}

TEST(FormatLocaleDate, UnknownLocaleNameIsFalseNotAThrow) {
  scoped_tz tz("UTC0");
  std::string date = "old";
  // An unknown locale name makes the call return false and leave the date empty, with no
  // exception.
  EXPECT_FALSE(format_locale_date(date, "no_such_locale.UTF-8", sample));
  EXPECT_EQ(date, "");
  EXPECT_TRUE(format_locale_date(date, "C", sample));
  EXPECT_EQ(date, "12/08/26");
  EXPECT_FALSE(format_locale_date(date, "C", at(0)));
  EXPECT_EQ(date, "");
}

TEST(TimeStamps, TextsAndShortFormsWithPlaceholders) {
  struct row {
    const char* name;
    std::function<void(std::ostream&, const qz::time&)> write;
    const char* valid;
    const char* invalid;
  };
  // Each writer has its own placeholder for an invalid time: a single space, dashed zeros or
  // slashed zeros. append_time_text returns the extended string, with a space as its placeholder.
  const row rows[] = {
      {"write_time_text", [](std::ostream& o, const qz::time& t) { write_time_text(o, t); }, "2026-12-08 18:38:05.123",
       " "},
      {"write_time_short_ms", [](std::ostream& o, const qz::time& t) { write_time_short_ms(o, t); },
       "26-12-08 18:38:05.123", "0000-00-00 00:00:00"},
      {"write_time_short", [](std::ostream& o, const qz::time& t) { write_time_short(o, t); }, "26-12-08 18:38:05",
       "00/00/00 00:00:00"},
      {"write_time_seconds", [](std::ostream& o, const qz::time& t) { write_time_seconds(o, t); },
       "2026-12-08 18:38:05", "00/00/00 00:00:00"},
      {"append_time_text",
       [](std::ostream& o, const qz::time& t) {
         std::string text = "at ";
         o << append_time_text(text, t);
       },
       "at 2026-12-08 18:38:05.123", "at  "},
  };
  // The text is the same in EST5 as in UTC0, so these stamps are written in UTC.
  for (const char* zone : {"UTC0", "EST5"}) {
    scoped_tz tz(zone);
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + " in " + zone);
      std::ostringstream valid, invalid;
      r.write(valid, sample);
      r.write(invalid, at(0));
      EXPECT_EQ(valid.str(), r.valid);
      EXPECT_EQ(invalid.str(), r.invalid);
    }
  }
}

TEST(TimeStamps, FiletimeAndWideShortForms) {
  scoped_tz tz("UTC0");
  std::ostringstream out;
  write_filetime_short_ms(out, i64(december_8_2026 + 5 * filetime_ticks_per_ms));
  out << '|';
  // A negative filetime prints the dashed zero placeholder.
  write_filetime_short_ms(out, -i64(december_8_2026));
  EXPECT_EQ(out.str(), "26-12-08 18:38:05.005|0000-00-00 00:00:00");
  std::wostringstream wide;
  write_time_short_ms_wide(wide, sample);
  EXPECT_EQ(wide.str(), L"26-12-08 18:38:05.123");
}

TEST(NtpTimestamp, HexWordsAndUtcText) {
  scoped_tz tz("JST-9");
  // The stamp's memory image: big-endian seconds since 1900, then big-endian fraction.
  auto stamp_of = [](u32 seconds, u32 fraction) {
    const u8 bytes[8] = {u8(seconds >> 24), u8(seconds >> 16), u8(seconds >> 8), u8(seconds),
                         u8(fraction >> 24), u8(fraction >> 16), u8(fraction >> 8), u8(fraction)};
    u64 image;
    std::memcpy(&image, bytes, sizeof image);
    return ntp_timestamp::from_image(image);
  };
  // 94354848000000000 is the filetime of 1900-01-01, as the "1900 as 00" row above shows, so this
  // gives seconds since 1900.
  const u32 seconds_2026 = u32((december_8_2026 - 94354848000000000ULL) / filetime_ticks_per_second);
  struct row {
    const char* name;
    u32 seconds, fraction;
    const char* expected;
  };
  // The words print as eight lowercase hex digits each, joined by a dot. The UTC date follows only
  // when the stamp reads as a valid time, and the fraction 0x80000000 prints as .500000000 even
  // under JST-9.
  const row rows[] = {
      {"half a second", seconds_2026, 0x80000000u, "eec2cd0d.80000000 : [2026-12-08 18:38:05.500000000 UTC]"},
      {"no fraction", seconds_2026, 0, "eec2cd0d.00000000 : [2026-12-08 18:38:05.000000000 UTC]"},
      {"the first second of 1970 is no time", 2208988800u, 1, "83aa7e80.00000001"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::ostringstream out;
    write_ntp_time(out, stamp_of(r.seconds, r.fraction));
    EXPECT_EQ(out.str(), r.expected);
  }
}

TEST(FiletimeName, PartsSwitchedOnAndOff) {
  scoped_tz tz("UTC0");
  const u64 value = december_8_2026 + 123 * filetime_ticks_per_ms;
  struct row {
    const char* name;
    u64 filetime;
    bool hhmm, ss, ms;
    const char* expected;
  };
  // Date parts are joined by underscores, hour and minute share one four-digit field, and each
  // flag adds its own field. Invalid and pre-1900 values print the all-zero template.
  const row rows[] = {
      {"all", value, true, true, true, "2026_12_08_1838_05_123"},
      {"date only", value, false, false, false, "2026_12_08"},
      {"seconds only", value, false, true, false, "2026_12_08_05"},
      {"hour and minute", value, true, false, false, "2026_12_08_1838"},
      {"milliseconds only", value, false, false, true, "2026_12_08_123"},
      {"invalid", 0, true, true, true, "0000_00_00_0000_00_000"},
      {"before 1900 prints zeros", 94353984000000000ULL, true, true, true, "0000_00_00_0000_00_000"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::ostringstream out;
    write_filetime_name(out, r.filetime, r.hhmm, r.ss, r.ms);
    EXPECT_EQ(out.str(), r.expected);
  }
  std::ostringstream all, none;
  write_filetime_name_all(all, value, true);
  write_filetime_name_all(none, value, false);
  EXPECT_EQ(all.str(), "2026_12_08_1838_05_123");
  EXPECT_EQ(none.str(), "2026_12_08");
  std::wostringstream wide;
  write_filetime_name_wide(wide, value, true);
  EXPECT_EQ(wide.str(), L"2026_12_08_1838_05_123");
}

TEST(DurationText, DaysHoursMinutesSeconds) {
  struct row {
    u32 seconds;
    const char* expected;
  };
  // Zero and 0xFFFFFFFF both give an empty string. A unit that is zero is left out, a count of 1
  // takes the singular word, and 0xFFFFFFFE is the largest value that is spelled out.
  const row rows[] = {
      {0, ""},
      {0xFFFFFFFFu, ""},
      {59, "59 secs"},
      {1, "1 sec"},
      {60, "1 min"},
      {122, "2 mins 2 secs"},
      {3661, "1 hour 1 min 1 sec"},
      {7200, "2 hours"},
      {86400, "1 day"},
      {172800, "2 days"},
      {90061, "1 day 1 hour 1 min 1 sec"},
      {0xFFFFFFFEu, "49710 days 6 hours 28 mins 14 secs"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.seconds);
    EXPECT_EQ(duration_to_text(r.seconds), r.expected);
  }
}

TEST(SystemtimeText, SlashForm) {
  SYSTEMTIME st;
  st.wYear = 2026;
  st.wMonth = 12;
  st.wDay = 8;
  st.wHour = 18;
  st.wMinute = 38;
  st.wSecond = 5;
  st.wMilliseconds = 7;
  std::string out = "old";
  // The form is mm/dd/yyyy : hh:mm:ss.mmm. Even an all-zero SYSTEMTIME returns true and prints
  // zero fields.
  EXPECT_TRUE(systemtime_to_text(out, st));
  EXPECT_EQ(out, "12/08/2026 : 18:38:05.007");
  EXPECT_TRUE(systemtime_to_text(out, SYSTEMTIME()));
  EXPECT_EQ(out, "00/00/0000 : 00:00:00.000");
}

TEST(TimeDebugLines, DosTimeAndFiletime) {
  scoped_tz tz("EST5");
  // 2024-03-05 07:08:10: date word in the low half, time word in the high half.
  const u32 dos_date = (44u << 9) | (3u << 5) | 5u;
  const u32 dos_time = (7u << 11) | (8u << 5) | 5u;
  // For this function the date word sits in the low 16 bits and the time word in the high 16 bits.
  const u32 dos = dos_date | dos_time << 16;
  std::ostringstream out;
  // The returned value is the width of the field printed (4 for a DOS time, 8 for a filetime), not
  // the last argument. A zero DOS value prints "[ ]".
  EXPECT_EQ(debug_output_dos_time(out, "mod", dos, 0x20, 4), 4u);
  EXPECT_EQ(debug_output_dos_time(out, "bad", 0, 0x24, 4), 4u);
  EXPECT_EQ(debug_output_filetime(out, "ft", december_8_2026, 0x28, 4), 8u);
  // In this form the name is padded to three columns ("ft  :"). Under EST5 the DOS time prints its
  // own wall-clock fields, and the filetime still prints 18:38:05.
  EXPECT_EQ(out.str(),
            "00000020 : mod : 39055865 [2024-03-05 07:08:10.000]\n"
            "00000024 : bad : 00000000 [ ]\n"
            "00000028 : ft  : 01dd874343246480 [2026-12-08 18:38:05.000]\n");

  std::ostringstream sink_out;
  const debug_sink on{1, &sink_out}, off{0, &sink_out}, no_stream{1, nullptr};
  // A sink that is off, or that has no stream, writes nothing and returns 0.
  EXPECT_EQ(debug_sink_output_dos_time(off, "mod", dos, 0, 0), 0u);
  EXPECT_EQ(debug_sink_output_filetime(no_stream, "ft", december_8_2026, 0, 0), 0u);
  EXPECT_EQ(sink_out.str(), "");
  EXPECT_EQ(debug_sink_output_dos_time(on, "mod", dos, 0, 0), 4u);
  EXPECT_EQ(debug_sink_output_filetime(on, "ft", december_8_2026, 0, 0), 8u);
  // The sink form writes the name without padding, and there is no space before the colon.
  EXPECT_EQ(sink_out.str(),
            "00000000 : mod: 39055865 [2024-03-05 07:08:10.000]\n"
            "00000000 : ft: 01dd874343246480 [2026-12-08 18:38:05.000]\n");
}

}  // namespace
