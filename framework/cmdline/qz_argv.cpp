/*
 * Turns a program's argument array into narrow, wide or UTF-8 string vectors, rejoins and
 * re-splits arguments, and finds named options with the values that follow them. Most wide
 * look-ups go through two helpers. take_from_wide_argv works on a raw wchar_t* array and shifts
 * the later pointers down over what it takes, and take_from_wide_vector works on a std::wstring
 * vector and erases through option_lookup. Names are matched by length and then without regard to
 * case, and a UTF-8 name is checked and widened first. take_counted_values reads a count after the
 * option and then takes that many further entries.
 */
#include "framework/cmdline/qz_argv.h"

#include <cstddef>

#include "framework/cmdline/qz_option_lookup.h"
#include "framework/io/qz_file_stats.h"
#include "framework/text/qz_number_parse.h"
#include "framework/text/qz_split.h"
#include "framework/text/qz_string.h"
#include "framework/text/uni_unicode.h"

namespace {

// Appends without clearing out. A null argv adds nothing, and a null entry becomes an empty
// string. The result is true when out holds anything afterwards, so an out filled beforehand gives
// true even with argc 0.
template <class Str, class Ch, class Convert>
bool append_args(std::vector<Str>& out, int argc, Ch** argv, Convert convert) {
  if (argv)
    for (int i = 0; i < argc; ++i) out.push_back(argv[i] ? convert(argv[i]) : Str());
  return !out.empty();
}

// A negative index is a no-op reported as success. An index at or past the end gives false and
// leaves v unchanged.
template <class Str>
bool erase_entry(int index, std::vector<Str>& v) {
  if (index < 0) return true;
  if (static_cast<std::size_t>(index) >= v.size()) return false;
  v.erase(v.begin() + index);
  return true;
}

// Matches wide entries (array entries may be null, taken as empty) against one name.
class wide_name_matcher {
 public:
  explicit wide_name_matcher(std::wstring name) : name_(std::move(name)) {}
  bool operator()(const std::wstring& entry) const {
    // Unequal lengths fail at once, before the copies are made and compared without regard to
    // case.
    if (entry.size() != name_.size()) return false;
    std::wstring entry_copy = entry;
    std::wstring name_copy = name_;
    return equals_nocase_wide(entry_copy, name_copy);
  }
  bool operator()(const wchar_t* entry) const { return (*this)(std::wstring(entry ? entry : L"")); }

 private:
  std::wstring name_;
};

// The wide name of a UTF-8 option name; false for a null or malformed one.
bool wide_option_name(const char* name, std::wstring& out) {
  // Rejecting malformed UTF-8 before the conversion makes such a name simply not match.
  if (!name || !is_valid_utf8(name)) return false;
  out = utf8_to_wstring(name);
  return true;
}

// Array look-up from entry 1; the match and its values leave the array.
bool take_from_wide_argv(const wchar_t* name, int& argc, wchar_t** argv,
                         std::wstring* const* values, std::size_t value_count) {
  if (!name) return false;
  int at =
      option_lookup::copy_argv_values(argc, argv, wide_name_matcher(name), values, value_count);
  if (at < 0) return false;
  // The later pointers move down over the taken ones; the slots freed at the end keep theirs.
  int taken = static_cast<int>(value_count) + 1;
  // Example: argc 6, a match at 2 with one value gives taken = 2. argv[2] takes argv[4] and
  // argv[3] takes argv[5], and argc becomes 4.
  for (int i = at; i + taken < argc; ++i) argv[i] = argv[i + taken];
  argc -= taken;
  return true;
}

// Vector look-up from entry 0: on_match::remove erases the match and its values.
bool take_from_wide_vector(const char* name, std::vector<std::wstring>& args, std::wstring* const* values,
                           std::size_t value_count, on_match found) {
  std::wstring wide_name;
  if (!wide_option_name(name, wide_name)) return false;
  std::ptrdiff_t at =
      option_lookup::copy_option_values(args, 0, wide_name_matcher(wide_name), values, value_count);
  if (at < 0) return false;
  // With any other on_match the values are still copied out, but args stays as it was.
  if (found == on_match::remove) option_lookup::erase_option(args, at, value_count);
  return true;
}

}  // namespace

bool args_to_vector(std::vector<std::string>& out, int argc, char** argv) {
  return append_args(out, argc, argv, [](const char* s) { return std::string(s); });
}

bool wide_args_to_utf8_vector(std::vector<std::string>& out, int argc, wchar_t** argv) {
  return append_args(out, argc, argv, [](const wchar_t* s) { return wstring_to_utf8(s); });
}

bool args_to_wide_vector(std::vector<std::wstring>& out, int argc, char** argv) {
  return append_args(out, argc, argv, [](const char* s) { return utf8_to_wstring(s); });
}

// Entries are joined by single spaces, and an entry holding a space is wrapped in double quotes:
// {"a", "b c"} becomes a "b c". Quotes already inside an entry are not escaped, and a null entry
// adds an empty entry.
bool join_args_quoted(std::string& out, int argc, char** argv) {
  if (argc <= 0 || !argv) return false;
  std::string joined;
  for (int i = 0; i < argc; ++i) {
    std::string entry = argv[i] ? argv[i] : "";
    if (i > 0) joined.push_back(' ');
    if (entry.find(' ') != std::string::npos)
      joined += '"' + entry + '"';
    else
      joined += entry;
  }
  // out is replaced only on success. On a false return it keeps its old contents.
  out = joined;
  return true;
}

bool resplit_args(std::vector<std::string>& out, int argc, char** argv, char separator) {
  std::string joined;
  if (!join_args_quoted(joined, argc, argv)) return false;
  out.clear();
  // A space separator goes through split_command_line and counts as success only for a positive
  // count. Any other separator uses split_string with default options, and any quotes added by the
  // join stay in the text.
  if (separator == ' ') return split_command_line(joined.c_str(), 0, out, true) > 0;
  return split_string(joined, separator, out, {});
}

// Example: names {"-a", "-b"} and values {"1", ""} give {"-a", "1", "-b"}, because an empty value
// adds no entry. An empty name empties out and stops the loop, so the result is false.
bool interleave_options(std::vector<std::string>& out, const std::vector<std::string>& names,
                        const std::vector<std::string>& values) {
  out.clear();
  if (names.size() != values.size()) return false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) {
      out.clear();
      break;
    }
    out.push_back(names[i]);
    if (!values[i].empty()) out.push_back(values[i]);
  }
  return !out.empty();
}

void set_log_record_lists(log_record& record, const std::string& text,
                          const std::vector<std::string>& first,
                          const std::vector<std::string>& second) {
  // The record is left untouched unless both lists are non-empty and of equal length.
  if (first.empty() || first.size() != second.size()) return;
  record.path = text;
  record.attr_names = first;
  record.attr_values = second;
  record.list_marker = 1;
}

bool erase_vector_entry(int index, std::vector<std::string>& v) { return erase_entry(index, v); }

bool erase_vector_entry_wide(int index, std::vector<std::wstring>& v) {
  return erase_entry(index, v);
}

bool take_argv_flag_wide(const wchar_t* name, int& argc, wchar_t** argv) {
  return take_from_wide_argv(name, argc, argv, nullptr, 0);
}

bool take_argv_value_wide(const wchar_t* name, std::wstring& value, int& argc, wchar_t** argv) {
  // Only this one-value form clears its output before the look-up. The two- to four-value forms
  // hand their strings over as they are.
  value.clear();
  std::wstring* values[] = {&value};
  return take_from_wide_argv(name, argc, argv, values, 1);
}

bool take_argv_values2_wide(const wchar_t* name, std::wstring& value1, std::wstring& value2,
                            int& argc, wchar_t** argv) {
  std::wstring* values[] = {&value1, &value2};
  return take_from_wide_argv(name, argc, argv, values, 2);
}

bool take_argv_values3_wide(const wchar_t* name, std::wstring& value1, std::wstring& value2,
                            std::wstring& value3, int& argc, wchar_t** argv) {
  std::wstring* values[] = {&value1, &value2, &value3};
  return take_from_wide_argv(name, argc, argv, values, 3);
}

bool take_argv_values4_wide(const wchar_t* name, std::wstring& value1, std::wstring& value2,
                            std::wstring& value3, std::wstring& value4, int& argc, wchar_t** argv) {
  std::wstring* values[] = {&value1, &value2, &value3, &value4};
  return take_from_wide_argv(name, argc, argv, values, 4);
}

bool find_option_flag_wide(const char* name, std::vector<std::wstring>& args, on_match found) {
  return take_from_wide_vector(name, args, nullptr, 0, found);
}

bool find_option_code_wide(u64 code, std::vector<std::wstring>& args, on_match found) {
  return find_option_flag_wide(packed_option_name(code).c_str(), args, found);
}

// The value forms always remove the match and its values from args.
bool find_option_value_wide(const char* name, std::wstring& value,
                            std::vector<std::wstring>& args) {
  std::wstring* values[] = {&value};
  return take_from_wide_vector(name, args, values, 1, on_match::remove);
}

bool find_option_values2_wide(const char* name, std::wstring& value1, std::wstring& value2,
                              std::vector<std::wstring>& args) {
  std::wstring* values[] = {&value1, &value2};
  return take_from_wide_vector(name, args, values, 2, on_match::remove);
}

// A read-only test: a null values pointer and a count of 0 make the look-up only locate the name,
// starting at the entry that first_entry(from) picks.
bool option_present_wide(const char* name, const std::vector<std::wstring>& args, look_from from) {
  std::wstring wide_name;
  if (!wide_option_name(name, wide_name)) return false;
  return option_lookup::copy_option_values(args, option_lookup::first_entry(from), wide_name_matcher(wide_name),
                                           static_cast<std::wstring* const*>(nullptr), 0) >= 0;
}

// Both outputs are cleared first, so on any false return values is empty. count_text keeps the
// count when the look-up found the option but there are too few entries.
bool take_counted_values(const char* name, std::string& count_text,
                         std::vector<std::string>& values, std::vector<std::string>& args) {
  count_text.clear();
  values.clear();
  if (!name) return false;
  std::string option_name = name;
  std::string* count_out[] = {&count_text};
  std::ptrdiff_t at = option_lookup::copy_option_values(
      args, 0, [&](const std::string& entry) { return option_matches(entry, option_name); },
      count_out, 1);
  if (at < 0) return false;
  u32 value_count = 0;
  parse_u32_string(count_text, value_count);
  // 64-bit sum: a count such as "-1" reads as 0xFFFFFFFF.
  const u64 first_value = static_cast<u64>(at) + 2;
  // The match sits at at and its count at at + 1, so the values start at at + 2. Example: {"x",
  // "-n", "2", "a", "b", "c"} has at 1 and first_value 3, and 3 + 2 <= 6, so values become {"a",
  // "b"}.
  if (first_value + value_count > args.size()) return false;
  auto values_begin = args.begin() + static_cast<std::ptrdiff_t>(first_value);
  values.assign(values_begin, values_begin + value_count);
  // value_count + 1 takes the count entry along with the values. In the example args ends as {"x",
  // "c"}.
  option_lookup::erase_option(args, at, value_count + 1);
  return true;
}
