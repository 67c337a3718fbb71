// Which sources a database holds rows of already: for each source file name (the last part of a
// run record's file_other, after its last "/" or "\") and run-record notes (the banner's run
// time), the runtime of the first run record that stored rows of it. Read from `metadata` with
// one query, then kept up to date by the writer, so that a conversion asks the database once
// however many sources it takes. Records without notes are not kept: a source without a run
// time says nothing about which run of a tool it came from.
#pragma once

#include <sqlite3.h>

#include <string>
#include <unordered_map>

#include "framework/text/qz_types.h"

class stored_runs {
 public:
  // Reads every run record of table (`metadata`) on db that has notes and merges them in; true
  // when the query ran (false, reading nothing, for a null db). Either way the records count as
  // read from then on, so that a database that cannot be read is not asked again for every
  // source.
  bool read(sqlite3* db, const std::string& table);
  // Whether read has run.
  bool read_done() const { return read_done_; }
  // Notes rows of the source path with notes stored at runtime (kept when it is the earliest);
  // nothing for empty notes.
  void add(const std::string& path, const std::string& notes, u64 runtime);
  // Whether rows of a source of the same file name as path with these notes are known: runtime =
  // the runtime of the first of them. False for empty notes.
  bool first_stored(const std::string& path, const std::string& notes, u64& runtime) const;

 private:
  std::unordered_map<std::string, u64> first_runtime_;  // file name, NUL, notes
  bool read_done_ = false;
};

// The runtime (a FILETIME) as "yyyy-mm-dd hh:mm:ss UTC"; its number in decimal when it is no
// valid time.
std::string stored_run_time_text(u64 runtime);
// The part of path after its last "/" or "\" (all of it when it has neither).
std::string stored_run_file_name(const std::string& path);
