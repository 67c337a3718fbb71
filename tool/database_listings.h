// The database readers' run: the "-metadata_records" and "-ref_records" listings written into
// the results stream, and the "-artifact_tables" and "-sqlite_to_csv" exports into "-dst". Each
// row is written as it is read and its end marked, so that an output whose write failed keeps
// whole rows only; a signal (SIGINT, SIGTERM, SIGHUP) stops a reader at a row boundary, and
// names escape the bytes that are not UTF-8 as messages show them.
#pragma once

class quazel_tool_metadata;
struct results_stream;

// Runs the database reader the first flag set chooses (artifact tables, run records, ref rows,
// table export) on the database the run opened; 0 when it found and wrote everything, else
// status_failed ("no results" for a reader that found nothing), or interrupted_status() after
// a signal, naming the output it cut short.
int run_database_reader(quazel_tool_metadata& ctx, results_stream& results);
