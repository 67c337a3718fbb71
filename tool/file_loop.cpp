#include "tool/file_loop.h"

#include <cerrno>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/cmdline/qz_filename_filter.h"
#include "framework/cmdline/qz_name_source.h"
#include "framework/cmdline/qz_refusal_reason.h"
#include "framework/io/qz_file_stats.h"
#include "framework/io/qz_interrupt.h"
#include "framework/io/qz_platform.h"
#include "framework/io/qz_portable_dir.h"
#include "framework/io/uni_fileio.h"
#include "framework/io/uni_output.h"
#include "framework/text/qz_env.h"
#include "framework/text/uni_unicode.h"
#include "sqlite_store/sqlite_wrapper.h"
#include "tool/csv_banner.h"
#include "tool/csv_driver.h"
#include "tool/csv_split_state.h"
#include "tool/csv_writers.h"
#include "tool/quazel_tool_metadata.h"
#include "tool/results_stream.h"
#include "tool/run_setup.h"
#include "tool/run_status.h"
#include "tool/tool_options.h"
#include "tool/tool_report.h"
#include "tool/unique_names.h"

namespace {

// What the SQLite and split writers write into: the database, or the "-dst" folder.
std::string shared_output_name(const quazel_tool_metadata& ctx) {
  return ctx.options.to_sqlite ? ctx.sqlite_path : ctx.options.dst;
}

// The rows of the source (shown as messages show it) that a conversion into the database or
// the split folder stopped before: "the rows of <source> from data row <n> on were not stored"
// ("written" into split files; "no data row of <source> was stored" when it took none), each
// data row taken before being there; into is put after the verb (" in case.db").
std::string rows_not_taken(const quazel_tool_metadata& ctx, const std::string& shown, const std::string& into) {
  const std::string verb = (ctx.options.to_sqlite ? "stored" : "written") + into;
  if (ctx.conversion.data_rows_taken == 0) return "no data row of " + shown + " was " + verb;
  return "the rows of " + shown + " from data row " + std::to_string(ctx.conversion.data_rows_taken + 1) +
         " on were not " + verb;
}

// A source the conversion could not read to its end (csv_conversion::read_failed), shown as
// messages show it: its cause, and what that left of output: the "-dst" file or the results
// stream incomplete (without its closing text), or the source's rows from the first one not
// taken on missing from the database or the split folder.
void report_read_failure(const quazel_tool_metadata& ctx, const std::string& shown, const std::string& output,
                         const std::string& read_failure) {
  const std::string output_shown = escape_invalid_utf8(output);
  std::string left = output_shown + " is incomplete";
  if (ctx.options.to_sqlite || ctx.options.split) {
    left = rows_not_taken(ctx, shown, (ctx.options.to_sqlite ? " in " : " into ") + output_shown);
  }
  report(ctx, "prob reading %s%s; %s\n", shown.c_str(), reason_suffix(read_failure).c_str(), left.c_str());
}

// A source the conversion could not take; reason is what the caller knows of the cause. Header
// rows that all fell short of the producing tool's minimum are named as the cause, and so are
// more "-pair_fields" columns than the source has, which the conversion refuses before it
// starts; a file or database that failed was reported by its writer, or is at the run's end.
void report_not_converted(const quazel_tool_metadata& ctx, const std::string& shown, csv_conversion result,
                          std::string reason = std::string()) {
  if (result == csv_conversion::output_failed) return;
  if (result == csv_conversion::header_too_short) {
    reason = "no header row with enough columns";
  } else if (reason.empty() && ctx.options.pair_map.size() > ctx.source_columns.size()) {
    reason = "-pair_fields pairs more columns than it has";
  }
  report_refused_source(ctx, shown, reason);
}

enum class file_outcome {
  written,
  is_source,
  busy,
  not_opened,
  not_converted,
  not_written,
  interrupted,
  not_read,  // the source could not be read to its end (file_attempt::read_failure)
};

// Why a source is refused that this run would write into.
constexpr const char* own_output_reason = "it is its own output file";
// Why a loop's source is refused whose name gives its output none.
constexpr const char* no_output_name_reason = "its name ends in no file name to name its output after";

// The conversion of the current source into out through the writer the action flags choose,
// from whole_source when its banner read took all of it.
csv_conversion_outcome convert_source(std::ostream& out, quazel_tool_metadata& ctx, std::vector<u8>& whole_source) {
  return convert_csv_file(out, ctx, active_csv_writer(ctx), uni::fileio::default_chunk_bytes, &whole_source);
}

// What a file loop knows of the files it wrote: every one, by identity, so that a later name
// the file system takes for one of them gets a name of its own.
struct output_guard {
  std::set<file_identity> outputs;
};

// How convert_into_file went beside its outcome.
struct file_attempt {
  csv_conversion result = csv_conversion::failed;  // how the conversion ended, when it ran
  int error = 0;  // why the file was not written whole (uni::fileio::error)
  uni::row_cut cut;  // how a file not written whole was cut back to its last whole row
  std::string open_reason;  // why the file was not opened (output_open_reason)
  std::string read_failure;  // why the source could not be read to its end
};

// Where the current source's own file goes: the "-dst" file of a single conversion, or in a file
// loop the entry of the "-dst" folder held open (ctx.dst_folder) named after the source, with its
// path for messages.
struct own_file_target {
  std::string path;
  std::string entry;  // in a loop: the entry in ctx.dst_folder; empty for the "-dst" file
  output_guard* guard = nullptr;  // a file loop's; null for the "-dst" file
};

// Whether a conversion that ended with result was refused before any row of the source was
// converted: no header row with enough columns, more "-pair_fields" pairs than columns.
bool refused_before_rows(const quazel_tool_metadata& ctx, csv_conversion result) {
  return result == csv_conversion::header_too_short ||
         (result == csv_conversion::failed && interrupt_signal() == 0 &&
          ctx.options.pair_map.size() > ctx.source_columns.size());
}

// The run takes the source just converted: what it made is its output from here on, and the
// "-diags" log's records are let go.
void take_source(quazel_tool_metadata& ctx) {
  ++ctx.sources_accepted;
  report_outcome(ctx, ctx.release_debug_file());
}

// What a refused source wrote into its own file (at path) is taken back: the file removed where
// the run made it, else emptied; a file made that cannot be looked at or removed stays, emptied,
// and is named. The file is still open, its stream drained.
void take_back_own_file(const quazel_tool_metadata& ctx, uni::fileio& file, const made_file& made,
                        const std::string& path) {
  if (made.is_set()) {
    const made_outcome taken = made.take_away();
    if (taken.state == made_state::removed) return;
    if (taken.state == made_state::unknown || taken.state == made_state::kept) {
      report(ctx, "prob removing %s, which this run made: %s\n", escape_invalid_utf8(path).c_str(),
             made_stays_reason(taken).c_str());
    }
  }
  file.truncate(0);
}

// One conversion of the current source into a file of its own, created or emptied. The file is
// opened once (open_output_file, or in a loop open_output_file_at in the "-dst" folder held
// open), never through a link at its name, and judged as the open found it: a regular file of
// one name (for the "-dst" file a device too) that is none of the run's own files, above all not
// the source; a file another run is writing is left alone (busy); why one was not opened is in
// attempt.open_reason. The file written is entered among the loop's outputs. A source refused
// before its first row leaves no document behind (take_back_own_file).
file_outcome convert_into_file(quazel_tool_metadata& ctx, const own_file_target& target, file_attempt& attempt,
                               std::vector<u8>& whole_source) {
  uni::fileio file;
  made_file made;
  // The file is locked before anything is written, so that two runs at once never write one
  // file.
  const output_file_rules rules{.inputs = &ctx.own_files, .devices = target.guard == nullptr};
  const output_outcome opened = target.guard != nullptr
                                    ? open_output_file_at(file, ctx.dst_folder, target.entry, rules, &made)
                                    : open_output_file(file, target.path, rules, &made);
  if (opened.how == output_open::is_input && opened.identity == ctx.banner.source_identity) return file_outcome::is_source;
  if (opened.how != output_open::opened) {
    attempt.open_reason = output_open_reason(opened);
    return opened.how == output_open::busy ? file_outcome::busy : file_outcome::not_opened;
  }
  if (target.guard != nullptr) target.guard->outputs.insert(opened.identity);
  uni::fileio_output* stream = file.get_output_stream();
  if (stream == nullptr) {
    file.close();
    attempt.open_reason = uni::fileio::error_text(ENOMEM);
    return file_outcome::not_opened;
  }
  csv_conversion_outcome conversion = convert_source(*stream, ctx, whole_source);
  attempt.result = conversion.how;
  attempt.read_failure = std::move(conversion.read_failure);
  const bool converted = attempt.result == csv_conversion::converted;
  // A file that did not get every byte keeps its whole rows only.
  const bool good = stream->drain_whole_rows(&attempt.cut);
  if (refused_before_rows(ctx, attempt.result)) {
    take_back_own_file(ctx, file, made, target.path);
  } else {
    take_source(ctx);
  }
  const bool closed = file.close();
  attempt.error = file.error;
  // A write that the signal cut short is the interruption; one that failed of itself is told
  // as such, also when a signal came after it.
  const bool failed_of_itself = !good && !(attempt.error == EINTR && interrupt_signal() != 0);
  if (!converted && interrupt_signal() != 0 && !failed_of_itself) return file_outcome::interrupted;
  // A conversion that stopped at a failed write is a write failure.
  if (!good) return file_outcome::not_written;
  if (attempt.result == csv_conversion::read_failed) return file_outcome::not_read;
  if (!converted) return file_outcome::not_converted;
  return closed ? file_outcome::written : file_outcome::not_written;
}

// The extension of a loop's output files: that of what the writer the dispatcher picks puts
// into them ("-csv_to_html" with "-change_csv_separator" also sets the cleanup flag, and
// still writes HTML).
const char* output_extension(const quazel_tool_metadata& ctx) {
  switch (select_csv_writer(ctx)) {
    case csv_writer_kind::html:
      return "html";
    case csv_writer_kind::json:
      return "json";
    case csv_writer_kind::cleanup:
      return "csv";
    default:
      return "bin";
  }
}

// The output file of one source of a file loop: dst, "/", the source's base name and the
// extension of what is written, into target (its path and its entry in the "-dst" folder). The
// base name is the source's last '/'-separated component ('\\' is a byte of a name like any other)
// up to its last '.', so that every output is an entry of dst itself; false when that component
// names no file (empty, "." or "..") or the output's name could not be one entry. A name already
// used in this run, under any spelling the file system takes for one file, gets "-2", "-3", ...
// before the extension, so that sources of one base name from different folders do not replace
// each other's output.
bool loop_output_path(const quazel_tool_metadata& ctx, const std::string& name, unique_names& used,
                      const output_guard& guard, own_file_target& target) {
  std::string folder;
  std::string file_name;
  qz_platform::split_last_component(name, folder, file_name);
  if (!qz_platform::is_single_name(file_name)) return false;
  const std::string base = file_name.substr(0, file_name.rfind('.'));
  const std::string tail = std::string(".") + output_extension(ctx);
  if (!qz_platform::is_single_name(base + tail)) return false;
  // What stands at a name in the folder is free unless it is a file this run wrote under
  // another name.
  const unique_names::free_test not_written_here = [&ctx, &guard](const std::string& candidate) {
    qz_platform::file_status entry;
    return !ctx.dst_folder.entry_status(candidate, entry) || guard.outputs.count(identity_of(entry)) == 0;
  };
  target.entry = used.take(base, tail, not_written_here);
  target.path = ctx.options.dst + "/" + target.entry;
  return true;
}

enum class source_outcome { skipped, converted, failed, interrupted };

// The state a file loop keeps from one name to the next.
struct file_loop_state {
  unique_names used_outputs;
  output_guard guard;
  file_stats stats;
  source_banner banner;           // the current source's; the room of its bytes kept for the next
  bool results_file_met = false;  // a source was the "-out" file, which is then left as it was
};

// Whether a source's rows go into a file of its own: in a file loop a file named after it in
// the "-dst" folder, but under "-sqlite" or "-split_into_files"; else the "-dst" file of a
// conversion into a document.
bool writes_own_file(const quazel_tool_metadata& ctx, bool in_loop) {
  if (in_loop) return !ctx.sqlite_on && !ctx.options.split;
  return !ctx.options.to_sqlite && !ctx.options.split && !ctx.options.dst.empty();
}

// The current source (shown as messages show it) converted into its own file (target), created
// or emptied. The "-dst" file of a single conversion that cannot be opened or written is named
// as the file that failed; a loop's output is named as why its source failed, and a signal that
// came meanwhile is told as the output it leaves incomplete.
source_outcome convert_into_own_file(quazel_tool_metadata& ctx, const std::string& shown, const own_file_target& target,
                                     std::vector<u8>& whole_source) {
  file_attempt attempt;
  const file_outcome outcome = convert_into_file(ctx, target, attempt, whole_source);
  const std::string& path = target.path;
  const output_guard* guard = target.guard;
  const std::string path_shown = escape_invalid_utf8(path);
  switch (outcome) {
    case file_outcome::written:
      return source_outcome::converted;
    case file_outcome::busy:
      report(ctx, "prob opening %s for writing%s\n", path_shown.c_str(), reason_suffix(attempt.open_reason).c_str());
      return source_outcome::failed;
    case file_outcome::interrupted:
      report_incomplete(ctx, path);
      return source_outcome::interrupted;
    default:
      break;
  }
  if (guard != nullptr && interrupt_signal() != 0 && outcome != file_outcome::not_written) {
    report_incomplete(ctx, path);
    return source_outcome::interrupted;
  }
  // A failed write is told first; a signal that came after it, while the file was cut back, ends
  // the source as interrupted.
  const auto failed_or_interrupted = [&ctx, &path] {
    if (interrupt_signal() == 0) return source_outcome::failed;
    report_incomplete(ctx, path);
    return source_outcome::interrupted;
  };
  // What the failed file says of the source: the file and why it failed.
  std::string output_reason;
  switch (outcome) {
    case file_outcome::not_opened:
    case file_outcome::not_written: {
      const bool opening = outcome == file_outcome::not_opened;
      std::string cause = reason_suffix(opening ? attempt.open_reason : uni::fileio::error_text(attempt.error));
      if (!opening)
        cause += "; " + incomplete_output(path_shown, attempt.cut.part_of_row_left,
                                          uni::fileio::error_text(attempt.cut.error));
      if (guard == nullptr) {
        report(ctx, opening ? "prob opening %s for writing%s\n" : "prob writing %s%s\n", path_shown.c_str(),
               cause.c_str());
        return opening ? source_outcome::failed : failed_or_interrupted();
      }
      output_reason = (opening ? "opening " : "writing ") + path_shown + cause;
      break;
    }
    case file_outcome::is_source:
      output_reason = own_output_reason;
      break;
    case file_outcome::not_read:
      report_read_failure(ctx, shown, path, attempt.read_failure);
      return source_outcome::failed;
    default:
      break;
  }
  report_not_converted(ctx, shown, attempt.result, output_reason);
  return outcome == file_outcome::not_written ? failed_or_interrupted() : source_outcome::failed;
}

// The current source (shown as messages show it) converted into the results stream, or by the
// SQLite or split writer into the database or the split folder, which messages then name.
source_outcome convert_into_stream(quazel_tool_metadata& ctx, const std::string& shown, results_stream& results,
                                   std::vector<u8>& whole_source, bool in_loop) {
  const std::string output = in_loop || ctx.options.to_sqlite || ctx.options.split ? shared_output_name(ctx) : results.name;
  const csv_conversion_outcome conversion = convert_source(*results.stream, ctx, whole_source);
  const csv_conversion result = conversion.how;
  if (!refused_before_rows(ctx, result)) {
    take_source(ctx);
  } else if (!in_loop && !ctx.options.to_sqlite && !ctx.options.split) {
    // What the refused source wrote into the results stream would pass for an empty result.
    results.discard();
  }
  if (result == csv_conversion::converted) return source_outcome::converted;
  if (interrupt_signal() != 0) {
    // The rows taken are in the database or the split files, and converted again they would
    // stand there twice: the message says from which data row on the source's rows are missing.
    const bool shared = ctx.options.to_sqlite || ctx.options.split;
    report_incomplete(ctx, output, shared ? rows_not_taken(ctx, shown, std::string()) : std::string());
    return source_outcome::interrupted;
  }
  if (result == csv_conversion::read_failed) {
    report_read_failure(ctx, shown, output, conversion.read_failure);
    return source_outcome::failed;
  }
  // A results stream that failed is reported when it is closed; a loop names its source too.
  if (!in_loop && !results.stream->good()) return source_outcome::failed;
  report_not_converted(ctx, shown, result);
  return source_outcome::failed;
}

// The path of every source, once its banner is read into ctx and banner (by the run's set-up
// for the "-src" CSV, by convert_loop_source for a loop's): refused when the banner could not
// be read; else converted into a file of its own (writes_own_file) or into the results
// stream, the database or the split folder. In a file loop (loop given) the source is
// announced first ("analyzing ...") and its file named after it (loop_output_path). Every
// failure is reported once.
source_outcome convert_read_source(quazel_tool_metadata& ctx, source_banner& banner, results_stream& results,
                                   file_loop_state* loop) {
  const std::string shown = escape_invalid_utf8(ctx.banner.source_path);
  if (!banner.reading) {
    report_refused_source(ctx, shown, banner.reading.refusal);
    return source_outcome::failed;
  }
  const bool in_loop = loop != nullptr;
  if (in_loop) report(ctx, "analyzing %s\n", shown.c_str());
  if (!writes_own_file(ctx, in_loop)) return convert_into_stream(ctx, shown, results, banner.whole_source, in_loop);
  own_file_target target;
  if (!in_loop) {
    target.path = ctx.options.dst;
    return convert_into_own_file(ctx, shown, target, banner.whole_source);
  }
  target.guard = &loop->guard;
  if (!loop_output_path(ctx, ctx.banner.source_path, loop->used_outputs, loop->guard, target)) {
    report_refused_source(ctx, shown, no_output_name_reason);
    return source_outcome::failed;
  }
  return convert_into_own_file(ctx, shown, target, banner.whole_source);
}

// Whether a name the walk found is passed over without a word: a link to a folder (the walk
// hands links out as files and never follows them), or the database this run writes and the
// files the library keeps beside it.
bool walk_passes_over(const quazel_tool_metadata& ctx, const std::string& name) {
  qz_platform::file_status status;
  if (qz_platform::path_status(name, status) && status.is_directory()) return true;
  return ctx.options.to_sqlite && is_database_file(name, ctx.sqlite_path);
}

// One name of a file loop. A name that passes the "-filter" list and no element of the
// "-filter_skip" list has its banner read and takes the path of every source
// (convert_read_source). A name that is not valid UTF-8 is tested against the lists with
// U+FFFD for its stray bytes (a folder the walk could not enter is not tested) and then fails
// at its banner, reported with its bytes escaped.
source_outcome convert_loop_source(quazel_tool_metadata& ctx, std::string name, results_stream& results,
                                   file_loop_state& loop) {
  const bool valid_name = is_valid_utf8(name);
  const bool folder = !valid_name && !name.empty() && name.back() == '/';
  if (!folder) {
    const std::string tested = valid_name ? name : replace_invalid_utf8(name);
    loop.stats.modified = 0;
    bool open_failed = false;
    // The time window needs the file's times, which a name the file layer cannot hold does
    // not give.
    if (!filename_passes_filters_narrow(&ctx, &open_failed, tested, ctx.include_filters,
                                        valid_name ? &loop.stats : nullptr, false)) {
      return source_outcome::skipped;
    }
    // A name that an element of the exclusion list passes is skipped; the time window is the
    // inclusion list's alone.
    if (!ctx.exclude_filters.empty() &&
        filename_passes_filters_narrow(&ctx, &open_failed, tested, ctx.exclude_filters, nullptr, false)) {
      return source_outcome::skipped;
    }
  }
  // Names typed for "-pipe" may hold environment names; names found on disk are taken as they
  // are.
  if (valid_name && ctx.pipe) expand_env_vars(name, true);
  const std::string shown = escape_invalid_utf8(name);
  if (valid_name && !ctx.pipe && walk_passes_over(ctx, name)) return source_outcome::skipped;
  // An output of this run is never read as a source: the results file stays as it was, the
  // "-diags" log holds this run's lines.
  qz_platform::file_status source;
  const std::string* role =
      valid_name && qz_platform::path_status(name, source) ? ctx.own_files.role_of(identity_of(source)) : nullptr;
  if (role != nullptr && *role == results_role) {
    report_refused_source(ctx, shown, results_file_reason);
    loop.results_file_met = true;
    results.keep_what_stood();
    return source_outcome::failed;
  }
  if (role != nullptr && *role == log_role) {
    report_refused_source(ctx, shown, "it is the -diags log of this run");
    return source_outcome::failed;
  }
  // Whatever becomes of it, no file of its own that a later source gets may replace it: the file
  // its banner read opened is entered among the run's own files.
  read_source_banner(ctx, name, loop.banner, other_source_role);
  return convert_read_source(ctx, loop.banner, results, &loop);
}

// What the walk's failures are told to: the run, and the failures counted so far.
struct walk_failures {
  const quazel_tool_metadata* ctx = nullptr;
  u64 count = 0;
};

// A folder the walk could not read hides the sources in it: it is named ("prob reading folder
// <path>: <why>", without its closing '/') and counts as a failed source.
void report_unreadable_folder(const std::string& folder, int error, void* context) {
  walk_failures& failures = *static_cast<walk_failures*>(context);
  std::string shown = folder;
  if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  report(*failures.ctx, "prob reading folder %s%s\n", escape_invalid_utf8(shown).c_str(),
         reason_suffix(uni::fileio::error_text(error)).c_str());
  ++failures.count;
}

}  // namespace

int run_file_loop(quazel_tool_metadata& ctx, results_stream& results) {
  // The folder to walk was checked as the run was set up.
  const std::string root = walk_root(ctx);
  walk_failures failures;
  failures.ctx = &ctx;
  qzportdir::stdin_stream_ex names(&ctx);
  names.unreadable_folders = {.call = report_unreadable_folder, .context = &failures};
  if (ctx.pipe)
    names.init_to_stdin(true);
  else if (!report_outcome(ctx, names.init_to_enumdir(root, ctx.enumdir_depth, ctx.include_filters)))
    return status_failed;
  // The "-dst" folder was made as the run was set up. Under "-csv_to_sqlite" the destination is
  // the database file, not a folder. A split run writes into the folder held open too.
  if (ctx.split_state && ctx.dst_folder.is_open() && !ctx.split_state->folder.handle.is_open())
    ctx.split_state->folder.handle.open_relative(ctx.dst_folder, ".");
  if (!ctx.options.to_sqlite) names.skip_folder(ctx.options.dst);

  file_loop_state loop;
  std::string name;
  u64 failed_sources = 0;
  auto take = [&](const std::string& source) {
    const source_outcome outcome = convert_loop_source(ctx, source, results, loop);
    if (outcome == source_outcome::failed) ++failed_sources;
  };
  // A signal that comes while standard input is read cuts the read short: it ends the names.
  while (interrupt_signal() == 0) {
    const bool more = names.read(name, true);
    // The names the reading left out came before the one it gives.
    for (size_t i = 0; i < names.refused_names.size() && interrupt_signal() == 0; ++i) take(names.refused_names[i]);
    names.refused_names.clear();
    if (!more) break;
    if (!name.empty() && interrupt_signal() == 0) take(name);
  }
  // A results file that stood is emptied only by a run that took a source.
  if (loop.results_file_met || ctx.sources_accepted == 0) results.empty_when_finished = false;
  if (interrupt_signal() != 0) return interrupted_status();
  return failed_sources == 0 && failures.count == 0 ? 0 : status_failed;
}

int run_single_conversion(quazel_tool_metadata& ctx, results_stream& results, source_banner& banner) {
  switch (convert_read_source(ctx, banner, results, nullptr)) {
    case source_outcome::converted:
      return 0;
    case source_outcome::interrupted:
      return interrupted_status();
    default:
      return status_failed;
  }
}
