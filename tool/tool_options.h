// The tool's own command-line options: the source and destination, the one action, the
// cleanup settings. Each option taken is removed from the argument vector with its value; what
// is left goes to the generic option parser. A refusal is returned for the caller to print;
// warnings (an option ignored, a value not understood) are printed as they are met.
#pragma once

#include <string>
#include <vector>

#include "framework/cmdline/qz_step_outcome.h"

class made_files;
class quazel_tool_metadata;

// What the run's own files are, as messages name them and the run enters them among its own
// files (cmd_params::own_files), which no output may be.
inline constexpr const char* source_role = "the source";
inline constexpr const char* other_source_role = "another source of this run";
inline constexpr const char* database_read_role = "the database being read";
inline constexpr const char* database_written_role = "the database being written";
inline constexpr const char* log_role = "the -diags log of this run";
inline constexpr const char* results_role = "the results file of this run";

// Reads the tool's options from args into ctx, runs the generic parser on the rest and checks
// the combination; creates, opens and reads nothing of the run's own (set_up_run does, after
// it), but for the "-out" file that the generic parser tries (and closes again, removing it
// where the try made it). Every "-diags" is taken out of args, the first (with "-l2" or "-l3")
// into ctx.options, unopened (open_diags_log opens it). A "-out" beside a "-dst" that the action
// writes instead is left untried and unopened (ctx.out_unused), with a note ("note: -out o.json
// gets nothing: -dst d.json is the output"). The "-src"
// CSV of a conversion is ctx.options.csv_source. A failure, with its refusal (the generic
// parser's included; empty where the run ends without one), when the run must not go on; an
// output ("-diags", "-out", a reader's "-dst") that names an input (input_named_by) is refused
// before anything is created or opened for writing, and so is an output that is one file ("-out",
// "-diags", the database to write, the "-dst" file of a conversion or of "-sqlite_to_csv") whose
// name ends in '/' ("..., aborting: a name ending in / names a folder"), an option of the tool's
// or "-diags" that stands in last place without its value ("prob missing value for -dst,
// aborting") or a "-src" or "-dst" whose value is one of telvar's options (the file name left
// out). What the run leaves aside is named on standard error and the run goes on: an action
// after the one taken ("note: -csv_to_html is ignored: ..."), a second "-src", "-dst", "-out",
// "-sqlite" or "-diags" ("ignoring b.log: telvar takes one -diags"; never opened), a word that
// is no option's value, an unknown option. "-sqlite_to_csv" names what keeps it from running
// rather than end with the start-up record alone: a "-src" that is not an existing file ("prob
// reading <source>, aborting"), no "-src" at all (as any run without a source), "-pipe", no
// "-dst".
step_outcome parse_tool_options(quazel_tool_metadata& ctx, std::vector<std::string>& args,
                                const std::string& version_text);

// Opens the "-diags" log that parse_tool_options took into ctx.options (at its level) as every
// output is opened (cmd_params::open_debug_file), held: the file stays as it stood, and the
// log's records wait until the run takes its first source (release_debug_file), so that a run
// refused before leaves a log that stood as it was; one this open made goes into made. A log
// that cannot be opened (a missing folder, a folder) is done without, with a note ("note:
// -diags log <path> cannot be opened: <why>; the run goes on without it"); a failure, for the
// caller to print, when the open refuses it (diags_log_refusal: a FIFO, a socket, a symbolic
// link, a file of other names, another run's log).
step_outcome open_diags_log(quazel_tool_metadata& ctx, made_files& made);

// Enters the open "-diags" log among the run's own files once the others it may not be (the
// source, the database) are known; a failure "prob opening -diags log <path>, aborting: it is
// <what>" when it is one of them, the log closed. Success when no log is open.
step_outcome enter_diags_log(quazel_tool_metadata& ctx);

// Names what a run that has no source ("-src" left out) lacks: the word the user may have meant
// as the source, the first word of args after the program's path that is neither an option nor
// the value of one, or, when there is none, the missing "-src" itself.
void report_missing_source(const quazel_tool_metadata& ctx, const std::vector<std::string>& args);

// Whether the run converts one "-src" CSV (no file loop).
bool single_csv_source(const quazel_tool_metadata& ctx);

// What of the run's inputs writing path would overwrite: "the database being read" (a reader's
// database, or a file the library keeps beside it), "the database being written" (the
// "-csv_to_sqlite" database and the files beside it, which hold earlier runs) or "the source"
// (source: the "-src" file); null when none. Paths are compared where their links finally lead
// (qz_platform::same_place), and the files beside a database are those beside the file its
// name finally leads to.
const char* input_named_by(const quazel_tool_metadata& ctx, const std::string& source, const std::string& path);

// The "-pair_fields" value into ctx.options.pair_map (column numbers from 1, pairs "a:b" separated by
// "|", else ",", else ";"); sets cleanup. A piece without a usable ":" is reported and passed over.
void parse_pair_fields(quazel_tool_metadata& ctx, const std::string& value);
