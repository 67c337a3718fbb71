// Which exports a database holds rows of already. An export is known by what converting it again
// would store: its file name (the last part of a run record's file_other, after its last "/" or
// "\"), its run records' notes (the banner's run time) and command line, the data table of its
// first data row and a digest of that row's values. Two hosts' exports of one name and one run
// time (a collection scheduled at one time on many hosts) differ in their rows; the same export
// converted again from another folder does not. Read from `metadata` and the first row of each
// run record's batch once, then kept up to date by the writer, so that a conversion asks the
// database once however many sources it takes. Records without notes are not kept: a source
// without a run time says nothing about which run of a tool it came from.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/text/qz_types.h"

// The first stored rows of an export a database holds.
struct stored_run {
  u64 runtime = 0;     // of the first run record that stored them
  std::string source;  // that record's file_other: the source as the run that stored it was given it
};

// What tells one export from another: the fields of its run records, and its first data row.
struct stored_export {
  std::string source;        // file_other (only its file name counts)
  std::string notes;         // the banner's run time; empty: the export is never known
  std::string command_line;  // the banner's
  std::string data_table;    // of the first data row
  u64 first_row = 0;         // stored_row_digest of the first data row's values
};

class stored_runs {
 public:
  // Reads every run record of table (`metadata`) on db that has notes, with the first row of its
  // batch in its data table, and merges them in; only_name, when not empty, limits the rows read
  // to the records of sources of that file name (a run of one source needs no other). A record
  // whose data table is missing, or is no plain table, is left out. True when the records could
  // be read (false, reading nothing, for a null db). Either way the records count as read from
  // then on, so that a database that cannot be read is not asked again for every source.
  bool read(sqlite3* db, const std::string& table, const std::string& only_name);
  // Whether read has run.
  bool read_done() const { return read_done_; }
  // Notes rows of the export stored at runtime (kept when it is the earliest); nothing for empty
  // notes.
  void add(const stored_export& rows, u64 runtime);
  // Whether rows of the export are known, from a source of any folder: found = the first of them.
  // False for empty notes.
  bool first_stored(const stored_export& rows, stored_run& found) const;

 private:
  std::unordered_map<std::string, stored_run> first_runs_;  // by stored_export, its file name alone
  bool read_done_ = false;
};

// A digest of a data row's values as its table stores them (the cells, without `metaref`): equal
// values give equal digests, and other values almost surely another.
u64 stored_row_digest(const std::vector<std::string_view>& values);
// The runtime (a FILETIME) as "yyyy-mm-dd hh:mm:ss UTC"; its number in decimal when it is no
// valid time.
std::string stored_run_time_text(u64 runtime);
// The part of path after its last "/" or "\" (all of it when it has neither).
std::string stored_run_file_name(const std::string& path);
