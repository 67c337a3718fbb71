// The conversions of CSV sources: the one "-src" CSV, and the file loop of "-pipe" and
// "-enumdir" that converts every name it is given or finds on its own. Every source takes one
// path: its banner read, then its rows into a file of its own (the "-dst" file, or in a loop a
// file named after the source in the "-dst" folder), into the shared database or split
// folder, or into the results stream; a failure is reported once, naming the source and what
// became of its output.
#pragma once

class quazel_tool_metadata;
struct results_stream;
struct source_banner;

// "-pipe" and "-enumdir": every name is converted on its own; a name that fails is reported
// and the loop goes on. 0 when no source failed, else status_failed (names the filters skip
// are no failure, names that are not valid UTF-8 are), interrupted_status() after a signal,
// which ends the loop at once, also while it waits for names on standard input. The walk never
// enters the "-dst" folder, nor reads the database it writes; a folder it cannot read is named
// ("prob reading folder <path>: <why>") and fails the run like a source. A loop's output that
// stands already is written only when the file its open reaches is a regular file of one name,
// reached through no symbolic link, that is no source of the run.
int run_file_loop(quazel_tool_metadata& ctx, results_stream& results);

// The one "-src" CSV, its banner read as the run was set up (refused when banner.reading says it
// was not read), into the "-dst" file, the database, the split folder or
// the results stream; 0, status_failed or interrupted_status().
int run_single_conversion(quazel_tool_metadata& ctx, results_stream& results, source_banner& banner);
