/*
 * Prints qz::time values as a date text and a time text, in one of two ways: from a
 * time_format_spec whose bits parse_date_time_format packed from the patterns once, or by reading
 * the date and time patterns again on every call in format_time_custom, which the pattern,
 * no-fraction and FILETIME wrappers all go through. A spec whose flags are 0 falls back to
 * "yyyy-mm-dd" and "hh:mm:ss.xxx". text_by_spec writes those defaults into the caller's spec, so
 * later calls reuse them. Fraction digits come from the run of "x" in the time pattern and are
 * cut, not rounded.
 */
#include "framework/time/qz_time_format.h"

#include "framework/time/qz_time_text.h"

namespace {

constexpr size_t npos = std::string::npos;

const char* const default_date_pattern = "yyyy-mm-dd";
const char* const default_time_pattern = "hh:mm:ss.xxx";

bool has(const std::string& text, const char* part) { return text.find(part) != npos; }

// Digits of the fraction that a run of "x" asks for: from the first "xxx" to the last "x";
// 0 when there is no "xxx".
u32 pattern_fraction_digits(const std::string& time_pattern) {
  const size_t first = time_pattern.find("xxx");
  if (first == npos) return 0;
  // The span runs to the last 'x' anywhere after the first "xxx", so "hh:mm:ss.xxx" gives 11 - 9 +
  // 1 = 3 and "hh:mm:ss.xxxxxx" gives 6.
  return u32(time_pattern.rfind('x') - first + 1);
}

// "." and the first `digits` digits of the fraction of the second (cut, never rounded);
// nothing for 0 digits or for more than the 9 that the value holds.
void append_fraction(std::string& out, const qz::time& t, u32 digits) {
  if (digits == 0 || digits > 9) return;
  // Indexes stay in 0..5: 6 - digits for 1..6 and 9 - digits for 7..9. For 4 digits, 123456
  // microseconds / 10^2 = 1234.
  static const u64 powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  u64 value;
  if (digits == 3) {
    value = t.millisecond(false);
  } else if (digits <= 6) {
    value = t.microsecond(false) / powers_of_ten[6 - digits];
  } else {
    value = t.nanosecond() / powers_of_ten[9 - digits];
  }
  out += '.';
  append_zero_padded(out, value, digits);
}

std::string two_digits(u64 value) {
  std::string text;
  append_zero_padded(text, value, 2);
  return text;
}

bool text_by_spec(std::string& out, const qz::time& t, time_format_spec& spec) {
  // The defaults are packed before the validity test, so an invalid time still fills an empty
  // spec.
  if (spec.flags == 0) parse_date_time_format(spec, default_date_pattern, default_time_pattern, true);
  if (!t.valid) return false;
  std::string date, time_text;
  format_time_text(date, time_text, t, spec);
  out = date + " " + time_text;
  return true;
}

}  // namespace

bool qz::time::year_in_window(const time_format_spec& spec) const {
  // Both bounds are inclusive, and the defaults are 1900 and 2600.
  return valid && year() >= spec.min_year && year() <= spec.max_year;
}

bool parse_date_time_format(time_format_spec& spec, const std::string& date_pattern,
                            const std::string& time_pattern, bool one_column) {
  // The reset clears bits and year bounds left over from any earlier use of spec.
  spec = time_format_spec();
  if (one_column) spec.flags = time_format_one_column;
  if (!date_pattern.empty()) {
    for (char separator : {'/', '-', ' '}) {
      if (date_pattern.find(separator) != npos) {
        // The character itself fills the low byte ('/', '-' and ' ' all fit the 0xFF mask). When
        // the pattern holds several separators, '/' is chosen before '-', and '-' before ' '.
        spec.flags |= u8(separator);
        break;
      }
    }
    // "mmm" is tried first because "mm" also matches inside it; "yyyy" and "yy" below are tried in
    // the same order.
    size_t month = date_pattern.find("mmm");
    if (month != npos) {
      spec.flags |= time_format_month_name;
    } else if ((month = date_pattern.find("mm")) != npos) {
      spec.flags |= time_format_month_number;
    } else {
      return false;
    }
    size_t year = date_pattern.find("yyyy");
    if (year != npos) {
      spec.flags |= time_format_year_four;
    } else if ((year = date_pattern.find("yy")) != npos) {
      spec.flags |= time_format_year_two;
    } else {
      return false;
    }
    if (has(date_pattern, ",")) spec.flags |= time_format_comma;
    const size_t day = date_pattern.find("dd");
    if (day == npos) return false;
    // Order comes from the start positions of the tokens: "dd/mm/yyyy" gives day 0 < month 3 <
    // year 6, which is DMY, while "yyyy-mm-dd" gives year 0 < month 5 < day 8, which is YMD. Any
    // other order fails.
    if (day < month && month < year) {
      spec.flags |= time_format_order_dmy;
    } else if (month < day && day < year) {
      spec.flags |= time_format_order_mdy;
    } else if (year < month && month < day) {
      spec.flags |= time_format_order_ymd;
    } else {
      return false;
    }
  }
  const u32 digits = pattern_fraction_digits(time_pattern);
  // The count is capped at 9 before it is shifted into the 4-bit field, so a spec packed here
  // always prints a fraction when it asks for one.
  spec.flags |= (digits > 9 ? 9 : digits) << time_format_fraction_shift;
  return true;
}

bool format_time_text(std::string& date, std::string& time_text, const qz::time& t, const time_format_spec& spec) {
  date.clear();
  time_text.clear();
  if (!t.valid) return false;
  if (spec.flags == 0) {
    format_time_custom(date, time_text, t, default_date_pattern, default_time_pattern);
    // The texts are filled, but false marks that the spec held no format.
    return false;
  }
  // A pattern without '/', '-' or ' ' packs a separator of 0; a NUL must never reach
  // the text, so such dates are joined by '/' as the pattern printer does.
  const char packed_separator = char(spec.flags & time_format_separator_mask);
  const char separator = packed_separator ? packed_separator : '/';
  // The fields are appended in place: this runs once per time of every row written.
  const auto append_field = [&](char field) {
    if (field == 'd') {
      append_zero_padded(date, t.day(), 2);
    } else if (field == 'm') {
      if (spec.flags & time_format_month_number) {
        append_zero_padded(date, t.month(), 2);
      } else {
        date += month_short_name(i64(t.month()));
      }
    } else if (spec.flags & time_format_year_four) {
      append_zero_padded(date, t.year(), 4);
    } else {
      // The year keeps two digits, so 2024 % 100 gives "24".
      append_zero_padded(date, t.year() % 100, 2);
    }
  };
  const u32 order_bits = spec.flags & (time_format_order_dmy | time_format_order_mdy | time_format_order_ymd);
  // Only one order bit is ever packed; of several, the month-first one wins, then DMY. No
  // order bit gives an empty date.
  const char* fields = (order_bits & time_format_order_mdy)   ? "mdy"
                       : (order_bits & time_format_order_dmy) ? "dmy"
                       : (order_bits & time_format_order_ymd) ? "ymd"
                                                              : "";
  for (const char* field = fields; *field != 0; ++field) {
    // The separator goes only between fields, never before the first.
    if (field != fields) date += separator;
    append_field(*field);
  }
  append_clock_time(time_text, t);
  append_fraction(time_text, t, time_format_fraction_digits(spec));
  return true;
}

bool format_filetime_text(std::string& date, std::string& time_text, u64 filetime, const time_format_spec& spec) {
  return format_time_text(date, time_text, qz::time(filetime, time_kind_filetime), spec);
}

bool write_time_by_spec(std::ostream& out, const qz::time& t, time_format_spec& spec) {
  std::string text;
  // On failure nothing reaches the stream.
  if (!text_by_spec(text, t, spec)) return false;
  out << text;
  return true;
}

std::string filetime_to_text_by_spec(u64 filetime, time_format_spec& spec) {
  std::string text;
  // The result is ignored because text stays empty when the time is invalid.
  text_by_spec(text, qz::time(filetime, time_kind_filetime), spec);
  return text;
}

bool format_time_custom(std::string& date, std::string& time_text, const qz::time& t,
                        const std::string& date_pattern, const std::string& time_pattern) {
  date.clear();
  time_text.clear();
  if (!t.valid) return false;
  if (!date_pattern.empty()) {
    std::string separator = "/";
    // When no separator is found, "/" stays as the default.
    for (const char* candidate : {"/", "-", " "}) {
      if (has(date_pattern, candidate)) {
        separator = candidate;
        break;
      }
    }
    const bool month_name = has(date_pattern, "mmm");
    const std::string month = month_name ? month_abbrev(int(t.month())) : two_digits(t.month());
    const std::string day = two_digits(t.day());
    std::string year;
    append_zero_padded(year, t.year(), 4);
    // "yyyy" also contains "yy", so only a pattern holding "yy" without "yyyy" drops the century:
    // "2024" becomes "24".
    if (has(date_pattern, "yy") && !has(date_pattern, "yyyy")) year.erase(0, 2);
    const size_t month_at = date_pattern.find(month_name ? "mmm" : "mm");
    const size_t day_at = date_pattern.find("dd");
    // A comma is added only for a blank-separated pattern with the month before the day and a ','
    // after "dd", as in "mmm dd, yyyy", which gives "Mar 05, 2024".
    const bool comma = separator == " " && day_at != npos && month_at != npos && day_at > month_at &&
                       date_pattern.find(',', day_at) != npos;
    const size_t year_at = date_pattern.find("yy");
    if (year_at != npos && month_at != npos && day_at != npos) {
      // Only the month and day positions set their order. The year goes first when the pattern
      // starts with "yy" and last otherwise, wherever it stands in the pattern.
      const std::string month_day = date_pattern.find("mm") < day_at
                                        ? month + separator + day + (comma ? "," : "")
                                        : day + separator + month;
      date = year_at == 0 ? year + separator + month_day : month_day + separator + year;
    } else {
      // The fallback always uses '/' and a four-digit year, whatever separator the pattern held.
      date = month + "/" + day + "/" + year;
    }
  }
  if (!time_pattern.empty()) {
    if (has(time_pattern, "hh:mm")) {
      append_zero_padded(time_text, t.hour(), 2);
      time_text += ':';
      append_zero_padded(time_text, t.minute(), 2);
    }
    // Seconds are appended after a ':' whenever the pattern holds "ss", whether or not "hh:mm" was
    // printed.
    if (has(time_pattern, "ss")) {
      time_text += ':';
      append_zero_padded(time_text, t.second(), 2);
    }
    append_fraction(time_text, t, pattern_fraction_digits(time_pattern));
  }
  return true;
}

bool format_time_custom_c(std::string& date, std::string& time_text, const qz::time& t, const char* date_pattern,
                          const char* time_pattern) {
  if (date_pattern && time_pattern) return format_time_custom(date, time_text, t, date_pattern, time_pattern);
  // The fixed form is printed even for an invalid time, so the validity flag is returned on its
  // own.
  format_time_parts(date, time_text, t, {.with_ms = true});
  return t.valid;
}

bool format_time_by_pattern(std::string& date, std::string& time_text, const qz::time& t, const std::string& pattern,
                            time_text_form form) {
  if (pattern.empty()) {
    if (!t.valid) return false;
    format_time_parts(date, time_text, t, form);
    return true;
  }
  std::string date_pattern, time_pattern;
  // The cut is at the first blank, so "yyyy-mm-dd hh:mm:ss" splits into "yyyy-mm-dd" and
  // "hh:mm:ss".
  const size_t blank = pattern.find(' ');
  if (blank != npos) {
    date_pattern = pattern.substr(0, blank);
    time_pattern = pattern.substr(blank + 1);
  } else if (has(pattern, "/") || has(pattern, "-")) {
    date_pattern = pattern;
  } else if (has(pattern, ":")) {
    time_pattern = pattern;
  }
  return format_time_custom(date, time_text, t, date_pattern, time_pattern);
}

bool format_time_custom_no_fraction(std::string& date, std::string& time_text, const qz::time& t,
                                    const std::string& date_pattern, const std::string& time_pattern) {
  if (!format_time_custom(date, time_text, t, date_pattern, time_pattern)) return false;
  const size_t point = time_text.find('.');
  // Everything from the point on is removed, the point included.
  if (point != npos) time_text.erase(point);
  return true;
}

bool filetime_to_text(std::string& text, u64 filetime) {
  // This return happens before the clear, so the caller's text is kept for a FILETIME of 0.
  if (filetime == 0) return false;
  text.clear();
  static const std::string date_pattern = "yyyy-mm-dd";
  // Nine "x" characters ask for all nine nanosecond digits.
  static const std::string time_pattern = "hh:mm:ss.xxxxxxxxx";
  std::string date, time_text;
  if (!format_time_custom(date, time_text, qz::time(i64(filetime), time_kind_filetime), date_pattern, time_pattern)) {
    return false;
  }
  text = date + " " + time_text;
  return true;
}

std::string filetime_to_text_custom(u64 filetime, const std::string& date_pattern, const std::string& time_pattern) {
  std::string date, time_text;
  if (!format_time_custom(date, time_text, qz::time(filetime, time_kind_filetime), date_pattern, time_pattern)) {
    return "";
  }
  return date + " " + time_text;
}

std::string month_abbrev(int month) { return month_short_name(month); }
