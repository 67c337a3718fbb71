// telvar's process entry: builds every object of the run, lets the start-up and the option
// parsers fill them, sets the run up, opens the results stream, runs one action (the single
// conversion, the file loop or a database reader) and reports its outcome by the exit status
// (0, or -1 seen as 255; 128 + the signal when SIGINT, SIGTERM or SIGHUP stopped a conversion
// or a reader). Results go to standard output or the named file; messages and progress go to
// standard error.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/cmdline/qz_argv.h"
#include "framework/cmdline/qz_cmdline_ctx.h"
#include "framework/cmdline/qz_console.h"
#include "framework/cmdline/qz_option_lookup.h"
#include "framework/cmdline/qz_option_parser.h"
#include "framework/io/qz_interrupt.h"
#include "framework/io/qz_output_file.h"
#include "framework/io/qz_platform.h"
#include "framework/io/uni_fileio.h"
#include "framework/text/uni_unicode.h"
#include "sqlite_store/sqlite_artifact.h"
#include "tool/csv_banner.h"
#include "tool/database_listings.h"
#include "tool/file_loop.h"
#include "tool/made_files.h"
#include "tool/quazel_tool_metadata.h"
#include "tool/results_stream.h"
#include "tool/run_setup.h"
#include "tool/run_status.h"
#include "tool/split_writer.h"
#include "tool/startup.h"
#include "tool/tool_options.h"
#include "tool/tool_report.h"

// The run end's exit callback: there is nothing to signal on this platform.
int tool_exit_callback(std::string* text);
// Whether the real or the effective user of the process is root. The run never asks.
bool is_root_user();

namespace {

// Whether standard output is the file the source's banner read opened: a conversion would then
// read what it writes.
bool stdout_is_source(const quazel_tool_metadata& ctx) {
  qz_platform::file_status out;
  return qz_platform::descriptor_status(1, out) && identity_of(out) == ctx.banner.source_identity;
}

// Whether a single source is refused before the results file is opened, which would empty one
// that was there; the refusal is reported. Standard output appended to the source would feed
// the conversion its own output, and a "-src" whose banner was refused is refused here.
bool source_refused_before_results(const quazel_tool_metadata& ctx, const source_banner& named_source) {
  if (!single_csv_source(ctx)) return false;
  const bool results_on_stdout =
      !ctx.options.to_sqlite && !ctx.options.split && ctx.options.dst.empty() && ctx.out_path.empty();
  if (results_on_stdout && stdout_is_source(ctx)) {
    report_refused_source(ctx, escape_invalid_utf8(ctx.options.csv_source), "standard output is written into it");
    return true;
  }
  if (named_source.reading) return false;
  report_refused_source(ctx, escape_invalid_utf8(ctx.banner.source_path), named_source.reading.refusal);
  return true;
}

// The one action of a run that goes ahead: the file loop, the single conversion or a database
// reader; its status. took_no_source is set when a file loop ended well without taking a single
// source (nothing matched its filters, nothing was found or listed).
int run_chosen_action(quazel_tool_metadata& ctx, std::vector<std::string>& args, results_stream& results,
                      source_banner& named_source, bool& took_no_source) {
  if (ctx.pipe || ctx.enumdir_given) {
    const int status = run_file_loop(ctx, results);
    // An empty folder or database would pass for the result of a conversion.
    took_no_source = status == 0 && ctx.sources_accepted == 0;
    if (took_no_source) report(ctx, "note: no source matched; nothing was converted\n");
    return status;
  }
  if (!ctx.options.csv_source.empty()) return run_single_conversion(ctx, results, named_source);
  if (!ctx.options.sqlite_source.empty()) {
    // A reader takes its database as it starts: the log's records go.
    report_outcome(ctx, ctx.release_debug_file());
    return run_database_reader(ctx, results);
  }
  report_missing_source(ctx, args);
  display_usage(args.empty() ? "" : args[0].c_str());
  return status_failed;
}

// The end of a run whose action ended with status: the database's last batches and the split
// files are written and closed, the results stream finished; the run's status.
int finish_run(quazel_tool_metadata& ctx, results_stream& results, int status) {
  // The batches not yet committed are committed (and synced) before the status is known.
  ctx.sqlite_state.finish_bulk_writes();
  // Every batch that could not be written was reported when it failed; the rows after it were
  // still tried. A batch that memory failed is left to the run to name, once.
  if (ctx.sqlite_state.out_of_memory()) report(ctx, "prob out of memory\n");
  if (ctx.sqlite_state.failed_batches != 0) status = status_failed;

  // The split files close here rather than with the run context, so that a file whose rows did
  // not all reach the disk is reported (the split writer says so of every file as it fails).
  if (ctx.split_state) {
    csv_split_close(ctx.writer_input(), ctx.split_state.get());
    csv_split_report_appended(ctx.writer_input(), ctx.split_state.get());
    if (!ctx.split_state->failed_files.empty()) status = status_failed;
  }

  if (const step_outcome finished = results.finish(); !finished) {
    // A write that failed of itself is told also when a signal came after it; one that the
    // signal cut short (a reader that had stopped reading) has nothing to tell.
    report_outcome(ctx, finished);
    if (interrupt_signal() == 0) return status_failed;
    // The run ends as interrupted, and says so once (a conversion the cut stopped has said it
    // already).
    if (status != interrupted_status()) report_incomplete(ctx, results.name);
    return interrupted_status();
  }
  // A signal that came after the last row still ends the run as interrupted, but for a
  // database: its status says what it holds (a source the signal cut short said so already),
  // and a user who converts again after a false alarm gets every row twice.
  if (interrupt_signal() != 0 && !ctx.options.to_sqlite) return interrupted_status();
  return status;
}

// The run: options, set-up, one action. The files it makes before it knows whether it will write
// into them are noted in made; took_no_source is set when a file loop ended well without taking
// a single source (nothing matched its filters, nothing was found or listed).
int run_action(std::vector<std::string>& args, made_files& made, bool& took_no_source) {
  cmdline_ctx run_end;
  std::ostringstream startup_record;
  if (const std::optional<int> ended = process_startup_args(args, startup_record)) return *ended;

  quazel_tool_metadata ctx;
  // The status line is shown on a terminal that does not show the results too. Messages are
  // written either way.
  if (!status_line_wanted()) ctx.status_display = 0;
  // The set-up creates outputs (the database, the "-pipe" folder) and the results file follows:
  // a signal from the first of them on is noted and stops the conversion at its first row.
  catch_interrupt_signals();
  // The banner of the "-src" CSV, read as the run is set up and converted from there.
  source_banner named_source;
  bool options_taken = report_outcome(ctx, parse_tool_options(ctx, args, tool_version_text));
  // The log is opened before anything else is made, held: it keeps its records, and a log that
  // stood stays as it was, until the run takes its first source.
  if (options_taken) options_taken = report_outcome(ctx, open_diags_log(ctx, made));
  if (!options_taken || !set_up_run(ctx, args, named_source, made)) {
    const std::string record = startup_record.str() + "\n";
    std::fwrite(record.data(), 1, record.size(), stdout);
    std::fflush(stdout);
    return status_failed;
  }
  if (source_refused_before_results(ctx, named_source)) return status_failed;

  // The usage text never looks for a signal: it ends it as it would have.
  const bool converts = ctx.pipe || ctx.enumdir_given || !ctx.options.csv_source.empty();
  if (!converts && ctx.options.sqlite_source.empty()) release_interrupt_signals();

  results_stream results;
  if (!report_outcome(ctx, open_results(ctx, results, made))) return status_failed;
  // The run goes ahead: the end of the run writes the time into its log, once its records went.
  run_end.init_from_params(ctx, tool_exit_callback);

  // A conversion into a database writes batch after batch: they commit together, at most once
  // a second, and the last ones when the run ends. Each batch is written by a thread of its own
  // while the next one is collected.
  if (ctx.options.to_sqlite) ctx.sqlite_state.begin_bulk_writes(true);
  const int status = finish_run(ctx, results, run_chosen_action(ctx, args, results, named_source, took_no_source));
  // A source taken makes what the run made its output, rows or none.
  if (ctx.sources_accepted != 0) made.keep();
  return status;
}

int run(std::vector<std::string>& args) {
  made_files made;
  bool took_no_source = false;
  const int status = run_action(args, made, took_no_source);
  // A run refused before it took any source, or a file loop that found none, takes back what it
  // made and wrote nothing into: no empty database, results file or log stays behind. Its
  // outputs are closed by now. One that stays all the same is named, and fails the run.
  if ((status == status_failed || took_no_source) && !made.remove_unwritten()) return status_failed;
  return status;
}

}  // namespace

int tool_exit_callback(std::string* /*text*/) { return 0; }

bool is_root_user() { return getuid() == 0 || geteuid() == 0; }

int main(int argc, char** argv) {
  // A reader that goes away must not kill the run before it can end in order.
  std::signal(SIGPIPE, SIG_IGN);
  // Nor may a file grown to the size limit (ulimit -f): the write fails instead, and the run
  // reports it.
  std::signal(SIGXFSZ, SIG_IGN);
  // The line reader shows its progress on the console's status line.
  uni::fileio::set_status_line({[](const char* text) { status_printf("%s", text); }, clear_status_line});
  std::vector<std::string> args;
  // Out of memory anywhere in the run ends it here, with a word rather than an abort.
  try {
    args_to_vector(args, argc, argv);
    return run(args);
  } catch (const std::bad_alloc&) {
    report_text("prob out of memory\n");
    return 255;
  }
}
