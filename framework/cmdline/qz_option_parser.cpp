/*
 * Takes the framework's own command-line options out of an argument vector and into a cmd_params.
 * Each option is one entry in a fixed table that gives its name, an optional alternative name, its
 * form (a bare flag, one value, or every occurrence's value) and the function that applies it.
 * parse_generic_options walks the table in order, and run_option finds each option, removes it and
 * calls its function. The first refusal stops the walk and is returned. Table order is part of the
 * behaviour: later entries read or override fields that earlier ones set. Once the table is done,
 * the date/time writer spec is built from the chosen formats and the host's version is recorded.
 */
#include "framework/cmdline/qz_option_parser.h"

#include <charconv>
#include <vector>

#include "framework/cmdline/qz_console.h"
#include "framework/cmdline/qz_filename_filter.h"
#include "framework/cmdline/qz_option_lookup.h"
#include "framework/cmdline/qz_refusal_reason.h"
#include "framework/io/qz_output_file.h"
#include "framework/io/qz_platform.h"
#include "framework/io/uni_fileio.h"
#include "framework/text/qz_env.h"
#include "framework/text/qz_hex.h"
#include "framework/text/qz_names.h"
#include "framework/text/qz_number_parse.h"
#include "framework/text/qz_replace.h"
#include "framework/text/qz_split.h"
#include "framework/text/qz_string.h"
#include "framework/text/uni_unicode.h"
#include "framework/time/qz_filetime.h"
#include "framework/time/qz_time.h"
#include "framework/time/qz_time_format.h"
#include "framework/time/qz_time_parse.h"

namespace {

using arg_list = std::vector<std::string>;

// absent: the option is not in the arguments; taken: its value was found; refused: the option
// stands without a value.
enum class lookup { absent, taken, refused };

// The value of name, when it stands in args with one. An option in last place has lost its
// value: going on without it would quietly drop what the user asked for (a results file, a
// filter, a window), so the run is refused (missing_value).
lookup take_value(const char* name, std::string& value, arg_list& args) {
  // A failed value lookup is ambiguous, so a second presence test (which skips entry 0) tells "not
  // given" apart from "given in last place".
  if (find_option_value(name, value, args)) return lookup::taken;
  if (!option_present(name, args, look_from::after_program)) return lookup::absent;
  return lookup::refused;
}

void set_separator(cmd_params& params, const char* text) {
  std::string separator = text;
  params.set_csv_separator(separator, false);
}

using output_kind = decltype(&cmd_params::kind_csv);

// Clears all six kind fields before setting one through the member pointer, so only one output
// kind is ever set; when several kind flags are given, the one latest in the table wins (for
// example "-csv -xml" ends as xml). Every kind field must share kind_csv's type for output_kind to
// name it.
void set_output_kind(cmd_params& params, output_kind kind) {
  params.kind_csv = 0;
  params.kind_csvgen = 0;
  params.kind_csvl2t = 0;
  params.kind_bodyfile = 0;
  params.kind_xml = 0;
  params.kind_multiline = 0;
  params.*kind = 1;
}

step_outcome set_flag(u8& field) {
  field = 1;
  return step_outcome::success();
}

// ---- "-diags"

}  // namespace

step_outcome diags_log_refusal(const std::string& path, const output_outcome& opened) {
  // Worked cases: an opened log gives success; a failed open with an ordinary error gives success
  // (the run goes on without a log); a failed open whose error is the FIFO or socket refusal gives
  // failure, and so does any other non-opened outcome.
  if (opened.how == output_open::opened) return step_outcome::success();
  // A FIFO would wait for a reader or hand the log to one; any other failed open is done without.
  const bool refused_kind = opened.error == uni::fileio::refused_fifo || opened.error == uni::fileio::refused_socket;
  // Only the plain "failed" outcome can be excused, and only when its error is not one of the two
  // refusals.
  if (opened.how == output_open::failed && !refused_kind) return step_outcome::success();
  return step_outcome::failure("prob opening -diags log " + escape_invalid_utf8(path) + ", aborting" +
                               reason_suffix(output_open_reason(opened)) + "\n");
}

namespace {

// A log that cannot be opened is done without: the run goes on and keeps no records. One the
// open refuses (a FIFO or a socket, which would wait for a reader or hand the log to one, a
// symbolic link, a file of other names) refuses the run.
step_outcome open_diags_log(cmd_params& params, std::string& path, arg_list& args) {
  // The returned outcome is checked twice: first for a refusal that ends the run, then for whether
  // a log exists at all.
  const output_outcome opened = params.open_debug_file(path, output_file_rules(), false, nullptr);
  if (const step_outcome refused = diags_log_refusal(path, opened); !refused) return refused;
  // "-l2" and "-l3" are taken only when a log was opened; otherwise they stay in the arguments.
  // "-l2" is tested first, so when both are given the level is 2 and "-l3" is left behind.
  if (opened.how != output_open::opened) return step_outcome::success();
  if (find_option_flag("-l2", args, on_match::remove))
    params.diags_level = 2;
  else if (find_option_flag("-l3", args, on_match::remove))
    params.diags_level = 3;
  return step_outcome::success();
}

// ---- "-alias", "-aliaspath"

step_outcome imbalanced_alias() { return step_outcome::failure("imbalanced alias to true pathfiles, aborting\n"); }

void drop_trailing_slash(std::string& text) {
  if (!text.empty() && text.back() == '/') text.pop_back();
}

// The value is '|'-separated key/replacement pairs. An empty value or an odd count of pieces
// refuses the run. Keys are lowercased and both sides have environment names expanded; for example
// "C:|/mnt/c" maps "c:" to "/mnt/c".
step_outcome add_path_aliases(cmd_params& params, std::string& value, arg_list&) {
  std::vector<std::string> pieces;
  if (value.empty()) return imbalanced_alias();
  // Trimming happens while splitting, so blanks around '|' do not become part of a key or
  // replacement.
  split_string(value, '|', pieces, {.trim = true});
  if (pieces.size() % 2 != 0) return imbalanced_alias();
  for (std::size_t at = 0; at < pieces.size(); at += 2) {
    std::string key = expand_env_vars(pieces[at], true);
    std::string replacement = expand_env_vars(pieces[at + 1], true);
    params.alias_map.emplace(to_lower(key), replacement);
  }
  return step_outcome::success();
}

step_outcome add_folder_aliases(cmd_params& params, std::string& value, arg_list&) {
  // An empty value is not split: it adds one "*" entry holding the expanded empty value.
  if (value.empty()) {
    params.alias_path_map.emplace("*", expand_env_vars(value, true));
    return step_outcome::success();
  }
  std::vector<std::string> pieces;
  split_string(value, '|', pieces, {.trim = true});
  if (pieces.size() % 2 != 0) return imbalanced_alias();
  for (std::size_t at = 0; at < pieces.size(); at += 2) {
    std::string key = expand_env_vars(pieces[at], true);
    std::string replacement = expand_env_vars(pieces[at + 1], true);
    // Keys are lowercased and lose one trailing '/'; replacements lose every '"' and one trailing
    // '/'. For example "/Data/|\"/mnt/d/\"" maps "/data" to "/mnt/d".
    to_lower(key);
    drop_trailing_slash(key);
    remove_char(replacement, '"');
    drop_trailing_slash(replacement);
    params.alias_path_map.emplace(key, replacement);
  }
  return step_outcome::success();
}

// ---- "-out", "-outfile"

// The path an "-out" value names: environment names expanded, '\' taken for '/'.
std::string results_path_of(std::string value) {
  std::string path = expand_env_vars(value, true);
  replace_char(path, '\\', '/', false);
  return path;
}

// Makes sure the results file can be written before the run starts, without harming it: once
// the caller's check (results_file_check) takes the path, it is opened as every output is
// (never through a link at its name, never emptied) and closed again, since a run refused later
// must not have cost the user its content; the run opens it once more when it goes ahead. A
// file this try made is removed again, by its identity in the folder it was made in, so that
// nothing is left of a run refused later. Another run writing it is no refusal here: the run's
// own open says so. A name ending in '/' is refused untried, and a file the run writes nothing
// into (out_unused) is not tried at all.
step_outcome test_results_file(cmd_params& params, std::string& value, arg_list&) {
  // out_path and out_given are set before any check, so they stay set even when the run is refused
  // below.
  params.out_path = results_path_of(value);
  params.out_given = 1;
  const std::string opening = "prob opening file " + escape_invalid_utf8(params.out_path) + " for output, aborting";
  // A name ending in '/' is refused before the check hook or any open runs.
  if (names_a_folder(params.out_path)) return step_outcome::failure(opening + reason_suffix(folder_name_reason) + "\n");
  if (params.results_file_check) {
    // results_file_check is optional; when set, its refusal is passed on unchanged.
    if (step_outcome refused = params.results_file_check(params.out_path); !refused) return refused;
  }
  // This test comes after the hook, so the hook still sees the path even when nothing is written
  // to it.
  if (params.out_unused) return step_outcome::success();
  uni::fileio file;
  made_file made;
  // Devices are allowed, and empty=false keeps any existing content; made is filled only when this
  // open created the file.
  const output_outcome tried = open_output_file(file, params.out_path, {.devices = true, .empty = false}, &made);
  // The file is closed at once; this open is only a trial.
  file.close();
  if (made.is_set()) {
    // A file the try made and cannot take back would be left by a run refused later, unsaid.
    const made_outcome taken = made.take_away();
    // Both an unknown outcome and a file that stayed refuse the run, since either could leave a
    // stray file behind.
    if (taken.state == made_state::unknown || taken.state == made_state::kept) {
      return step_outcome::failure("prob removing " + escape_invalid_utf8(params.out_path) +
                                   ", which this run made: " + made_stays_reason(taken) + "\n");
    }
  }
  // Busy (another run writing) counts as success here; any other non-opened outcome is refused
  // with its reason.
  if (tried.how == output_open::opened || tried.how == output_open::busy) return step_outcome::success();
  return step_outcome::failure(opening + reason_suffix(output_open_reason(tried)) + "\n");
}

// ---- "-num_subdirs"

step_outcome set_walk_depth(cmd_params& params, std::string& value, arg_list&) {
  u64 depth = 0;
  // A negative or too large number would wrap to another depth without a word.
  if (!read_option_number(value, 0xFFFFFFFF, depth)) {
    return step_outcome::failure("prob invalid -num_subdirs value " + std::string(value.c_str()) + ", aborting\n");
  }
  params.enumdir_depth = static_cast<u32>(depth);
  return step_outcome::success();
}

// ---- "-filter_skip", "-filter", "-filter_path", "-filter_sig"

step_outcome add_filters(std::vector<filename_filter>& target, std::string& value, arg_list& args) {
  // New filters are appended to any from earlier occurrences, because an every_value option calls
  // this once per occurrence.
  std::vector<filename_filter> parsed;
  parse_filename_filters(parsed, value);
  target.insert(target.end(), parsed.begin(), parsed.end());
  // With no filters at all, "-filter_path" is not looked for and stays in the arguments.
  if (target.empty()) return step_outcome::success();
  std::string folder;
  // A taken value is removed from the arguments (the every_value loop could not end otherwise). So
  // "-filter_path" is consumed by the first call that has filters, exclusions first because of
  // table order, and later calls find it absent.
  switch (take_value("-filter_path", folder, args)) {
    case lookup::absent:
      return step_outcome::success();
    case lookup::refused:
      return missing_value("-filter_path");
    case lookup::taken:
      break;
  }
  to_lower(folder);
  const std::wstring wide_folder = utf8_to_wstring(folder);
  // The folder is applied to every filter in target, including those added by earlier occurrences.
  for (filename_filter& filter : target) {
    filter.filter_path = wide_folder;
    // The length stored is the byte count of the lowercased UTF-8 text, not of the wide copy.
    filter.filter_path_length = static_cast<u32>(folder.size());
  }
  return step_outcome::success();
}

step_outcome add_exclude_filters(cmd_params& params, std::string& value, arg_list& args) {
  return add_filters(params.exclude_filters, value, args);
}

step_outcome add_include_filters(cmd_params& params, std::string& value, arg_list& args) {
  return add_filters(params.include_filters, value, args);
}

step_outcome add_signature_filter(cmd_params& params, std::string& value, arg_list&) {
  std::vector<std::string> pieces;
  // ',' is preferred over '|' as the divider. With neither, the whole value is taken as the byte
  // pattern.
  if (value.find(',') != std::string::npos)
    split_string(value, ',', pieces, {.trim = true});
  else if (value.find('|') != std::string::npos)
    split_string(value, '|', pieces, {.trim = true});
  if (pieces.empty()) pieces.assign(1, value);
  std::vector<u8> bytes;
  // Hex bytes are read from the first piece with ' ' between them; for example "AA BB|0x200" gives
  // two bytes at offset 512.
  parse_hex_bytes(bytes, pieces[0], ' ', true);
  u64 offset = 0;
  // An offset that is no number, or too large for a file, would quietly test offset 0.
  if (pieces.size() == 2 && !read_option_number(pieces[1], ~u64(0), offset)) {
    return step_outcome::failure("prob invalid -filter_sig offset " + std::string(pieces[1].c_str()) + ", aborting\n");
  }
  // A pattern with no bytes adds no filter and is no refusal.
  if (bytes.empty()) return step_outcome::success();
  filename_filter filter;
  filter.signature = bytes;
  filter.signature_offset = offset;
  // Signature filters go into the include list, alongside "-filter" entries.
  params.include_filters.push_back(filter);
  return step_outcome::success();
}

// ---- "-cmd_start_time", "-cmd_stop_time"

enum class bound { refused, invalid, set };

// Unix seconds of a FILETIME, held within 32 bits: an instant before 1970 counts as 0 and one
// after 2106 as the largest value, so that the window keeps its sense for unix-second files.
u32 clamped_unix_seconds(u64 filetime) {
  // An instant at or before the epoch gives 0; one more than 0xFFFFFFFF seconds after it gives
  // 0xFFFFFFFF.
  if (filetime <= filetime_unix_epoch) return 0;
  const u64 seconds = (filetime - filetime_unix_epoch) / filetime_ticks_per_second;
  return seconds > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<u32>(seconds);
}

// Reads "date[ time]" (year, month, day cut at '/' or '-') as UTC; default_time stands in for
// a missing time part.
bound read_window_bound(const std::string& value, const char* default_time, u64& filetime,
                        u32& unix_seconds) {
  // Only the first blank divides date from time. A value with no blank uses default_time as its
  // time part.
  const std::size_t blank = value.find(' ');
  const std::string date = value.substr(0, blank);
  const std::string time_part = blank == std::string::npos ? default_time : value.substr(blank + 1);
  // refused means the date is not written as one; invalid means it is written as one but is no
  // real instant. Callers refuse the first and only warn about the second.
  if (date.empty()) return bound::refused;
  char separator = 0;
  // '/' is preferred when both separators appear.
  if (date.find('/') != std::string::npos)
    separator = '/';
  else if (date.find('-') != std::string::npos)
    separator = '-';
  else
    return bound::refused;
  SYSTEMTIME fields;
  if (!parse_date_time_to_systemtime(date.c_str(), time_part.c_str(), "YMD", separator, &fields))
    return bound::invalid;
  const u64 ticks = FILETIME(fields).value();
  const qz::time instant(ticks, time_kind_filetime);
  // The outputs are written only on success, so a failed bound leaves the caller's already-cleared
  // fields at 0.
  if (!instant.valid) return bound::invalid;
  filetime = ticks;
  unix_seconds = clamped_unix_seconds(ticks);
  return bound::set;
}

// The refusal of a window bound whose date has no '-' or '/' between its parts (or no date at
// all): the run would end without a word otherwise.
step_outcome refused_bound(const char* option, const std::string& value) {
  return step_outcome::failure("prob invalid " + std::string(option) + " value " + escape_invalid_utf8(value) +
                               ": give the date as yyyy-mm-dd, aborting\n");
}

void clear_window_stop(cmd_params& params) {
  params.stop_set = 0;
  params.stop_filetime = 0;
  params.stop_unix = 0;
}

step_outcome set_window_start(cmd_params& params, std::string& value, arg_list&) {
  // The start is cleared first, so an invalid value leaves no earlier start behind.
  params.start_set = 0;
  params.start_filetime = 0;
  params.start_unix = 0;
  const bound result = read_window_bound(value, "", params.start_filetime, params.start_unix);
  if (result == bound::refused) return refused_bound("-cmd_start_time", value);
  // A start alone opens the window to the end of time: the stop is set to the largest values, and
  // "-cmd_stop_time", which comes next in the table, replaces it.
  if (result == bound::set) {
    params.start_set = 1;
    params.stop_set = 1;
    params.stop_filetime = ~u64(0);
    params.stop_unix = 0xFFFFFFFF;
  } else {
    // An invalid start also clears the stop; the run goes on with no window and a warning.
    clear_window_stop(params);
    console_message(params, "invalid start time, ignoring\n");
  }
  return step_outcome::success();
}

step_outcome set_window_stop(cmd_params& params, std::string& value, arg_list&) {
  // Clearing first drops the open stop that set_window_start wrote, so a rejected stop leaves no
  // window end at all.
  clear_window_stop(params);
  // The default "23:59:59" makes a date-only stop include that whole day.
  const bound result = read_window_bound(value, "23:59:59", params.stop_filetime, params.stop_unix);
  if (result == bound::refused) return refused_bound("-cmd_stop_time", value);
  if (result == bound::set) params.stop_set = 1;
  // A stop earlier than the start is dropped and reported with the same "invalid stop time"
  // message.
  if (params.stop_set && params.start_set && params.stop_filetime < params.start_filetime)
    clear_window_stop(params);
  if (!params.stop_set) console_message(params, "invalid stop time, ignoring\n");
  return step_outcome::success();
}

// ---- "-dateformat", "-timeformat"

void refuse_format(const cmd_params& params, const std::string& value) {
  console_message(params, "%s\n", ("invalid " + value + ", using default format").c_str());
}

step_outcome set_date_format(cmd_params& params, std::string& value, arg_list&) {
  std::string format = value;
  // The pattern is lowercased before the trial, and the message quotes the value as given.
  to_lower(format);
  // A pattern without day, month and year in a known order would print every date empty.
  time_format_spec trial;
  // "yyyy-mm-dd" (10 characters) or "yyyymmdd" (8) pass the length test; the trial parse must then
  // accept it too.
  if ((format.size() == 8 || format.size() == 10) && parse_date_time_format(trial, format, "", false))
    params.date_format = format;
  else
    refuse_format(params, value);
  return step_outcome::success();
}

step_outcome set_time_format(cmd_params& params, std::string& value, arg_list&) {
  const std::size_t length = value.size();
  // Only the shape is tested: 8 characters or 12 to 18, with at least one ':'. For example
  // "hh:mm:ss" passes, and the stored copy is lowercased.
  if ((length == 8 || (length >= 12 && length <= 18)) && value.find(':') != std::string::npos) {
    params.time_format = value;
    to_lower(params.time_format);
  } else {
    refuse_format(params, value);
  }
  return step_outcome::success();
}

// ---- The table

enum class option_form { flag, value, every_value };

// One table entry. apply receives the value (empty for a flag) and the arguments, so it can take
// companion options such as "-filter_path".
struct generic_option {
  const char* name;
  const char* alternative;  // looked for only when name is absent
  option_form form;
  step_outcome (*apply)(cmd_params& params, std::string& value, arg_list& args);
};

// Order matters: "-pair_datetime" comes before "-csv", which reads it; the kind flags come before
// "-csv_separator", "-enable_quoted_csv_fields" and "-no_whitespace", which change the separator
// they set; "-base10" comes before "-base16", so giving both ends in hex.
const generic_option generic_options[] = {
    {"-pair_datetime", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) { return set_flag(p.pair_datetime); }},
    {"-diags", nullptr, option_form::value, open_diags_log},
    {"-csv", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) {
       set_output_kind(p, &cmd_params::kind_csv);
       set_separator(p, ",");
       // Fields are trimmed for csv unless paired date/time output was asked for earlier in the
       // table.
       p.trim_fields = p.pair_datetime ? 0 : 1;
       return step_outcome::success();
     }},
    {"-csvgen", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) {
       set_output_kind(p, &cmd_params::kind_csvgen);
       set_separator(p, ",");
       p.trim_fields = 1;
       return step_outcome::success();
     }},
    {"-csvl2t", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) {
       set_output_kind(p, &cmd_params::kind_csvl2t);
       p.non_xml_output = 1;
       set_separator(p, ",");
       return step_outcome::success();
     }},
    {"-bodyfile", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) {
       set_output_kind(p, &cmd_params::kind_bodyfile);
       p.non_xml_output = 1;
       set_separator(p, "|");
       return step_outcome::success();
     }},
    {"-xml", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) {
       set_output_kind(p, &cmd_params::kind_xml);
       p.non_xml_output = 0;
       set_separator(p, "");
       return step_outcome::success();
     }},
    {"-multiline", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) {
       set_output_kind(p, &cmd_params::kind_multiline);
       p.non_xml_output = 1;
       set_separator(p, "");
       return step_outcome::success();
     }},
    {"-alias", nullptr, option_form::value, add_path_aliases},
    {"-aliaspath", nullptr, option_form::value, add_folder_aliases},
    {"-gzip", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) {
       p.compress = 1;
       p.gzip = 1;
       return step_outcome::success();
     }},
    {"-zlib", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) {
       p.compress = 1;
       p.zlib = 1;
       return step_outcome::success();
     }},
    {"-threads", nullptr, option_form::value,
     [](cmd_params& p, std::string& v, arg_list&) {
       parse_u32(v.c_str(), p.thread_count);
       return step_outcome::success();
     }},
    {"-zlibex", nullptr, option_form::value,
     [](cmd_params& p, std::string& v, arg_list&) {
       p.compress = 1;
       p.zlibex = 1;
       p.zlibex_text = v;
       return step_outcome::success();
     }},
    {"-sqlite_log", nullptr, option_form::value,
     [](cmd_params& p, std::string& v, arg_list&) {
       p.sqlite_log_path = v;
       return step_outcome::success();
     }},
    {"-sqlite", nullptr, option_form::value,
     [](cmd_params& p, std::string& v, arg_list&) {
       p.sqlite_on = 1;
       p.sqlite_off = 0;
       p.sqlite_path = v;
       return step_outcome::success();
     }},
    {"-signal", nullptr, option_form::value,
     [](cmd_params& p, std::string& v, arg_list&) {
       p.signal_text = v;
       return step_outcome::success();
     }},
    {"-hostname", nullptr, option_form::value,
     [](cmd_params& p, std::string& v, arg_list&) {
       p.host_name = v;
       p.host_name_given = 1;
       return step_outcome::success();
     }},
    {"-split_pathfile", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) { return set_flag(p.split_pathfile); }},
    {"-username", nullptr, option_form::value,
     [](cmd_params& p, std::string& v, arg_list&) {
       p.user_name = v;
       p.user_name_given = 1;
       return step_outcome::success();
     }},
    {"-cpuinst", nullptr, option_form::value,
     [](cmd_params& p, std::string& v, arg_list&) {
       parse_number(v.c_str(), p.cpu_instance);
       return step_outcome::success();
     }},
    {"-cpu", nullptr, option_form::value,
     [](cmd_params& p, std::string& v, arg_list&) {
       parse_number(v.c_str(), p.cpu_number);
       return step_outcome::success();
     }},
    {"-fragment_files", nullptr, option_form::value,
     [](cmd_params& p, std::string& v, arg_list&) {
       parse_number(v.c_str(), p.fragment_count);
       // Asking for fragment files also turns on separate files.
       p.separate_files = 1;
       return step_outcome::success();
     }},
    {"-separate_files", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) { return set_flag(p.separate_files); }},
    {"-out", "-outfile", option_form::value, test_results_file},
    {"-outdir", nullptr, option_form::value,
     [](cmd_params& p, std::string& v, arg_list&) {
       p.outdir_path = expand_env_vars(v, true);
       p.outdir_given = 1;
       return step_outcome::success();
     }},
    {"-enumdir", nullptr, option_form::value,
     [](cmd_params& p, std::string& v, arg_list&) {
       p.enumdir_path = expand_env_vars(v, true);
       p.enumdir_given = 1;
       return step_outcome::success();
     }},
    {"-num_subdirs", nullptr, option_form::value, set_walk_depth},
    {"-profile", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) { return set_flag(p.profile); }},
    {"-pipe", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) { return set_flag(p.pipe); }},
    {"-filter_skip", nullptr, option_form::every_value, add_exclude_filters},
    {"-filter", nullptr, option_form::every_value, add_include_filters},
    {"-filter_sig", nullptr, option_form::every_value, add_signature_filter},
    {"-cmd_start_time", nullptr, option_form::value, set_window_start},
    {"-cmd_stop_time", nullptr, option_form::value, set_window_stop},
    {"-base10", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) {
       p.hex_numbers = 0;
       return step_outcome::success();
     }},
    {"-base16", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) { return set_flag(p.hex_numbers); }},
    {"-csv_separator", nullptr, option_form::value,
     [](cmd_params& p, std::string& v, arg_list&) {
       p.set_csv_separator(v, false);
       return step_outcome::success();
     }},
    {"-enable_quoted_csv_fields", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) {
       p.quoted_fields = 1;
       // A separator containing a tab is left untrimmed, so the tab is not lost.
       if (p.separator_text.find('\t') == std::string::npos) trim_whitespace(p.separator_text);
       p.spaced_separator = 0;
       p.separator_char = 0;
       return step_outcome::success();
     }},
    {"-no_whitespace", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) {
       p.trim_fields = 1;
       p.spaced_separator = 0;
       // Every space is removed from the separator, not only the ones at its ends.
       remove_char(p.separator_text, ' ');
       return step_outcome::success();
     }},
    {"-dateformat", nullptr, option_form::value, set_date_format},
    {"-timeformat", nullptr, option_form::value, set_time_format},
    {"-verbose", "-v", option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) { return set_flag(p.verbose); }},
    {"-quiet", nullptr, option_form::flag,
     [](cmd_params& p, std::string&, arg_list&) {
       p.status_display = 0;
       return step_outcome::success();
     }},
};

step_outcome run_option(cmd_params& params, const generic_option& option, arg_list& args) {
  std::string value;
  switch (option.form) {
    case option_form::flag:
      // The alternative is tried only when the main name is absent. When both are given, only the
      // main one is removed and the alternative stays in the arguments.
      if (find_option_flag(option.name, args, on_match::remove) ||
          (option.alternative && find_option_flag(option.alternative, args, on_match::remove)))
        return option.apply(params, value, args);
      return step_outcome::success();
    case option_form::value:
      // Names are tried in order; a null alternative ends the loop. An absent name breaks only the
      // inner switch, so the loop goes on to the next name.
      for (const char* name : {option.name, option.alternative}) {
        if (!name) break;
        switch (take_value(name, value, args)) {
          case lookup::taken:
            return option.apply(params, value, args);
          case lookup::refused:
            return missing_value(name);
          case lookup::absent:
            break;
        }
      }
      return step_outcome::success();
    case option_form::every_value:
      // Each taken value is removed, so the loop ends when none is left. The first refusal from
      // apply ends it early, leaving later occurrences in place.
      for (;;) {
        switch (take_value(option.name, value, args)) {
          case lookup::taken:
            if (step_outcome applied = option.apply(params, value, args); !applied) return applied;
            break;
          case lookup::refused:
            return missing_value(option.name);
          case lookup::absent:
            return step_outcome::success();
        }
      }
  }
  return step_outcome::success();
}

// Entry 0 without its folder and its extension.
std::string program_name_of(const std::string& path) {
  // When there is no '/', rfind gives npos and npos + 1 is 0, so the whole entry is kept. Only '/'
  // counts as a folder divider; for example "bin/tool.exe" gives "tool".
  std::string name = path.substr(path.rfind('/') + 1);
  const std::size_t dot = name.rfind('.');
  // Only the last extension is cut: "a.b.c" gives "a.b".
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace

step_outcome missing_value(const std::string& name) {
  return step_outcome::failure("prob missing value for " + name + ", aborting\n");
}

bool is_generic_option(const std::string& entry, bool& takes_value) {
  // takes_value is written on every path, including when the entry matches nothing.
  for (const generic_option& option : generic_options) {
    if (option_matches(entry, option.name) || (option.alternative && option_matches(entry, option.alternative))) {
      takes_value = option.form != option_form::flag;
      return true;
    }
  }
  // Companion options are tried after the table: "-filter_path" takes a value, while "-l2" and
  // "-l3" are bare flags.
  takes_value = option_matches(entry, "-filter_path");
  return takes_value || option_matches(entry, "-l2") || option_matches(entry, "-l3");
}

bool read_option_number(const std::string& text, u64 max, u64& out) {
  std::string digits = text;
  trim_whitespace(digits);
  int base = 10;
  std::size_t start = 0;
  // The "0x" prefix needs a digit after it, so "0x" alone stays decimal and fails at 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    start = 2;
  }
  const char* first = digits.data() + start;
  const char* last = digits.data() + digits.size();
  u64 number = 0;
  // from_chars rejects a sign and reports overflow past u64 as an error. Its parse must reach the
  // end of the text, so "12abc" fails; "0x1F" gives 31.
  const auto [end, error] = std::from_chars(first, last, number, base);
  if (error != std::errc() || end != last || number > max) return false;
  out = number;
  return true;
}

void set_os_version(cmd_params& params, const std::string& version) {
  // An empty version leaves os_version and the numbers unchanged. For example "14.2.1" sets 14, 2
  // and 1, while "22.04" sets 22 and 4 and leaves the patch number as it was.
  if (version.empty()) return;
  params.os_version = version;
  std::vector<std::string> pieces;
  split_string(version, '.', pieces, {.trim = true});
  if (pieces.empty()) return;
  parse_number(pieces[0].c_str(), params.os_major);
  if (pieces.size() >= 2) parse_number(pieces[1].c_str(), params.os_minor);
  if (pieces.size() >= 3) parse_number(pieces[2].c_str(), params.os_patch);
}

step_outcome cmd_params::parse_generic_options(std::vector<std::string>& args) {
  // An empty vector is refused with an empty message, since there is no entry 0 to read.
  if (args.empty()) return step_outcome::failure(std::string());
  // arg_line and program_name are filled only when still empty, so values the caller set
  // beforehand are kept.
  if (arg_line.empty()) join_arg_list_quoted(arg_line, args, '"');
  if (program_name.empty()) program_name = program_name_of(args[0]);
  for (const generic_option& option : generic_options)
    if (step_outcome taken = run_option(*this, option, args); !taken) return taken;
  // The spec is built only after the table, so it reflects any "-dateformat", "-timeformat" and
  // "-pair_datetime" that were given.
  parse_date_time_format(time_spec, date_format, time_format, pair_datetime != 0);
  set_os_version(*this, qz_platform::os_release_version());
  return step_outcome::success();
}
