#include "tool/tool_options.h"

#include <cerrno>
#include <cstdio>
#include <map>
#include <utility>

#include "framework/cmdline/qz_option_lookup.h"
#include "framework/cmdline/qz_option_parser.h"
#include "framework/cmdline/qz_refusal_reason.h"
#include "framework/io/qz_platform.h"
#include "framework/io/qz_portable_dir.h"
#include "framework/io/uni_fileio.h"
#include "framework/text/qz_names.h"
#include "framework/text/qz_number_parse.h"
#include "framework/text/qz_split.h"
#include "framework/text/qz_string.h"
#include "framework/text/uni_unicode.h"
#include "sqlite_store/sqlite_wrapper.h"
#include "tool/made_files.h"
#include "tool/quazel_tool_metadata.h"
#include "tool/tool_report.h"

namespace {

// Every option of the tool's own, also those taken only beside another ("-flat" with
// "-csv_to_json") or later in the run ("-append"): a word none of them and no generic option
// names is one the run ignores, and says so.
struct tool_option {
  const char* name;
  bool takes_value;
  bool action;
};
constexpr tool_option tool_options[] = {
    {"-src", true, false},           {"-dst", true, false},
    {"-csv_to_json", false, true},   {"-csv_to_sqlite", false, true},
    {"-sqlite_to_csv", true, true},  {"-artifact_tables", false, true},
    {"-metadata_records", false, true}, {"-ref_records", false, true},
    {"-csv_to_html", false, true},   {"-split_into_files", false, true},
    {"-flat", false, false},         {"-esc_path", false, false},
    {"-raw", false, false},          {"-pair_fields", true, false},
    {"-align_cols", false, false},   {"-csv_separator", true, false},
    {"-change_csv_separator", true, false}, {"-no_header_info", false, false},
    {"-grp_like_formats", false, false}, {"-append", false, false},
};

// The entry of tool_options that entry (any case) names; null when none.
const tool_option* tool_option_named(const std::string& entry) {
  for (const tool_option& option : tool_options)
    if (option_matches(entry, option.name)) return &option;
  return nullptr;
}

// Whether entry names an option telvar knows, its own or a generic one; takes_value = whether
// the entry after it is its value.
bool known_option(const std::string& entry, bool& takes_value) {
  if (is_generic_option(entry, takes_value)) return true;
  const tool_option* option = tool_option_named(entry);
  takes_value = option != nullptr && option->takes_value;
  return option != nullptr;
}

// The option as messages name it when entry is one of those that name a file, of which a run
// takes one each: "-src", "-dst" and the outputs "-out" (also as "-outfile") and "-sqlite"; null
// for any other.
const char* file_option_named(const std::string& entry) {
  for (const char* name : {"-src", "-dst", "-out", "-sqlite"})
    if (option_matches(entry, name)) return name;
  return option_matches(entry, "-outfile") ? "-out" : nullptr;
}

// An option that names a file, left with its value because the run takes one: the option as
// messages name it, and the value.
using repeated_file = std::pair<const char*, std::string>;

// What is left of args once the options are taken: the words that start with '-' and name no
// option, the loose words (neither an option nor the value of one left in place), the actions
// left in place, the options naming a file left with their values (the first of each is taken),
// and the tool's option that stands in last place without its value.
struct leftover_words {
  std::vector<std::string> unknown_options;
  std::vector<std::string> loose_words;
  std::vector<std::string> actions;
  std::vector<repeated_file> repeated_files;
  const char* without_value = nullptr;
};

leftover_words leftovers_of(const std::vector<std::string>& args) {
  leftover_words left;
  for (std::size_t at = 1; at < args.size(); ++at) {
    const std::string& entry = args[at];
    if (entry.size() < 2 || entry[0] != '-') {
      left.loose_words.push_back(entry);
      continue;
    }
    bool takes_value = false;
    if (!known_option(entry, takes_value)) {
      left.unknown_options.push_back(entry);
      continue;
    }
    const tool_option* own = tool_option_named(entry);
    if (own != nullptr && own->action) left.actions.push_back(entry);
    if (!takes_value) continue;
    if (at + 1 == args.size()) {
      if (own != nullptr) left.without_value = own->name;
    } else if (const char* option = file_option_named(entry)) {
      left.repeated_files.emplace_back(option, args[at + 1]);
    }
    ++at;
  }
  return left;
}

// The refusal of a "-src" or "-dst" whose value is one of telvar's options: the user left the
// file name out and the option took the next word, an action or another option, as the file.
step_outcome refuse_option_taken_as_file(const char* option, const std::string& value) {
  bool takes_value = false;
  if (!known_option(value, takes_value)) return step_outcome::success();
  return failed_step("prob %s took %s as its value; give %s a file name\n", option, escape_invalid_utf8(value).c_str(),
                     option);
}

// The action parse_action took; null when none.
const char* taken_action(const quazel_tool_metadata& ctx) {
  const auto& options = ctx.options;
  if (options.to_json) return "-csv_to_json";
  if (options.to_sqlite) return "-csv_to_sqlite";
  if (options.to_csv) return "-sqlite_to_csv";
  if (options.artifact_tables) return "-artifact_tables";
  if (options.metadata_records) return "-metadata_records";
  if (options.ref_records) return "-ref_records";
  if (options.to_html) return "-csv_to_html";
  if (options.split) return "-split_into_files";
  return nullptr;
}

// Names the unknown options of left ("--src", a misspelt "-flatt"): a run that goes on does so
// without them, its outputs and status those of a run without them, and one that is refused
// for what they would have given (a source, an action) says why; either way a misspelt option
// must not pass unseen.
void report_unknown_options(const quazel_tool_metadata& ctx, const leftover_words& left) {
  for (const std::string& entry : left.unknown_options)
    report(ctx, "ignoring %s: telvar has no such option\n", escape_invalid_utf8(entry).c_str());
}

// Names what of args the run leaves aside though it goes on: an action after the one taken, a
// second "-src", "-dst", "-out", "-sqlite" or (taken out of args already, in diags_repeats)
// "-diags", a loose word (only where the run has a source: without one, the missing source is
// named instead, report_missing_source) and an unknown option.
void report_leftovers(const quazel_tool_metadata& ctx, const std::vector<std::string>& args,
                      const std::vector<repeated_file>& diags_repeats) {
  leftover_words left = leftovers_of(args);
  const char* taken = taken_action(ctx);
  for (const std::string& action : left.actions) {
    if (taken != nullptr && !option_matches(action, taken))
      report(ctx, "note: %s is ignored: one action a run, and %s is taken\n", escape_invalid_utf8(action).c_str(), taken);
  }
  left.repeated_files.insert(left.repeated_files.end(), diags_repeats.begin(), diags_repeats.end());
  for (const auto& [option, value] : left.repeated_files)
    report(ctx, "ignoring %s: telvar takes one %s\n", escape_invalid_utf8(value).c_str(), option);
  if (ctx.pipe || ctx.enumdir_given || !ctx.options.csv_source.empty() || !ctx.options.sqlite_source.empty()) {
    for (const std::string& word : left.loose_words)
      report(ctx, "ignoring %s: it follows no option\n", escape_invalid_utf8(word).c_str());
  }
  report_unknown_options(ctx, left);
}

// Whether an unknown option looks like a mistyped action: it begins with an action's first
// word ("-csv", "-sqlite", "-split" ...) or ends with its last ("json", "html", "records" ...).
bool looks_like_action(const std::string& entry) {
  std::string word = entry;
  to_lower(word);
  for (const tool_option& option : tool_options) {
    if (!option.action) continue;
    const std::string name = option.name;
    const std::string first = name.substr(0, name.find('_'));
    const std::string last = name.substr(name.rfind('_') + 1);
    if (word.starts_with(first) || word.ends_with(last)) return true;
  }
  return false;
}

// "-sqlite", an option of the family's tools, names the run's database before the "-dst" of
// "-csv_to_sqlite" (or the "-src" of a reader) that telvar hands on to the generic parser, and the
// parser takes the first: that database is written (or read), and the run says so.
void note_sqlite_option(const quazel_tool_metadata& ctx) {
  const bool writes = ctx.options.to_sqlite != 0;
  const std::string& named = writes ? ctx.options.dst : ctx.options.sqlite_source;
  if (named.empty() || ctx.sqlite_path.empty() || ctx.sqlite_path == named) return;
  report(ctx, "note: -sqlite %s takes the place of %s %s\n", escape_invalid_utf8(ctx.sqlite_path).c_str(),
         writes ? "-dst" : "-src", escape_invalid_utf8(named).c_str());
}

// Takes out of args the "-sqlite" the action handed on to the generic parser (with the database
// to write, or the one a reader reads) where the parser took one the user gave instead: it
// stands last, and is no second "-sqlite" of the user's.
void drop_handed_on_database(const quazel_tool_metadata& ctx, std::vector<std::string>& args) {
  if (!ctx.options.to_sqlite && ctx.options.sqlite_source.empty()) return;
  for (std::size_t at = args.size(); at-- > 1;) {
    if (at + 1 < args.size() && option_matches(args[at], "-sqlite")) {
      const auto option = args.begin() + static_cast<std::ptrdiff_t>(at);
      args.erase(option, option + 2);
      return;
    }
  }
}

// Whether the run writes nothing into its results stream, its action writing into "-dst"
// instead: a file of its own, the database, the split or tables folder, a loop's folder. A loop
// under "-sqlite" writes its documents into the stream (but for a database or split files), and
// the listings write there whatever "-dst" says. loop: the sources come from "-pipe" or
// "-enumdir".
bool results_unused(const quazel_tool_metadata& ctx, bool loop) {
  if (ctx.options.dst.empty()) return false;
  if (loop) return ctx.sqlite_path.empty() || ctx.options.to_sqlite || ctx.options.split;
  return !ctx.options.metadata_records && !ctx.options.ref_records;
}

// A "-out" file the run writes nothing into is left as it stands: the user learns where the
// output went.
void note_unused_results(const quazel_tool_metadata& ctx) {
  if (!ctx.out_given || !ctx.out_unused) return;
  report(ctx, "note: -out %s gets nothing: -dst %s is the output\n", escape_invalid_utf8(ctx.out_path).c_str(),
         escape_invalid_utf8(ctx.options.dst).c_str());
}

// Takes every "-diags" out of args: the first, with "-l2" or "-l3", into ctx.options, from
// which the log is opened (open_diags_log); a later one only into repeats, to be named. The log's
// first record, the command line as the generic parser would have written it, keeps them. A
// failure when one stands in last place without its value.
step_outcome take_diags_options(quazel_tool_metadata& ctx, std::vector<std::string>& args,
                                std::vector<repeated_file>& repeats) {
  if (ctx.arg_line.empty()) join_arg_list_quoted(ctx.arg_line, args, '"');
  quazel_options& options = ctx.options;
  bool given = false;
  for (std::string path; find_option_value("-diags", path, args); given = true) {
    if (given)
      repeats.emplace_back("-diags", path);
    else
      options.diags_log = path;
  }
  if (option_present("-diags", args, look_from::after_program)) return missing_value("-diags");
  if (!given) return step_outcome::success();
  if (find_option_flag("-l2", args, on_match::remove))
    options.diags_level = 2;
  else if (find_option_flag("-l3", args, on_match::remove))
    options.diags_level = 3;
  return step_outcome::success();
}

// A database source for a listing or export: the source and "-sqlite" go to the generic parser
// so that the SQLite setup opens the database, read-only whatever output kind is also given.
void take_database_source(quazel_tool_metadata& ctx, std::vector<std::string>& args,
                          const std::string& source) {
  ctx.options.sqlite_source = source;
  ctx.sqlite_read_only = 1;
  args.push_back("-sqlite");
  args.push_back(source);
}

// The first action option found, with what belongs to it; a failure (with its refusal) ends
// the run.
step_outcome parse_action(quazel_tool_metadata& ctx, std::vector<std::string>& args, const std::string& source) {
  std::string value;
  if (find_option_flag("-csv_to_json", args, on_match::remove)) {
    ctx.options.to_json = 1;
    ctx.options.csv_source = source;
    if (find_option_flag("-flat", args, on_match::remove)) ctx.options.flat = 1;
    if (find_option_flag("-esc_path", args, on_match::remove)) ctx.options.slash_paths = 0;
  } else if (find_option_flag("-csv_to_sqlite", args, on_match::remove)) {
    if (ctx.options.dst.empty()) {
      return failed_step("need to provide -dst <dst file> option\n");
    }
    ctx.options.csv_source = source;
    ctx.options.to_sqlite = 1;
    args.push_back("-sqlite");
    args.push_back(ctx.options.dst);
    ctx.csv_to_sqlite_on = 1;
  } else if (find_option_value("-sqlite_to_csv", value, args)) {
    ctx.options.export_table_name = value;
    ctx.options.to_csv = 1;
    // Without "-src" the checks of the combination say what is missing.
    if (source.empty()) return step_outcome::success();
    errno = 0;
    if (!file_exists(source)) {
      // Without a word the user would see only the start-up record.
      return failed_step("prob reading %s, aborting%s\n", escape_invalid_utf8(source).c_str(),
                         reason_suffix(uni::fileio::error_text(errno)).c_str());
    }
    take_database_source(ctx, args, source);
  } else if (find_option_flag("-artifact_tables", args, on_match::remove)) {
    ctx.options.artifact_tables = 1;
    take_database_source(ctx, args, source);
  } else if (find_option_flag("-metadata_records", args, on_match::remove)) {
    ctx.options.metadata_records = 1;
    take_database_source(ctx, args, source);
  } else if (find_option_flag("-ref_records", args, on_match::remove)) {
    ctx.options.ref_records = 1;
    take_database_source(ctx, args, source);
  } else if (find_option_flag("-csv_to_html", args, on_match::remove)) {
    ctx.options.to_html = 1;
  } else if (find_option_flag("-split_into_files", args, on_match::remove)) {
    if (ctx.options.dst.empty()) {
      return failed_step("need to provide -dst <dst file> with this option\n");
    }
    ctx.options.split = 1;
    if (find_option_flag("-raw", args, on_match::remove)) ctx.options.raw = 1;
  } else {
    if (find_option_value("-pair_fields", value, args)) parse_pair_fields(ctx, value);
    if (find_option_flag("-align_cols", args, on_match::remove)) ctx.options.align_cols = 1;
  }
  return step_outcome::success();
}

// Marks column as paired with partner (and skipped when skip), making its entry when it has none.
void pair_column(std::map<int, csv_formating>& pair_map, int column, int partner, bool skip) {
  auto [entry, made] = pair_map.try_emplace(column);
  csv_formating& format = entry->second;
  if (made) format.column = column;
  format.paired = true;
  format.partner = partner;
  if (skip) format.skip = true;
}

// One side of a "-pair_fields" pair: a column number written in decimal, in hex after "x" or
// "0x", or in octal after "o", blanks around it allowed. False for any other text.
bool read_pair_side(std::string side, u32& value) {
  trim_whitespace(side);
  std::size_t digits_at = 0;
  const char* digits = "0123456789";
  const bool hex_prefix = side.size() > 1 && side[0] == '0' && (side[1] == 'x' || side[1] == 'X');
  if (hex_prefix || (!side.empty() && (side[0] == 'x' || side[0] == 'X'))) {
    digits_at = hex_prefix ? 2 : 1;
    digits = "0123456789abcdefABCDEF";
  } else if (!side.empty() && (side[0] == 'o' || side[0] == 'O')) {
    digits_at = 1;
    digits = "01234567";
  }
  if (side.size() <= digits_at || side.find_first_not_of(digits, digits_at) != std::string::npos) {
    return false;
  }
  return parse_u32_string(side, value);
}

}  // namespace

void parse_pair_fields(quazel_tool_metadata& ctx, const std::string& value) {
  const char list_separator = value.find('|') != std::string::npos   ? '|'
                              : value.find(',') != std::string::npos ? ','
                                                                     : ';';
  std::vector<std::string> pieces;
  split_string(value, list_separator, pieces, {.trim = true});
  ctx.options.cleanup = 1;
  for (const std::string& piece : pieces) {
    const std::size_t colon = piece.find(':');
    if (colon == std::string::npos || colon + 1 == piece.size()) {
      report(ctx, "Didn't understand -pair_fields <%s>\n", piece.c_str());
      continue;
    }
    // A number that names no column of the source (0, beyond the header) is kept; the cleanup
    // writer never reaches outside its records for it.
    u32 first = 0;
    u32 second = 0;
    if (!read_pair_side(piece.substr(0, colon), first) || !read_pair_side(piece.substr(colon + 1), second)) {
      report(ctx, "Didn't understand -pair_fields <%s>\n", piece.c_str());
      continue;
    }
    const int receiver = static_cast<int>(static_cast<i64>(first) - 1);
    const int donor = static_cast<int>(static_cast<i64>(second) - 1);

    // The donor's text goes into the receiver and the donor is left out; the receiver names
    // itself. An entry made by an earlier pair is changed, not replaced.
    pair_column(ctx.options.pair_map, donor, receiver, true);
    pair_column(ctx.options.pair_map, receiver, receiver, false);
  }
}

namespace {

// The database of the run (ctx.sqlite_path) that writing path would write (or a file beside
// it), as input_named_by names it; null when none.
const char* database_named_by(const quazel_tool_metadata& ctx, const std::string& path) {
  if (ctx.sqlite_path.empty()) return nullptr;
  if (!ctx.options.sqlite_source.empty() && is_database_file(path, ctx.sqlite_path)) return database_read_role;
  if (ctx.options.to_sqlite && is_database_file(path, ctx.sqlite_path)) return database_written_role;
  return nullptr;
}

// The first folder that making the folder path would make in the place of the run's database
// or a file beside it, path taken as it stands (open_folder_made) with every folder on the way;
// empty when none.
std::string database_folder_made_by(const quazel_tool_metadata& ctx, const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (database_named_by(ctx, folder)) return folder;
    if (slash == std::string::npos) return std::string();
  }
}

// Refuses, before anything is opened, a file to write whose name ends in '/', which names a
// folder: the "-diags" log, the database to write ("-dst" of "-csv_to_sqlite", "-sqlite" but
// for a reader's, which is read) and the "-dst" file of a conversion or of "-sqlite_to_csv" (a
// loop's, a split's and the tables' "-dst" is a folder; the listings write none). loop: the
// sources come from "-pipe" or "-enumdir". The generic parser refuses such a "-out" itself. A
// failure holds the refusal.
step_outcome refuse_folder_names(const quazel_tool_metadata& ctx, bool loop) {
  const quazel_options& options = ctx.options;
  if (names_a_folder(options.diags_log)) {
    return failed_step("prob opening -diags log %s, aborting: %s\n", escape_invalid_utf8(options.diags_log).c_str(),
                       folder_name_reason);
  }
  std::string database;
  if (options.to_sqlite && names_a_folder(options.dst)) database = options.dst;
  if (options.sqlite_source.empty() && names_a_folder(ctx.sqlite_path)) database = ctx.sqlite_path;
  if (!database.empty()) {
    return failed_step("prob opening %s as the database, aborting: %s\n", escape_invalid_utf8(database).c_str(),
                       folder_name_reason);
  }
  const bool one_file = !loop && !options.split && !options.artifact_tables && !options.metadata_records &&
                        !options.ref_records && !options.to_sqlite;
  if (!one_file || !names_a_folder(options.dst)) return step_outcome::success();
  if (options.to_csv) {
    return failed_step("prob accessing %s, aborting: %s; -sqlite_to_csv writes one file\n",
                       escape_invalid_utf8(options.dst).c_str(), folder_name_reason);
  }
  return failed_step("prob opening %s for writing, aborting: %s\n", escape_invalid_utf8(options.dst).c_str(),
                     folder_name_reason);
}

// Refuses, before the generic parser runs, an output of the run that names one of its inputs:
// the "-diags" log, opened as the run goes ahead; a table export or the tables' folder is
// written into "-dst", and the database to write is opened as the run is set up. (The "-out"
// file is held against the database by results_refusal, which the parser asks before it tries
// the file.) A link is taken where it leads, even where nothing stands yet. A failure holds the
// refusal.
step_outcome refuse_outputs_on_inputs(const quazel_tool_metadata& ctx, const std::string& source) {
  const std::string& diags = ctx.options.diags_log;
  if (const char* input = input_named_by(ctx, source, diags)) {
    return failed_step("prob opening -diags log %s, aborting: it is %s\n", escape_invalid_utf8(diags).c_str(), input);
  }
  if (ctx.options.to_csv && database_named_by(ctx, ctx.options.dst)) {
    return failed_step("prob accessing %s, aborting: it is the database being read\n",
                       escape_invalid_utf8(ctx.options.dst).c_str());
  }
  if (ctx.options.artifact_tables && !ctx.options.dst.empty()) {
    const std::string folder = database_folder_made_by(ctx, ctx.options.dst);
    if (!folder.empty()) {
      return failed_step("prob creating destination folder: %s, aborting: it is the database being read\n",
                         escape_invalid_utf8(folder).c_str());
    }
  }
  if (ctx.options.to_sqlite && !source.empty() && qz_platform::same_place(ctx.sqlite_path, source)) {
    return failed_step("prob opening %s as the database, aborting: it is the source\n",
                       escape_invalid_utf8(ctx.sqlite_path).c_str());
  }
  return step_outcome::success();
}

// The refusal of a results file at path that would write the run's database or a file beside
// it: the parser's try would open (or make) it. A source named as the results file is refused
// when the results are opened, as a source that cannot be read.
step_outcome results_refusal(const quazel_tool_metadata& ctx, const std::string& path) {
  const char* database = database_named_by(ctx, path);
  if (database == nullptr) return step_outcome::success();
  return failed_step("prob opening results file: %s for writing: it is %s\n", escape_invalid_utf8(path).c_str(),
                     database);
}

// The steps of parse_tool_options, in the order it takes them.

// Takes "-dst" and "-src" (the source into source, to become the CSV or the database of the
// action); a failure when an option of the tool's stands last without its value, or either
// took one of telvar's options as its file.
step_outcome take_source_and_destination(quazel_tool_metadata& ctx, std::vector<std::string>& args,
                                         std::string& source) {
  // An option of the tool's in last place has lost its value, refused as the generic parser
  // refuses its own; looked for again once the action is taken, which may have been the value.
  if (const char* lost = leftovers_of(args).without_value) return missing_value(lost);
  find_option_value("-dst", ctx.options.dst, args);
  find_option_value("-src", source, args);
  if (step_outcome named = refuse_option_taken_as_file("-dst", ctx.options.dst); !named) return named;
  return refuse_option_taken_as_file("-src", source);
}

// Takes the action (parse_action) and notes the run's database: the first "-sqlite" the generic
// parser will take, the one the action handed on or one the user gave before it, against which
// the outputs are held.
step_outcome take_action(quazel_tool_metadata& ctx, std::vector<std::string>& args, const std::string& source) {
  if (step_outcome action = parse_action(ctx, args, source); !action) return action;
  if (const char* lost = leftovers_of(args).without_value) return missing_value(lost);
  get_option_value("-sqlite", ctx.sqlite_path, args, look_from::start);
  return step_outcome::success();
}

// Hands "-csv_separator" on under its other name, "-change_csv_separator", at the end of args,
// where the separator's own step finds it after the generic parser.
void hand_on_csv_separator(std::vector<std::string>& args) {
  std::string separator_value;
  if (!find_option_value("-csv_separator", separator_value, args)) return;
  args.push_back("-change_csv_separator");
  args.push_back(separator_value);
}

// Refuses, before the generic parser tries "-out" and anything is opened, an output that names
// a folder or one of the run's inputs, and settles whether "-out" gets anything (ctx.out_unused)
// and how the parser's try of it is checked (ctx.results_file_check). The "-diags" log is taken
// out of args already.
step_outcome check_outputs(quazel_tool_metadata& ctx, const std::vector<std::string>& args,
                           const std::string& source) {
  const bool loop = option_present("-pipe", args, look_from::after_program) ||
                    option_present("-enumdir", args, look_from::after_program);
  if (step_outcome refused = refuse_folder_names(ctx, loop); !refused) return refused;
  if (step_outcome refused = refuse_outputs_on_inputs(ctx, source); !refused) return refused;
  ctx.out_unused = results_unused(ctx, loop);
  ctx.results_file_check = [&ctx](const std::string& path) { return results_refusal(ctx, path); };
  return step_outcome::success();
}

// The generic parser on what is left of args, and the database the action handed on taken out
// again where the parser took the user's "-sqlite" instead.
step_outcome parse_generic(quazel_tool_metadata& ctx, std::vector<std::string>& args) {
  if (step_outcome generic = ctx.parse_generic_options(args); !generic) return generic;
  drop_handed_on_database(ctx, args);
  return step_outcome::success();
}

// A file loop writes every source's output into "-dst" ("-pipe" wins when both are given).
step_outcome check_file_loop(const quazel_tool_metadata& ctx) {
  if ((!ctx.pipe && !ctx.enumdir_given) || !ctx.options.dst.empty()) return step_outcome::success();
  return failed_step("need to provide -dst <dst file> with %s option\n", ctx.pipe ? "-pipe" : "-enumdir");
}

// "-no_header_info", and "-append" for the results file the run opens.
void take_output_flags(quazel_tool_metadata& ctx, std::vector<std::string>& args) {
  if (find_option_flag("-no_header_info", args, on_match::remove)) ctx.options.no_header_info = 1;
  if (find_option_flag("-append", args, on_match::remove)) ctx.options.append = 1;
}

// "-change_csv_separator" (or "-csv_separator", handed on under that name): the cleanup writer
// with the new separator, but for a table export, which applies it to its tables.
step_outcome take_new_separator(quazel_tool_metadata& ctx, std::vector<std::string>& args) {
  std::string separator_value;
  if (!find_option_value("-change_csv_separator", separator_value, args)) return step_outcome::success();
  // An empty separator runs the fields together, a line end cuts every row into lines: no
  // reader could take such output apart again.
  if (separator_value.empty() || separator_value.find_first_of("\r\n") != std::string::npos) {
    return failed_step(
        "prob need a separator of one or more characters, without line ends, for "
        "-change_csv_separator, aborting\n");
  }
  if (!ctx.options.artifact_tables) ctx.options.cleanup = 1;
  ctx.options.change_separator = 1;
  ctx.options.new_separator = separator_value;
  return step_outcome::success();
}

// The cleanup writer where trimming asks for it ("-align_cols", "-no_whitespace", an output
// kind of the generic parser's); never beside the split writer or a table export, which reads
// a database, never a CSV to clean up.
void imply_cleanup(quazel_tool_metadata& ctx) {
  if (ctx.options.align_cols) ctx.trim_fields = 1;
  if (ctx.trim_fields) ctx.options.cleanup = 1;
  if (ctx.options.split || ctx.options.to_csv) ctx.options.cleanup = 0;
}

// What a "-sqlite_to_csv" lacks: a "-src" of its own (never a loop's), and "-dst".
step_outcome check_table_export(const quazel_tool_metadata& ctx, const std::string& source) {
  if (ctx.pipe) return failed_step("Use [-src <file>] option\n");
  if (source.empty()) return failed_step("Need to provide -src <src file> option\n");
  if (ctx.options.dst.empty()) return failed_step("Need [-dst <dir>] option\n");
  return step_outcome::success();
}

// The refusal of a run with neither a source nor an action: an option meant as "-src" ("--src")
// or a mistyped action is named, so that the user sees why it was not taken.
step_outcome refuse_no_source_or_action(const quazel_tool_metadata& ctx, const std::vector<std::string>& args,
                                        const std::string& source) {
  if (source.empty()) {
    report_unknown_options(ctx, leftovers_of(args));
    return failed_step("Need to provide -src <src file> option\n");
  }
  std::string mistyped;
  for (const std::string& entry : leftovers_of(args).unknown_options) {
    if (mistyped.empty() && looks_like_action(entry)) mistyped = entry;
  }
  if (mistyped.empty()) return failed_step("Need to specify an action\n");
  return failed_step("Need to specify an action (%s is not one)\n", escape_invalid_utf8(mistyped).c_str());
}

// Whether the options make a run: a conversion takes source as its CSV (its banner is read as
// the run is set up); a table export, the tables' listing and a run without a loop must have
// what they read and write.
step_outcome check_combination(quazel_tool_metadata& ctx, const std::vector<std::string>& args,
                               const std::string& source) {
  quazel_options& options = ctx.options;
  const bool output_action = options.to_sqlite || options.to_json || options.to_html || options.cleanup || options.split;
  const bool listing = options.artifact_tables || options.metadata_records || options.ref_records;
  if (output_action && !listing) {
    if (!source.empty()) options.csv_source = source;
    return step_outcome::success();
  }
  if (options.to_csv) return check_table_export(ctx, source);
  // Every table goes into a file of the "-dst" folder: without one, none could be written.
  if (options.artifact_tables && !source.empty() && options.dst.empty()) return failed_step("Need [-dst <dir>] option\n");
  if (ctx.pipe || !options.csv_source.empty() || !options.sqlite_source.empty()) return step_outcome::success();
  return refuse_no_source_or_action(ctx, args, source);
}

}  // namespace

step_outcome parse_tool_options(quazel_tool_metadata& ctx, std::vector<std::string>& args,
                                const std::string& version_text) {
  std::string source;
  if (step_outcome taken = take_source_and_destination(ctx, args, source); !taken) return taken;
  if (step_outcome action = take_action(ctx, args, source); !action) return action;
  hand_on_csv_separator(args);

  // Every "-diags" is taken here, before anything is opened: the generic parser, which would
  // open the log at once, never meets one; the log is opened from ctx.options once the run goes
  // ahead (open_diags_log), so that a refused run neither makes one nor empties one that stood.
  std::vector<repeated_file> diags_repeats;
  if (step_outcome diags = take_diags_options(ctx, args, diags_repeats); !diags) return diags;
  if (step_outcome outputs = check_outputs(ctx, args, source); !outputs) return outputs;
  if (step_outcome generic = parse_generic(ctx, args); !generic) return generic;

  if (step_outcome loop = check_file_loop(ctx); !loop) return loop;
  take_output_flags(ctx, args);
  if (step_outcome separator = take_new_separator(ctx, args); !separator) return separator;
  imply_cleanup(ctx);
  if (step_outcome combination = check_combination(ctx, args, source); !combination) return combination;
  // Kept or turned off against the source's banner as the run is set up.
  if (find_option_flag("-grp_like_formats", args, on_match::remove)) ctx.options.grp_like_formats = 1;
  ctx.version_text = version_text;

  note_sqlite_option(ctx);
  note_unused_results(ctx);
  report_leftovers(ctx, args, diags_repeats);
  return step_outcome::success();
}

step_outcome open_diags_log(quazel_tool_metadata& ctx, made_files& made) {
  const std::string& path = ctx.options.diags_log;
  if (path.empty()) return step_outcome::success();
  made_file made_here;
  // Emptied only when its records are let go.
  const output_outcome opened = ctx.open_debug_file(path, {.inputs = &ctx.own_files, .empty = false}, true, &made_here);
  made.add(std::move(made_here));
  if (step_outcome refused = diags_log_refusal(path, opened); !refused) return refused;
  if (opened.how == output_open::opened) {
    ctx.diags_level = ctx.options.diags_level;
    return step_outcome::success();
  }
  // A log that cannot be opened is done without: the run goes on and keeps no records, and the
  // user who asked for one is told.
  report(ctx, "note: -diags log %s cannot be opened%s; the run goes on without it\n", escape_invalid_utf8(path).c_str(),
         reason_suffix(uni::fileio::error_text(opened.error)).c_str());
  return step_outcome::success();
}

step_outcome enter_diags_log(quazel_tool_metadata& ctx) {
  qz_platform::file_status status;
  if (!ctx.diags_file) return step_outcome::success();
  if (!ctx.diags_file->file.stat(status)) {
    // A log not known by its identity could be read as one of the run's sources while it is
    // written: it is let go, as it stood, and the run goes on without it.
    const int error = errno;
    const std::string path = ctx.diags_path;
    ctx.close_debug_file();
    ctx.diags_level = 0;
    report(ctx, "note: -diags log %s cannot be opened%s; the run goes on without it\n",
           escape_invalid_utf8(path).c_str(), reason_suffix(uni::fileio::error_text(error)).c_str());
    return step_outcome::success();
  }
  const file_identity log = identity_of(status);
  if (const std::string* role = ctx.own_files.role_of(log)) {
    const std::string path = ctx.diags_path;
    ctx.close_debug_file();
    return failed_step("prob opening -diags log %s, aborting: it is %s\n", escape_invalid_utf8(path).c_str(),
                       role->c_str());
  }
  ctx.own_files.add(log, log_role);
  return step_outcome::success();
}

void report_missing_source(const quazel_tool_metadata& ctx, const std::vector<std::string>& args) {
  const std::vector<std::string> loose = leftovers_of(args).loose_words;
  if (loose.empty())
    report(ctx, "Need to provide -src <src file> option\n");
  else
    report(ctx, "prob no -src given: %s is taken as the source only after -src\n", escape_invalid_utf8(loose[0]).c_str());
}

bool single_csv_source(const quazel_tool_metadata& ctx) {
  return !ctx.pipe && !ctx.enumdir_given && !ctx.options.csv_source.empty();
}

const char* input_named_by(const quazel_tool_metadata& ctx, const std::string& source, const std::string& path) {
  if (path.empty()) return nullptr;
  if (const char* database = database_named_by(ctx, path)) return database;
  if (!source.empty() && qz_platform::same_place(path, source)) return source_role;
  return nullptr;
}
