/*
 * Checks cmd_params::parse_generic_options, which reads the options shared by the tools from the
 * argument vector. It sets the matching fields of cmd_params, removes what it consumed and leaves
 * every other entry in order. Options are handled in the order of the parser's own table, not of
 * the command line, so an entry handled later overrides an earlier one; most options take only
 * their first occurrence, while filters take all of them. A refusal comes back as a step_outcome
 * with ok false and a message, and stops the parse with the remaining options still in the vector.
 * set_os_version and read_option_number are checked on their own at the end.
 */
#include "framework/cmdline/qz_option_parser.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/cmdline/qz_console.h"
#include "framework/cmdline/qz_filename_filter.h"
#include "framework/io/qz_platform.h"
#include "framework/time/qz_filetime.h"
#include "framework/time/qz_time_format.h"
#include "tests/cmdline/std_capture.h"
#include "tests/text/temp_folder.h"

namespace {

using strings = std::vector<std::string>;

// Entry 0 of every parsed vector. The parse keeps it and parse() drops it before the rest is
// compared; its full text opens the diags log.
const char* const program_path = "/opt/case/bin/telvar.bin";

// What the console writes before a message while a status line may be showing.
const std::string status_erase = "\x1b[2K\r" + std::string(27, ' ') + "\r";

// Removes every erase sequence, searching again from the start after each removal, so messages can
// be compared without them.
std::string without_status_erases(std::string text) {
  for (std::size_t at; (at = text.find(status_erase)) != std::string::npos;) text.erase(at, status_erase.size());
  return text;
}

// One run of the parser on a fresh parameter set.
struct parsed {
  // Each run gets a fresh parameter set with its default values.
  std::unique_ptr<cmd_params> params = std::make_unique<cmd_params>(0, true);
  bool ok = false;
  strings rest;          // what the parser left in the vector, the program path dropped
  std::string written;   // what it wrote on standard error, byte for byte
  std::string messages;  // the same without the erases of the status line
};

// Runs parse_generic_options on program_path followed by options, with standard error captured for
// the whole call. status_display, out_unused and results_check are set on the parameters before
// the parse, which reads them.
parsed parse(const strings& options, u8 status_display = 1,
             std::function<step_outcome(const std::string&)> results_check = nullptr, u8 out_unused = 0) {
  parsed run;
  run.params->status_display = status_display;
  run.params->out_unused = out_unused;
  run.params->results_file_check = std::move(results_check);
  run.rest.push_back(program_path);
  run.rest.insert(run.rest.end(), options.begin(), options.end());
  std_capture capture;
  const step_outcome outcome = run.params->parse_generic_options(run.rest);
  // The refusal as the tool prints it.
  if (!outcome.ok && !outcome.message.empty()) console_message(*run.params, "%s", outcome.message.c_str());
  run.ok = outcome.ok;
  // Read after the refusal is printed, so the printed message is part of the captured text.
  run.written = capture.text();
  run.messages = without_status_erases(run.written);
  // Entry 0 is still the program path here; dropping it lets rows list only their options.
  run.rest.erase(run.rest.begin());
  return run;
}

// Counts ticks of 100 nanoseconds, 10,000,000 per second, from filetime_unix_epoch; signed
// arithmetic lets negative seconds reach dates before 1970. For example, 1614816000 seconds adds
// 16148160000000000 ticks.
u64 filetime_of_unix(i64 seconds) { return u64(i64(filetime_unix_epoch) + seconds * 10000000); }

using kind_flag = decltype(&cmd_params::kind_csv);

// Whether kind is the one output kind set.
bool only_kind(const cmd_params& p, kind_flag kind) {
  const kind_flag kinds[] = {&cmd_params::kind_csv,      &cmd_params::kind_csvgen,
                                          &cmd_params::kind_csvl2t,   &cmd_params::kind_bodyfile,
                                          &cmd_params::kind_xml,      &cmd_params::kind_multiline};
  // Each of the six kinds must be 0, except kind, which must be 1.
  for (auto k : kinds)
    if (p.*k != (k == kind ? 1 : 0)) return false;
  return true;
}

// ---- Preparation

TEST(ParseGenericOptions, EmptyVectorIsRefusedSilently) {
  // An empty vector has no program entry. The parse is refused with an empty message, so nothing
  // is printed.
  cmd_params params(0, true);
  strings args;
  std_capture capture;
  const step_outcome outcome = params.parse_generic_options(args);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.message, "");
  EXPECT_EQ(capture.text(), "");
}

TEST(ParseGenericOptions, ArgumentLineAndProgramName) {
  struct row {
    const char* name;
    strings args;
    std::string arg_line;
    std::string program_name;
  };
  // arg_line joins the entries with spaces and puts quotes around an entry that holds a blank.
  // program_name is the text after the last '/' with only its last extension cut, so "./x.y.z"
  // gives "x.y" and a dot in a folder name is ignored.
  const row rows[] = {
      {"entry with a blank is quoted", {"/usr/bin/telvar.bin", "-zz", "a b"},
       "/usr/bin/telvar.bin -zz \"a b\"", "telvar"},
      {"no folder, no extension", {"telvar"}, "telvar", "telvar"},
      {"only the last extension goes", {"./x.y.z"}, "./x.y.z", "x.y"},
      {"dot in a folder is no extension", {"/a.b/tool"}, "/a.b/tool", "tool"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    cmd_params params(0, true);
    strings args = r.args;
    ASSERT_TRUE(params.parse_generic_options(args));
    EXPECT_EQ(params.arg_line, r.arg_line);
    EXPECT_EQ(params.program_name, r.program_name);
  }
  // Texts set before (by the tool) are kept.
  cmd_params params(0, true);
  // Values already present are not overwritten by the parse.
  params.arg_line = "given line";
  params.program_name = "given";
  strings args = {"/bin/other.exe"};
  ASSERT_TRUE(params.parse_generic_options(args));
  EXPECT_EQ(params.arg_line, "given line");
  EXPECT_EQ(params.program_name, "given");
}

// ---- Every option of the table, one at a time

TEST(ParseGenericOptions, EachOptionSetsItsFieldsAndIsRemoved) {
  // Read by the options whose values expand %TELVAR_PARSER_ROOT%; setenv overwrites any value
  // already set.
  setenv("TELVAR_PARSER_ROOT", "/srv/evidence", 1);
  struct row {
    const char* name;
    strings options;
    std::function<void(const cmd_params&)> check;
    strings rest = {};
  };
  // Each row parses its options alone on a fresh parameter set, expects no message, and checks the
  // fields set and the entries left. Values of -alias, -aliaspath, -outdir and -enumdir expand
  // %NAME% from the environment, while -sqlite keeps its text. Numbers may be decimal or 0x hex; a
  // -threads or -cpuinst value that is not a number gives 0 without a refusal. -csv trims fields
  // only when -pair_datetime is not also given.
  const row rows[] = {
      {"-pair_datetime", {"-pair_datetime"}, [](const cmd_params& p) { EXPECT_EQ(p.pair_datetime, 1); }},
      {"-csv", {"-csv"},
       [](const cmd_params& p) {
         EXPECT_TRUE(only_kind(p, &cmd_params::kind_csv));
         EXPECT_EQ(p.separator_text, ",");
         EXPECT_EQ(p.separator_char, ',');
         EXPECT_EQ(p.separator_replacement, ' ');
         EXPECT_EQ(p.trim_fields, 1);
       }},
      {"-csv after -pair_datetime does not trim", {"-csv", "-pair_datetime"},
       [](const cmd_params& p) {
         EXPECT_TRUE(only_kind(p, &cmd_params::kind_csv));
         EXPECT_EQ(p.trim_fields, 0);
       }},
      {"-csvgen", {"-csvgen"},
       [](const cmd_params& p) {
         EXPECT_TRUE(only_kind(p, &cmd_params::kind_csvgen));
         EXPECT_EQ(p.separator_char, ',');
         EXPECT_EQ(p.trim_fields, 1);
       }},
      {"-csvl2t", {"-csvl2t"},
       [](const cmd_params& p) {
         EXPECT_TRUE(only_kind(p, &cmd_params::kind_csvl2t));
         EXPECT_EQ(p.non_xml_output, 1);
         EXPECT_EQ(p.separator_char, ',');
         EXPECT_EQ(p.trim_fields, 0);
       }},
      {"-bodyfile", {"-bodyfile"},
       [](const cmd_params& p) {
         EXPECT_TRUE(only_kind(p, &cmd_params::kind_bodyfile));
         EXPECT_EQ(p.separator_text, "|");
         EXPECT_EQ(p.separator_char, '|');
         EXPECT_EQ(p.separator_replacement, ';');
       }},
      {"-xml", {"-xml"},
       [](const cmd_params& p) {
         EXPECT_TRUE(only_kind(p, &cmd_params::kind_xml));
         EXPECT_EQ(p.non_xml_output, 0);
         EXPECT_EQ(p.separator_text, "");
         EXPECT_EQ(p.separator_char, 0);
         EXPECT_EQ(p.separator_replacement, 0);
       }},
      {"-multiline", {"-multiline"},
       [](const cmd_params& p) {
         EXPECT_TRUE(only_kind(p, &cmd_params::kind_multiline));
         EXPECT_EQ(p.separator_text, "");
         EXPECT_EQ(p.separator_char, 0);
         EXPECT_EQ(p.separator_replacement, 0);
       }},
      {"-alias pairs, first key wins", {"-alias", "C:/Case/A.txt | %TELVAR_PARSER_ROOT%/a.txt | c:/case/a.txt | /x"},
       [](const cmd_params& p) {
         // -alias splits its value at '|' into key and value pairs, trims blanks, folds keys to
         // lower case and expands the values. A repeated key keeps its first value, so of the two
         // pairs only c:/case/a.txt to /srv/evidence/a.txt stays.
         ASSERT_EQ(p.alias_map.size(), 1u);
         EXPECT_EQ(p.alias_map.at("c:/case/a.txt"), "/srv/evidence/a.txt");
       }},
      {"-aliaspath pairs", {"-aliaspath", "%TELVAR_PARSER_ROOT%/Old/|\"/mnt/new/\"|D:/|/mnt/d"},
       [](const cmd_params& p) {
         // -aliaspath also drops quotes and a closing '/' on both sides and folds the expanded
         // key: %TELVAR_PARSER_ROOT%/Old/ becomes /srv/evidence/old, and D:/ becomes d:.
         ASSERT_EQ(p.alias_path_map.size(), 2u);
         EXPECT_EQ(p.alias_path_map.at("/srv/evidence/old"), "/mnt/new");
         EXPECT_EQ(p.alias_path_map.at("d:"), "/mnt/d");
       }},
      {"-aliaspath empty", {"-aliaspath", ""},
       [](const cmd_params& p) {
         // An empty -aliaspath value gives the single pair "*" to empty text.
         ASSERT_EQ(p.alias_path_map.size(), 1u);
         EXPECT_EQ(p.alias_path_map.at("*"), "");
       }},
      {"-gzip", {"-gzip"},
       [](const cmd_params& p) {
         EXPECT_EQ(p.compress, 1);
         EXPECT_EQ(p.gzip, 1);
         EXPECT_EQ(p.zlib, 0);
       }},
      {"-zlib", {"-zlib"},
       [](const cmd_params& p) {
         EXPECT_EQ(p.compress, 1);
         EXPECT_EQ(p.zlib, 1);
       }},
      {"-threads", {"-threads", "8"}, [](const cmd_params& p) { EXPECT_EQ(p.thread_count, 8u); }},
      {"-threads not a number", {"-threads", "many"}, [](const cmd_params& p) { EXPECT_EQ(p.thread_count, 0u); }},
      {"-zlibex", {"-zlibex", "Level9"},
       [](const cmd_params& p) {
         EXPECT_EQ(p.compress, 1);
         EXPECT_EQ(p.zlibex, 1);
         EXPECT_EQ(p.zlibex_text, "Level9");
       }},
      {"-sqlite_log", {"-sqlite_log", "/tmp/q.log"}, [](const cmd_params& p) { EXPECT_EQ(p.sqlite_log_path, "/tmp/q.log"); }},
      {"-sqlite keeps its value as written", {"-sqlite", "%TELVAR_PARSER_ROOT%/Out.db"},
       [](const cmd_params& p) {
         EXPECT_EQ(p.sqlite_on, 1);
         EXPECT_EQ(p.sqlite_off, 0);
         EXPECT_EQ(p.sqlite_path, "%TELVAR_PARSER_ROOT%/Out.db");
       }},
      {"-signal", {"-signal", "Done Now"}, [](const cmd_params& p) { EXPECT_EQ(p.signal_text, "Done Now"); }},
      {"-hostname", {"-hostname", "Lab-1"},
       [](const cmd_params& p) {
         EXPECT_EQ(p.host_name, "Lab-1");
         EXPECT_EQ(p.host_name_given, 1);
       }},
      {"-split_pathfile", {"-split_pathfile"}, [](const cmd_params& p) { EXPECT_EQ(p.split_pathfile, 1); }},
      {"-username", {"-username", "Ann"},
       [](const cmd_params& p) {
         EXPECT_EQ(p.user_name, "Ann");
         EXPECT_EQ(p.user_name_given, 1);
       }},
      {"-cpuinst", {"-cpuinst", "0x10"}, [](const cmd_params& p) { EXPECT_EQ(p.cpu_instance, 16u); }},
      {"-cpuinst not a number", {"-cpuinst", "none"}, [](const cmd_params& p) { EXPECT_EQ(p.cpu_instance, 0u); }},
      {"-cpu", {"-cpu", "2"}, [](const cmd_params& p) { EXPECT_EQ(p.cpu_number, 2u); }},
      {"-fragment_files", {"-fragment_files", "4"},
       [](const cmd_params& p) {
         EXPECT_EQ(p.fragment_count, 4u);
         EXPECT_EQ(p.separate_files, 1);
       }},
      {"-separate_files", {"-separate_files"}, [](const cmd_params& p) { EXPECT_EQ(p.separate_files, 1); }},
      {"-outdir expanded", {"-outdir", "%TELVAR_PARSER_ROOT%/out"},
       [](const cmd_params& p) {
         EXPECT_EQ(p.outdir_path, "/srv/evidence/out");
         EXPECT_EQ(p.outdir_given, 1);
       }},
      {"-enumdir expanded", {"-enumdir", "%TELVAR_PARSER_ROOT%/in"},
       [](const cmd_params& p) {
         EXPECT_EQ(p.enumdir_path, "/srv/evidence/in");
         EXPECT_EQ(p.enumdir_given, 1);
       }},
      {"-num_subdirs", {"-num_subdirs", "3"}, [](const cmd_params& p) { EXPECT_EQ(p.enumdir_depth, 3u); }},
      {"-num_subdirs in hex", {"-num_subdirs", "0x10"}, [](const cmd_params& p) { EXPECT_EQ(p.enumdir_depth, 16u); }},
      {"-num_subdirs largest", {"-num_subdirs", "4294967295"},
       [](const cmd_params& p) { EXPECT_EQ(p.enumdir_depth, 0xFFFFFFFFu); }},
      {"-profile", {"-profile"}, [](const cmd_params& p) { EXPECT_EQ(p.profile, 1); }},
      {"-pipe", {"-pipe"}, [](const cmd_params& p) { EXPECT_EQ(p.pipe, 1); }},
      {"-base10", {"-base10"}, [](const cmd_params& p) { EXPECT_EQ(p.hex_numbers, 0); }},
      {"-base16 after -base10", {"-base16", "-base10"}, [](const cmd_params& p) { EXPECT_EQ(p.hex_numbers, 1); }},
      {"-csv_separator tab", {"-csv_separator", "TAB"},
       [](const cmd_params& p) {
         // TAB, written as the word or as a backslash and t, becomes a tab character, and a
         // separator given this way clears separator_char.
         EXPECT_EQ(p.separator_text, "\t");
         EXPECT_EQ(p.separator_char, 0);
       }},
      {"-enable_quoted_csv_fields", {"-enable_quoted_csv_fields"},
       [](const cmd_params& p) {
         // Quoted fields switch to '|' with ';' as replacement, and clear separator_char and the
         // spacing around the separator.
         EXPECT_EQ(p.quoted_fields, 1);
         EXPECT_EQ(p.separator_text, "|");
         EXPECT_EQ(p.spaced_separator, 0);
         EXPECT_EQ(p.separator_char, 0);
         EXPECT_EQ(p.separator_replacement, ';');
       }},
      {"-enable_quoted_csv_fields keeps a TAB text", {"-enable_quoted_csv_fields", "-csv_separator", "\\t"},
       [](const cmd_params& p) { EXPECT_EQ(p.separator_text, "\t"); }},
      {"-no_whitespace", {"-no_whitespace"},
       [](const cmd_params& p) {
         EXPECT_EQ(p.trim_fields, 1);
         EXPECT_EQ(p.spaced_separator, 0);
         EXPECT_EQ(p.separator_text, "|");
         EXPECT_EQ(p.separator_char, '|');
       }},
      {"-verbose", {"-verbose"}, [](const cmd_params& p) { EXPECT_EQ(p.verbose, 1); }},
      {"-v", {"-v"}, [](const cmd_params& p) { EXPECT_EQ(p.verbose, 1); }},
      {"-quiet in capitals", {"-QUIET"}, [](const cmd_params& p) { EXPECT_EQ(p.status_display, 0); }},
      {"unknown options stay", {"-src", "a.csv", "-append", "-l2"}, [](const cmd_params&) {},
       {"-src", "a.csv", "-append", "-l2"}},
  };
  // Each row runs alone, so one option's settings never leak into the next row.
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    parsed run = parse(r.options);
    ASSERT_TRUE(run.ok) << run.messages;
    EXPECT_EQ(run.messages, "");
    r.check(*run.params);
    EXPECT_EQ(run.rest, r.rest);
  }
  // Removed so the variable reaches no later test.
  unsetenv("TELVAR_PARSER_ROOT");
}

// ---- Order: a later row of the table overrides an earlier one, whatever the command line says

TEST(ParseGenericOptions, LaterOptionsOverrideEarlierOnes) {
  struct row {
    const char* name;
    strings options;
    std::function<void(const cmd_params&)> check;
  };
  // Each row names its options in the reverse of table order, so the option handled later decides.
  // -xml clears the kind set by -csvgen but not its trimming, and -csv_separator replaces a kind's
  // separator. With quoted fields, a given separator loses its character and its blanks. With
  // -multiline, -bodyfile and -csv, only kind_multiline remains and non_xml_output is 1; with
  // -bodyfile, -xml and -csvl2t, only kind_xml remains and non_xml_output is 0.
  const row rows[] = {
      {"-xml clears -csvgen", {"-xml", "-csvgen"},
       [](const cmd_params& p) {
         EXPECT_TRUE(only_kind(p, &cmd_params::kind_xml));
         EXPECT_EQ(p.separator_text, "");
         EXPECT_EQ(p.trim_fields, 1);  // set by -csvgen, which no kind clears
       }},
      {"-multiline clears -csv and -bodyfile", {"-multiline", "-bodyfile", "-csv"},
       [](const cmd_params& p) {
         EXPECT_TRUE(only_kind(p, &cmd_params::kind_multiline));
         EXPECT_EQ(p.non_xml_output, 1);
       }},
      {"-bodyfile after -xml sets the column line again", {"-bodyfile", "-xml", "-csvl2t"},
       [](const cmd_params& p) {
         EXPECT_TRUE(only_kind(p, &cmd_params::kind_xml));
         EXPECT_EQ(p.non_xml_output, 0);
       }},
      {"-csv_separator wins over a kind's separator", {"-csv_separator", ";", "-csv"},
       [](const cmd_params& p) {
         EXPECT_TRUE(only_kind(p, &cmd_params::kind_csv));
         EXPECT_EQ(p.separator_text, ";");
         EXPECT_EQ(p.separator_char, 0);
       }},
      {"-enable_quoted_csv_fields clears the separator character again",
       {"-enable_quoted_csv_fields", "-csv_separator", ",", "-bodyfile"},
       [](const cmd_params& p) {
         EXPECT_EQ(p.separator_text, ",");
         EXPECT_EQ(p.separator_char, 0);
         EXPECT_EQ(p.separator_replacement, ' ');
       }},
      {"-no_whitespace after -enable_quoted_csv_fields", {"-no_whitespace", "-enable_quoted_csv_fields", "-csv_separator", " ; "},
       [](const cmd_params& p) {
         EXPECT_EQ(p.separator_text, ";");
         EXPECT_EQ(p.trim_fields, 1);
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    parsed run = parse(r.options);
    ASSERT_TRUE(run.ok) << run.messages;
    r.check(*run.params);
    EXPECT_TRUE(run.rest.empty());
  }
}

TEST(ParseGenericOptions, OnlyTheFirstOccurrenceIsTaken) {
  struct row {
    const char* name;
    strings options;
    std::function<void(const cmd_params&)> check;
    strings rest;
  };
  // The first occurrence and its value are consumed, and later ones stay in the vector. Once
  // -verbose is found, -v is not looked for, so it stays even though it stands first. The kept
  // start, 2021/03/04, is 1614816000 Unix seconds.
  const row rows[] = {
      {"value option", {"-signal", "first", "-signal", "second"},
       [](const cmd_params& p) { EXPECT_EQ(p.signal_text, "first"); }, {"-signal", "second"}},
      {"flag option", {"-quiet", "-QUIET"}, [](const cmd_params& p) { EXPECT_EQ(p.status_display, 0); }, {"-QUIET"}},
      {"-v is not looked for after -verbose", {"-v", "-verbose"}, [](const cmd_params&) {}, {"-v"}},
      {"-num_subdirs", {"-num_subdirs", "1", "-num_subdirs", "2"},
       [](const cmd_params& p) { EXPECT_EQ(p.enumdir_depth, 1u); }, {"-num_subdirs", "2"}},
      {"-cmd_start_time", {"-cmd_start_time", "2021/03/04", "-cmd_start_time", "2022/01/01"},
       [](const cmd_params& p) { EXPECT_EQ(p.start_filetime, filetime_of_unix(1614816000)); },
       {"-cmd_start_time", "2022/01/01"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    parsed run = parse(r.options);
    ASSERT_TRUE(run.ok) << run.messages;
    r.check(*run.params);
    EXPECT_EQ(run.rest, r.rest);
  }
}

// ---- Filters: every occurrence

TEST(ParseGenericOptions, FilterOptionsTakeEveryOccurrence) {
  // Every -filter and -filter_skip occurrence is consumed. Each value splits at '|' into patterns,
  // kept in command-line order as wide text in lower case with '*' removed: *.CSV becomes .csv and
  // report* becomes report.
  parsed run = parse({"-filter", "*.CSV|report*", "-filter_skip", "*.tmp", "-filter", "a.txt"});
  ASSERT_TRUE(run.ok) << run.messages;
  const cmd_params& p = *run.params;
  ASSERT_EQ(p.include_filters.size(), 3u);
  EXPECT_EQ(p.include_filters[0].name_pattern, L".csv");
  EXPECT_EQ(p.include_filters[1].name_pattern, L"report");
  EXPECT_EQ(p.include_filters[2].name_pattern, L"a.txt");
  ASSERT_EQ(p.exclude_filters.size(), 1u);
  EXPECT_EQ(p.exclude_filters[0].name_pattern, L".tmp");
  EXPECT_TRUE(run.rest.empty());
}

TEST(ParseGenericOptions, FilterPathGoesToTheFirstListThatExists) {
  struct row {
    const char* name;
    strings options;
    std::wstring exclude_path;
    std::wstring include_path;
    strings rest;
  };
  // The lower-cased folder goes to the exclusion list when there is one, otherwise to the
  // inclusion list, and to that list only. With no list at all, -filter_path is not consumed.
  const row rows[] = {
      {"exclusion list first", {"-filter", "*.csv", "-filter_path", "/Cases/ONE", "-filter_skip", "*.tmp"},
       L"/cases/one", L"", {}},
      {"only an inclusion list", {"-filter", "*.csv", "-filter_path", "/Cases/Two"}, L"", L"/cases/two", {}},
      {"no list, the folder stays", {"-filter_path", "/x", "-pipe"}, L"", L"", {"-filter_path", "/x"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    parsed run = parse(r.options);
    ASSERT_TRUE(run.ok) << run.messages;
    for (const filename_filter& f : run.params->exclude_filters) {
      EXPECT_EQ(f.filter_path, r.exclude_path);
      EXPECT_EQ(f.filter_path_length, r.exclude_path.size());
    }
    for (const filename_filter& f : run.params->include_filters) {
      EXPECT_EQ(f.filter_path, r.include_path);
      EXPECT_EQ(f.filter_path_length, r.include_path.size());
    }
    EXPECT_EQ(run.rest, r.rest);
  }
  // The length counts the bytes of the UTF-8 text.
  parsed run = parse({"-filter", "*", "-filter_path", "/f\xC3\xA9"});
  ASSERT_EQ(run.params->include_filters.size(), 1u);
  EXPECT_EQ(run.params->include_filters[0].filter_path, L"/f\u00e9");
  // Four bytes, while the wide path holds three characters.
  EXPECT_EQ(run.params->include_filters[0].filter_path_length, 4u);
}

TEST(ParseGenericOptions, SignatureFilters) {
  struct row {
    const char* name;
    std::string value;
    std::vector<u8> signature;  // empty: no element
    u64 offset;
  };
  // The value is hexadecimal bytes separated by blanks, then an optional offset after ',' or '|',
  // in decimal or 0x hex: 0x40 gives 64. A piece that is not hex reads as byte 0, a longer one
  // keeps its low byte, and a value of only blanks adds no filter. With three pieces the offset
  // stays 0.
  const row rows[] = {
      {"bytes, comma, offset", "4d 5a, 0x40", {0x4D, 0x5A}, 64},
      {"bar before the offset", "ff d8 ff|512", {0xFF, 0xD8, 0xFF}, 512},
      {"no offset", "25 50 44 46", {0x25, 0x50, 0x44, 0x46}, 0},
      {"three pieces give offset 0", "4d,1,2", {0x4D}, 0},
      {"not hexadecimal", "zz", {0x00}, 0},
      {"only the low byte", "1ff", {0xFF}, 0},
      {"no byte", " ", {}, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    parsed run = parse({"-filter_sig", r.value});
    ASSERT_TRUE(run.ok) << run.messages;
    const auto& filters = run.params->include_filters;
    // A row with no bytes expects no filter at all.
    if (r.signature.empty()) {
      EXPECT_TRUE(filters.empty());
      continue;
    }
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0].signature, r.signature);
    EXPECT_EQ(filters[0].signature_offset, r.offset);
    EXPECT_TRUE(filters[0].name_pattern.empty());
    EXPECT_EQ(filters[0].match_all, 0);
  }
  // Every occurrence, after the name filters.
  parsed run = parse({"-filter_sig", "4d", "-filter", "*.exe", "-filter_sig", "7f 45"});
  ASSERT_TRUE(run.ok);
  // Signature filters land after the name filters, whatever their place on the command line, and
  // keep their own order.
  ASSERT_EQ(run.params->include_filters.size(), 3u);
  EXPECT_EQ(run.params->include_filters[0].name_pattern, L".exe");
  EXPECT_EQ(run.params->include_filters[1].signature, std::vector<u8>{0x4D});
  EXPECT_EQ(run.params->include_filters[2].signature, (std::vector<u8>{0x7F, 0x45}));
}

// ---- The results file

class ResultsFile : public ::testing::Test {
 protected:
  // Each test gets its own folder, so files made by one never reach another.
  temp_folder folder{"telvar_parser"};
  std::string path = folder.file("results.txt");
};

TEST_F(ResultsFile, ExistingFileSurvivesTheParse) {
  // The try opens an existing file without changing its content, with or without -append.
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? "with -append" : "without -append");
    folder.put("results.txt", "earlier results\n");
    strings options = {"-out", path};
    if (append) options.push_back("-append");
    parsed run = parse(options);
    ASSERT_TRUE(run.ok) << run.messages;
    EXPECT_EQ(run.params->out_path, path);
    EXPECT_EQ(run.params->out_given, 1);
    EXPECT_EQ(folder.get("results.txt"), "earlier results\n");
    // "-append" is the tool's option: this parser leaves it.
    EXPECT_EQ(run.rest, append ? strings{"-append"} : strings{});
  }
}

// The try makes the file where none stands and removes it again, "-append" or not: the run
// opens it once more when it goes ahead, and a run refused later leaves nothing.
TEST_F(ResultsFile, MissingFileIsNotLeftByTheTry) {
  // -outfile is accepted in place of -out.
  for (const strings& options : {strings{"-out", path}, strings{"-APPEND", "-outfile", path}}) {
    SCOPED_TRACE(options[0]);
    parsed run = parse(options);
    ASSERT_TRUE(run.ok) << run.messages;
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// A symbolic link at the name, dangling or not, is refused on the open itself and left as it
// is: nothing is made or changed where it leads.
TEST_F(ResultsFile, LinkAtTheNameIsRefused) {
  const std::string link = folder.file("link.txt");
  folder.put("kept.txt", "case notes\n");
  // A dangling link (target.txt is never made) and a link to an existing file, each tried with and
  // without -append.
  for (const char* target : {"target.txt", "kept.txt"}) {
    SCOPED_TRACE(target);
    // create_symlink fails when the name exists, so the previous link is removed first.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(folder.file(target), link);
    for (const strings& options : {strings{"-out", link}, strings{"-out", link, "-append"}}) {
      parsed run = parse(options);
      EXPECT_FALSE(run.ok);
      // The message names the link and the reason, and the run is refused.
      EXPECT_EQ(run.messages, "prob opening file " + link + " for output, aborting: it is a symbolic link\n");
      EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(folder.file("target.txt")));
  EXPECT_EQ(folder.get("kept.txt"), "case notes\n");
}

// The caller's check is asked with the path as settled, before the try: a refusal ends parsing
// with its message and the name untried (a link there is not met); a path it takes is tried as
// any other.
TEST_F(ResultsFile, TheCallersCheckComesBeforeTheTry) {
  const std::string link = folder.file("link.txt");
  std::filesystem::create_symlink(folder.file("kept.txt"), link);
  strings asked;
  // Refuses only the link's path; any other path is accepted.
  const auto check = [&asked, &link](const std::string& results) {
    asked.push_back(results);
    return results == link ? step_outcome::failure("prob refused by the caller\n") : step_outcome::success();
  };
  setenv("TELVAR_PARSER_OUT", folder.path().c_str(), 1);
  // The check sees the path after expansion and with '\' turned into '/', so it equals link.
  // Parsing stops at -out, leaving -outdir and its value.
  parsed refused = parse({"-out", "%TELVAR_PARSER_OUT%\\link.txt", "-outdir", "/o"}, 1, check);
  unsetenv("TELVAR_PARSER_OUT");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.messages, "prob refused by the caller\n");
  EXPECT_EQ(asked, strings{link});
  EXPECT_EQ(refused.rest, (strings{"-outdir", "/o"}));

  asked.clear();
  // Accepted by the check, the path is tried and the link is refused; kept.txt, the link's target,
  // is not made.
  parsed taken = parse({"-out", link}, 1, [&asked](const std::string& results) {
    asked.push_back(results);
    return step_outcome::success();
  });
  EXPECT_EQ(asked, strings{link});
  EXPECT_EQ(taken.messages, "prob opening file " + link + " for output, aborting: it is a symbolic link\n");
  EXPECT_FALSE(std::filesystem::exists(folder.file("kept.txt")));
}

TEST_F(ResultsFile, PathIsExpandedAndSlashesTurned) {
  setenv("TELVAR_PARSER_OUT", folder.path().c_str(), 1);
  // %TELVAR_PARSER_OUT% expands to the folder and '\' becomes '/', giving the same path as
  // folder.file.
  parsed run = parse({"-out", "%TELVAR_PARSER_OUT%\\r.txt"});
  unsetenv("TELVAR_PARSER_OUT");
  ASSERT_TRUE(run.ok) << run.messages;
  EXPECT_EQ(run.params->out_path, folder.file("r.txt"));
}

TEST_F(ResultsFile, UnwritablePathEndsParsing) {
  const std::string missing = folder.file("no/such/dir/r.txt");
  parsed run = parse({"-out", missing, "-outdir", "/o", "-quiet"});
  EXPECT_FALSE(run.ok);
  // The reason is the system's error text for the failed open.
  EXPECT_EQ(run.messages, "prob opening file " + missing + " for output, aborting: No such file or directory\n");
  // The options after "-out" in the table are not consumed.
  EXPECT_EQ(run.rest, (strings{"-outdir", "/o", "-quiet"}));
  // status_display stays 1, since -quiet was never reached.
  EXPECT_EQ(run.params->status_display, 1);

  // An existing file that cannot be opened as it is is never emptied to get it open.
  if (geteuid() != 0) {
    // Skipped when running as root, which can open a read-only file for writing.
    folder.put("locked.txt", "keep");
    // Read-only for everyone, so the open fails for a normal user.
    chmod(folder.file("locked.txt").c_str(), 0444);
    parsed locked = parse({"-out", folder.file("locked.txt")});
    EXPECT_FALSE(locked.ok);
    EXPECT_EQ(folder.get("locked.txt"), "keep");
  }
}

// A results file the caller writes nothing into (out_unused) is settled and checked, but not
// tried: nothing is made, a link at its name is not met, a missing folder refuses nothing. A
// name ending in '/' (also one written with a closing '\') names a folder: it is refused
// untried, the caller not asked, whether or not the file would be written.
TEST_F(ResultsFile, WhatIsNotTriedAndWhatIsRefusedUntried) {
  const std::string link = folder.file("link.txt");
  std::filesystem::create_symlink(folder.file("kept.txt"), link);
  setenv("TELVAR_PARSER_OUT", folder.path().c_str(), 1);
  struct row {
    const char* name;
    std::string value;
    u8 out_unused;
    std::string message;  // empty: taken
    strings asked;        // what the caller's check was asked
  };
  // With out_unused the check is asked but nothing is opened. A name ending in '/' is refused
  // before the check, whatever out_unused holds; a closing '\' is turned into '/' first, so
  // results.txt followed by '\' is refused as path plus '/'.
  const row rows[] = {
      {"not written: a link", link, 1, "", {link}},
      {"not written: a missing folder", folder.file("no/r.txt"), 1, "", {folder.file("no/r.txt")}},
      {"not written: a new name", path, 1, "", {path}},
      {"a folder's name", folder.file("new/"), 0,
       "prob opening file " + folder.file("new/") + " for output, aborting: a name ending in / names a folder\n", {}},
      {"a folder's name, not written", folder.file("new/"), 1,
       "prob opening file " + folder.file("new/") + " for output, aborting: a name ending in / names a folder\n", {}},
      {"a folder's name with '\\'", "%TELVAR_PARSER_OUT%\\results.txt\\", 0,
       "prob opening file " + path + "/ for output, aborting: a name ending in / names a folder\n", {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    strings asked;
    const auto check = [&asked](const std::string& results) {
      asked.push_back(results);
      return step_outcome::success();
    };
    parsed run = parse({"-out", r.value, "-outdir", "/o"}, 1, check, r.out_unused);
    EXPECT_EQ(run.ok, r.message.empty());
    EXPECT_EQ(run.messages, r.message);
    EXPECT_EQ(asked, r.asked);
    // After each row the link is untouched, and none of its target, the results file or the new
    // folder exists.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_FALSE(std::filesystem::exists(folder.file("kept.txt")));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(folder.file("new")));
  }
  unsetenv("TELVAR_PARSER_OUT");
}

// ---- "-diags"

TEST(ParseGenericOptions, DiagsLogStartsWithTheArgumentLine) {
  temp_folder folder("telvar_parser");
  const std::string log = folder.file("run.log");
  struct row {
    const char* name;
    strings options;
    u32 level;
    strings rest;
  };
  // The log is emptied and starts with "->" followed by the argument line. A level comes from -l2
  // or -l3 in any case. When both stand on the line the level is 2 and -l3 stays; an entry that is
  // no level gives 0 and stays.
  const row rows[] = {
      {"no level", {"-diags", log, "-zz"}, 0, {"-zz"}},
      {"-l2", {"-l3", "-diags", log, "-l2"}, 2, {"-l3"}},
      {"-l3", {"-diags", log, "-L3"}, 3, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Old content the log must replace.
    folder.put("run.log", "old log\n");
    parsed run = parse(r.options);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.params->diags_on, 1);
    EXPECT_EQ(run.params->diags_path, log);
    EXPECT_EQ(run.params->diags_level, r.level);
    EXPECT_EQ(run.rest, r.rest);
    std::string line = std::string(program_path);
    for (const std::string& o : r.options) line += " " + o;
    EXPECT_EQ(folder.get("run.log"), "->" + line + "\n");
  }
  // A log that cannot be made: no message, no log, and the levels stay.
  parsed failed = parse({"-diags", folder.file("none/run.log"), "-l2"});
  // When the log file cannot be made, the parse still succeeds and prints nothing. diags_on and
  // diags_path stay clear, and -l2 is left unconsumed.
  ASSERT_TRUE(failed.ok);
  EXPECT_EQ(failed.messages, "");
  EXPECT_EQ(failed.params->diags_on, 0);
  EXPECT_EQ(failed.params->diags_path, "");
  EXPECT_EQ(failed.rest, strings{"-l2"});
}

// ---- Start/stop window

TEST(ParseGenericOptions, StartStopWindow) {
  // All bits set: the open end of the window in filetime.
  const u64 all = ~u64(0);
  struct row {
    const char* name;
    strings options;
    u8 start_set;
    u64 start_filetime;
    u32 start_unix;
    u8 stop_set;
    u64 stop_filetime;
    u32 stop_unix;
    std::string messages;
  };
  // Dates take '/' or '-' and an optional time, and the expected numbers read them as UTC:
  // 2021-03-04 is 1614816000. A stop given as a day ends at 23:59:59, so 2021-03-05 gives
  // 1614816000 + 172799 = 1614988799. A start alone opens the stop to all bits and 0xFFFFFFFF. An
  // invalid start is dropped with a message while a valid stop stays, and a stop before the start
  // is dropped. Unix seconds are clamped: 1960-01-01, -315619200, gives 0; 2200-01-01, 7258118400,
  // gives 0xFFFFFFFF.
  const row rows[] = {
      {"start alone leaves the stop open", {"-cmd_start_time", "2021/03/04"},
       1, filetime_of_unix(1614816000), 1614816000, 1, all, 0xFFFFFFFF, ""},
      {"stop date ends at 23:59:59", {"-cmd_start_time", "2021/03/04", "-cmd_stop_time", "2021-03-05"},
       1, filetime_of_unix(1614816000), 1614816000, 1, filetime_of_unix(1614988799), 1614988799, ""},
      {"stop with a time", {"-cmd_stop_time", "2021-03-05 12:00:00", "-cmd_start_time", "2021/03/04 06:30:00"},
       1, filetime_of_unix(1614839400), 1614839400, 1, filetime_of_unix(1614945600), 1614945600, ""},
      {"stop alone", {"-cmd_stop_time", "2021/03/05"},
       0, 0, 0, 1, filetime_of_unix(1614988799), 1614988799, ""},
      {"stop before start", {"-cmd_start_time", "2021/03/04", "-cmd_stop_time", "2021/03/03"},
       1, filetime_of_unix(1614816000), 1614816000, 0, 0, 0, "invalid stop time, ignoring\n"},
      {"start that is no day", {"-cmd_start_time", "2021/02/30", "-cmd_stop_time", "2021/03/05"},
       0, 0, 0, 1, filetime_of_unix(1614988799), 1614988799, "invalid start time, ignoring\n"},
      {"start before 1900", {"-cmd_start_time", "1850/01/01"},
       0, 0, 0, 0, 0, 0, "invalid start time, ignoring\n"},
      {"stop time that is no time", {"-cmd_stop_time", "2021/03/05 25:00:00"},
       0, 0, 0, 0, 0, 0, "invalid stop time, ignoring\n"},
      // Unix seconds are held within 32 bits instead of wrapping around.
      {"start before 1970 counts from 0", {"-cmd_start_time", "1960-01-01"},
       1, filetime_of_unix(-315619200), 0, 1, all, 0xFFFFFFFF, ""},
      {"stop after 2106 is the largest", {"-cmd_stop_time", "2200-01-01 00:00:00"},
       0, 0, 0, 1, filetime_of_unix(7258118400), 0xFFFFFFFF, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    parsed run = parse(r.options);
    ASSERT_TRUE(run.ok);
    const cmd_params& p = *run.params;
    EXPECT_EQ(p.start_set, r.start_set);
    EXPECT_EQ(p.start_filetime, r.start_filetime);
    EXPECT_EQ(p.start_unix, r.start_unix);
    EXPECT_EQ(p.stop_set, r.stop_set);
    EXPECT_EQ(p.stop_filetime, r.stop_filetime);
    EXPECT_EQ(p.stop_unix, r.stop_unix);
    EXPECT_EQ(run.messages, r.messages);
    EXPECT_TRUE(run.rest.empty());
  }
}

// ---- Date and time formats

TEST(ParseGenericOptions, DateAndTimeFormats) {
  struct row {
    const char* name;
    strings options;
    std::string date_format;
    std::string time_format;
    std::string messages;
  };
  // Formats are folded to lower case. A date must hold day, month and year in a known order. A
  // time must hold ':' and have an accepted length: hh:mm:ss and hh:mm:ss.xxxxxx pass, hh:mm:ss.x
  // does not. A refused format keeps the default, yyyy-mm-dd or hh:mm:ss.xxx, and prints the value
  // in a warning without refusing the run.
  const row rows[] = {
      {"short date", {"-dateformat", "MM/DD/YY"}, "mm/dd/yy", "hh:mm:ss.xxx", ""},
      {"day first", {"-dateformat", "DD-MM-YYYY"}, "dd-mm-yyyy", "hh:mm:ss.xxx", ""},
      {"date too short", {"-dateformat", "yyyy"}, "yyyy-mm-dd", "hh:mm:ss.xxx",
       "invalid yyyy, using default format\n"},
      // Packed without an order, such a pattern would print every date empty.
      {"date without day, month and year", {"-dateformat", "abcdefgh"}, "yyyy-mm-dd", "hh:mm:ss.xxx",
       "invalid abcdefgh, using default format\n"},
      {"date in an unknown order", {"-dateformat", "yyyy/dd/mm"}, "yyyy-mm-dd", "hh:mm:ss.xxx",
       "invalid yyyy/dd/mm, using default format\n"},
      {"time in capitals", {"-timeformat", "HH:MM:SS"}, "yyyy-mm-dd", "hh:mm:ss", ""},
      {"time with microseconds", {"-timeformat", "hh:mm:ss.xxxxxx"}, "yyyy-mm-dd", "hh:mm:ss.xxxxxx", ""},
      {"time without ':'", {"-timeformat", "hhmmssxx"}, "yyyy-mm-dd", "hh:mm:ss.xxx",
       "invalid hhmmssxx, using default format\n"},
      {"time of 10 characters", {"-timeformat", "hh:mm:ss.x"}, "yyyy-mm-dd", "hh:mm:ss.xxx",
       "invalid hh:mm:ss.x, using default format\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    parsed run = parse(r.options);
    ASSERT_TRUE(run.ok);
    EXPECT_EQ(run.params->date_format, r.date_format);
    EXPECT_EQ(run.params->time_format, r.time_format);
    EXPECT_EQ(run.messages, r.messages);
  }
}

TEST(ParseGenericOptions, PackedFormatIsBuiltAtTheEnd) {
  parsed defaults = parse({});
  // The packed flags are compared whole; their low bits hold the date separator, '-' for the
  // default date.
  EXPECT_EQ(defaults.params->time_spec.flags, u32('-') + 0x200 + 0x400 + 0x8000 + (3u << 17));

  parsed given = parse({"-timeformat", "hh:mm:ss", "-pair_datetime", "-dateformat", "mm/dd/yyyy"});
  ASSERT_TRUE(given.ok);
  // With mm/dd/yyyy the separator is '/'; the rest of the value is pinned as a whole.
  EXPECT_EQ(given.params->time_spec.flags, u32('/') + 0x200 + 0x400 + 0x4000 + 0x10000);
  EXPECT_EQ(given.params->time_spec.min_year, 1900);
  EXPECT_EQ(given.params->time_spec.max_year, 2600);
}

// ---- Refusals

TEST(ParseGenericOptions, RefusalsStopParsing) {
  struct row {
    const char* name;
    strings options;
    std::string messages;
    strings rest;
  };
  // Each refusal leaves the options after it in the vector. -alias needs an even number of pieces,
  // and an empty value counts as imbalanced; so does the -aliaspath value with a blank piece among
  // four. A start or stop with no date or no separator is refused, not ignored as an impossible
  // day is. -num_subdirs refuses a sign, 4294967296 (2^32), text and trailing text. A -filter_sig
  // offset of 2^64 or of text is refused.
  const row rows[] = {
      {"-alias empty", {"-alias", "", "-gzip"}, "imbalanced alias to true pathfiles, aborting\n", {"-gzip"}},
      {"-alias odd", {"-alias", "a|b|c", "-gzip"}, "imbalanced alias to true pathfiles, aborting\n", {"-gzip"}},
      {"-aliaspath odd", {"-aliaspath", "a| |b|c", "-gzip"}, "imbalanced alias to true pathfiles, aborting\n",
       {"-gzip"}},
      // A date the window cannot read ends the run, and says why.
      {"start without a date", {"-cmd_start_time", " 12:00:00", "-quiet"},
       "prob invalid -cmd_start_time value  12:00:00: give the date as yyyy-mm-dd, aborting\n", {"-quiet"}},
      {"start without a separator", {"-cmd_start_time", "20210304", "-quiet"},
       "prob invalid -cmd_start_time value 20210304: give the date as yyyy-mm-dd, aborting\n", {"-quiet"}},
      {"stop without a separator", {"-cmd_stop_time", "20210304", "-quiet"},
       "prob invalid -cmd_stop_time value 20210304: give the date as yyyy-mm-dd, aborting\n", {"-quiet"}},
      // Values that would wrap or read as another number are refused, not bent.
      {"-num_subdirs negative", {"-num_subdirs", "-1", "-pipe"}, "prob invalid -num_subdirs value -1, aborting\n",
       {"-pipe"}},
      {"-num_subdirs beyond 32 bits", {"-num_subdirs", "4294967296"},
       "prob invalid -num_subdirs value 4294967296, aborting\n", {}},
      {"-num_subdirs not a number", {"-num_subdirs", "all"}, "prob invalid -num_subdirs value all, aborting\n", {}},
      {"-num_subdirs with trailing text", {"-num_subdirs", "3x"}, "prob invalid -num_subdirs value 3x, aborting\n",
       {}},
      {"-filter_sig offset beyond 64 bits", {"-filter_sig", "4d 5a,18446744073709551616"},
       "prob invalid -filter_sig offset 18446744073709551616, aborting\n", {}},
      {"-filter_sig offset not a number", {"-filter_sig", "4d|end"}, "prob invalid -filter_sig offset end, aborting\n",
       {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    parsed run = parse(r.options);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.messages, r.messages);
    EXPECT_EQ(run.rest, r.rest);
  }
}

// An option whose value is missing would silently drop what the user asked for: every
// value-taking option refuses the run when it stands last.
TEST(ParseGenericOptions, ValueOptionInLastPlaceIsRefused) {
  // Each value option standing alone is refused by name and stays in the vector.
  const char* const value_options[] = {
      "-diags",        "-alias",      "-aliaspath",      "-threads",   "-zlibex",       "-sqlite_log",
      "-sqlite",       "-signal",     "-hostname",       "-username",  "-cpuinst",      "-cpu",
      "-fragment_files", "-out",      "-outfile",        "-outdir",    "-enumdir",      "-num_subdirs",
      "-filter_skip",  "-filter",     "-filter_sig",     "-cmd_start_time", "-cmd_stop_time",
      "-csv_separator", "-dateformat", "-timeformat",
  };
  for (const char* option : value_options) {
    SCOPED_TRACE(option);
    parsed run = parse({option});
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.messages, std::string("prob missing value for ") + option + ", aborting\n");
    EXPECT_EQ(run.rest, strings{option});
  }
  // Later occurrences of the every-occurrence options, and "-filter_path" once a list exists.
  parsed second = parse({"-filter", "*.csv", "-filter"});
  // A second -filter without a value is refused, even though the first one was taken.
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.messages, "prob missing value for -filter, aborting\n");
  parsed folder = parse({"-filter_skip", "*.tmp", "-filter_path"});
  EXPECT_FALSE(folder.ok);
  EXPECT_EQ(folder.messages, "prob missing value for -filter_path, aborting\n");
}

// ---- The message channel

// Every message of the parser goes through the console: while a status line may be showing, it
// is erased first and the message follows whole in one write, so that no message lands inside
// a progress line; without one ("-quiet", standard error no terminal) the message goes alone.
TEST(ParseGenericOptions, MessagesEraseTheStatusLineFirst) {
  temp_folder folder("telvar_parser");
  const std::string missing = folder.file("no/such/dir/r.txt");
  struct row {
    const char* name;
    strings options;
    bool ok;
    std::string message;
  };
  // Refusals and warnings both pass through the console. With a status line, the captured text is
  // one erase sequence followed by the message; without one, it is the message alone.
  const row rows[] = {
      {"missing value", {"-out"}, false, "prob missing value for -out, aborting\n"},
      {"imbalanced alias", {"-alias", "a|b|c"}, false, "imbalanced alias to true pathfiles, aborting\n"},
      {"results file", {"-out", missing}, false,
       "prob opening file " + missing + " for output, aborting: No such file or directory\n"},
      {"-num_subdirs", {"-num_subdirs", "-1"}, false, "prob invalid -num_subdirs value -1, aborting\n"},
      {"-filter_sig offset", {"-filter_sig", "4d|end"}, false, "prob invalid -filter_sig offset end, aborting\n"},
      {"start time", {"-cmd_start_time", "2021/02/30"}, true, "invalid start time, ignoring\n"},
      {"stop time", {"-cmd_stop_time", "2021/03/05 25:00:00"}, true, "invalid stop time, ignoring\n"},
      {"date format", {"-dateformat", "yyyy"}, true, "invalid yyyy, using default format\n"},
  };
  for (const row& r : rows) {
    for (const u8 status_display : {u8{1}, u8{0}}) {
      SCOPED_TRACE(std::string(r.name) + (status_display ? " with a status line" : " without one"));
      parsed run = parse(r.options, status_display);
      EXPECT_EQ(run.ok, r.ok);
      // written is the raw capture, so this checks that there is exactly one erase and that it
      // comes first.
      EXPECT_EQ(run.written, (status_display ? status_erase : std::string()) + r.message);
    }
  }
}

// ---- Host version and numbers

TEST(ParseGenericOptions, HostVersionComesFromTheSystem) {
  parsed run = parse({});
  ASSERT_TRUE(run.ok);
  // The version text must be the one the platform layer reports.
  EXPECT_EQ(run.params->os_version, qz_platform::os_release_version());
}

TEST(SetOsVersion, SplitsTheVersionText) {
  struct row {
    const char* name;
    std::string version;
    std::string text;
    u32 major, minor, patch;
  };
  // Fields start at 7, 8, 9 so that untouched ones show.
  const row rows[] = {
      {"three numbers", "14.2.1", "14.2.1", 14, 2, 1},
      {"two numbers", "22.04", "22.04", 22, 4, 9},
      {"one number", "12", "12", 12, 8, 9},
      {"four numbers", "1.2.3.4", "1.2.3.4", 1, 2, 3},
      {"empty", "", "was", 7, 8, 9},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    cmd_params params(0, false);
    params.os_version = "was";
    params.os_major = 7;
    params.os_minor = 8;
    params.os_patch = 9;
    // The numbers split at '.' go in turn into major, minor and patch, and fields with no number
    // keep their value: "22.04" sets minor to 4 and leaves patch at 9. A fourth number is ignored,
    // and empty text changes nothing, not even os_version.
    set_os_version(params, r.version);
    EXPECT_EQ(params.os_version, r.text);
    EXPECT_EQ(params.os_major, r.major);
    EXPECT_EQ(params.os_minor, r.minor);
    EXPECT_EQ(params.os_patch, r.patch);
  }
}

TEST(ReadOptionNumber, PlainNumbersWithinTheLimit) {
  struct row {
    const char* text;
    u64 max;
    bool ok;
    u64 value;
  };
  // Accepts decimal or 0x hex with blanks around, up to max inclusive. A sign, a bare 0X, empty
  // text, an inner blank, a value above max or one past 64 bits is refused. 18446744073709551615,
  // which is 2^64 - 1, passes; one more is refused.
  const row rows[] = {
      {"0", 10, true, 0},          {" 10 ", 10, true, 10},       {"11", 10, false, 0},
      {"0x1F", 100, true, 31},     {"0X", 100, false, 0},        {"", 100, false, 0},
      {"-1", 100, false, 0},       {"+1", 100, false, 0},        {"1 2", 100, false, 0},
      {"18446744073709551615", ~u64(0), true, ~u64(0)},          {"18446744073709551616", ~u64(0), false, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    u64 value = 0;
    EXPECT_EQ(read_option_number(r.text, r.max, value), r.ok);
    // value is 0 after every refusal, but since it started at 0, this does not show whether a
    // refusal writes it.
    EXPECT_EQ(value, r.value);
  }
}

}  // namespace
