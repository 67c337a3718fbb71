/*
 * Keeps, for each export a database already holds, the earliest run record that stored it. read
 * walks the run records of `metadata`, has first_row_reader digest the first data row of each
 * record's batch, and passes each record to add; the writer calls add as it stores more. Records
 * are keyed by run_key, which joins the source's file name, notes, command line, data table and
 * row digest, so first_stored finds an export whatever folder its source came from. Both digests
 * fold values through digest_value from digest_start, so stored_row_digest matches digest_of.
 */
#include "sqlite_store/sqlite_stored_runs.h"

#include <map>
#include <memory>

#include "framework/time/qz_time_format.h"
#include "sqlite_store/sql_results.h"
#include "sqlite_store/sqlite_wrapper.h"

namespace {

// Fields are joined with NUL bytes, so "ab" then "c" and "a" then "bc" give different keys; the
// digest is appended as its eight raw bytes in this machine's order, and keys live only in
// first_runs_.
std::string run_key(const stored_export& rows) {
  std::string key = stored_run_file_name(rows.source);
  for (const std::string* part : {&rows.notes, &rows.command_line, &rows.data_table}) {
    key += '\0';
    key += *part;
  }
  key += '\0';
  key.append(reinterpret_cast<const char*>(&rows.first_row), sizeof rows.first_row);
  return key;
}

std::string column_string(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite_functions.column_text(statement, column);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Adds the bytes of value to the running digest (FNV-1a), its length first, so that values
// split otherwise give another digest.
void digest_value(u64& digest, std::string_view value) {
  // This is the 64-bit FNV-1a prime; the length is folded in lowest byte first, all eight bytes,
  // so even an empty value moves the digest by eight steps.
  constexpr u64 prime = 0x100000001b3ULL;
  u64 length = value.size();
  for (int i = 0; i < 8; ++i, length >>= 8) digest = (digest ^ (length & 0xff)) * prime;
  for (const char c : value) digest = (digest ^ static_cast<unsigned char>(c)) * prime;
}

constexpr u64 digest_start = 0xcbf29ce484222325ULL;

// The first rows of one data table's batches, read by rowid: prepared at the table's first
// record, and only for a plain table (a view or a virtual table computes what it returns).
class first_row_reader {
 public:
  // The digest of the values of row rowid of table (its first column, `metaref`, left out);
  // false when the table is no plain table or holds no such row.
  bool digest_of(sqlite3* db, const std::string& table, i64 rowid, u64& digest) {
    // There is one entry per table. A null statement stays cached for a table that is no plain
    // table or whose select fails to prepare, so neither the schema look-up nor the prepare is
    // tried again.
    auto [entry, added] = statements_.try_emplace(table);
    if (added && is_plain_table(db, table)) {
      entry->second = std::make_unique<sql_statement>();
      if (!entry->second->prepare(db, "select * from " + quote_backticks(table) + " where rowid = ?;")) {
        entry->second.reset();
      }
    }
    sql_statement* select = entry->second.get();
    // The statement is reset on a missed row too, so the next rowid can be bound.
    if (select == nullptr || !select->bind_int64(1, rowid) || select->step() != SQLITE_ROW) {
      if (select != nullptr) select->reset();
      return false;
    }
    digest = digest_start;
    const int columns = sqlite_functions.column_count(select->handle());
    // Column 0 is `metaref`, left out so the digest matches stored_row_digest over the cells
    // alone; a NULL or empty cell folds in as an empty value.
    for (int column = 1; column < columns; ++column) {
      const void* bytes = sqlite_functions.column_blob(select->handle(), column);
      const int size = sqlite_functions.column_bytes(select->handle(), column);
      digest_value(digest, bytes != nullptr && size > 0
                               ? std::string_view(static_cast<const char*>(bytes), static_cast<size_t>(size))
                               : std::string_view());
    }
    select->reset();
    return true;
  }

 private:
  static bool is_plain_table(sqlite3* db, const std::string& table) {
    sql_statement look;
    // The first 14 characters of the left-trimmed statement are exactly "create virtual", in any
    // case; name = ? compares byte by byte.
    return look.prepare(db,
                        "select 1 from sqlite_master where type = 'table' and name = ? and "
                        "lower(substr(ltrim(sql), 1, 14)) <> 'create virtual';") &&
           look.bind_text_copy(1, table) && look.step() == SQLITE_ROW;
  }

  std::map<std::string, std::unique_ptr<sql_statement>> statements_;
};

}  // namespace

u64 stored_row_digest(const std::vector<std::string_view>& values) {
  u64 digest = digest_start;
  for (const std::string_view value : values) digest_value(digest, value);
  return digest;
}

std::string stored_run_file_name(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stored_run_time_text(u64 runtime) {
  const std::string text = filetime_to_text_custom(runtime, "yyyy-mm-dd", "hh:mm:ss");
  return text.empty() ? std::to_string(runtime) : text + " UTC";
}

bool stored_runs::read(sqlite3* db, const std::string& table, const std::string& only_name) {
  // This is set before any check, so a failed read is not retried for each source.
  read_done_ = true;
  if (db == nullptr || sqlite_functions.column_text == nullptr || sqlite_functions.column_int64 == nullptr ||
      sqlite_functions.column_blob == nullptr || sqlite_functions.column_bytes == nullptr ||
      sqlite_functions.column_count == nullptr) {
    return false;
  }
  sql_statement select;
  if (!select.prepare(db, "select `file_other`, `notes`, `cmdline`, `runtime`, `data_tbl_name`, `row_data_start` from " +
                              quote_backticks(table) + " where `notes` <> '';")) {
    return false;
  }
  first_row_reader first_rows;
  int rc = SQLITE_ROW;
  while ((rc = select.step()) == SQLITE_ROW) {
    stored_export rows;
    rows.source = column_string(select.handle(), 0);
    // The name is checked before the other columns are read, so a record of another file name
    // costs one column.
    if (!only_name.empty() && stored_run_file_name(rows.source) != only_name) continue;
    rows.notes = column_string(select.handle(), 1);
    rows.command_line = column_string(select.handle(), 2);
    // A runtime of 0 or below is kept as 0, which add then ranks before any positive one.
    const i64 runtime = sqlite_functions.column_int64(select.handle(), 3);
    rows.data_table = column_string(select.handle(), 4);
    if (!first_rows.digest_of(db, rows.data_table, sqlite_functions.column_int64(select.handle(), 5), rows.first_row)) {
      continue;
    }
    add(rows, runtime > 0 ? u64(runtime) : 0);
  }
  // An error part-way returns false, but the records added before it stay.
  return rc == SQLITE_DONE;
}

void stored_runs::add(const stored_export& rows, u64 runtime) {
  if (rows.notes.empty()) return;
  // try_emplace inserts on first sight; after that only a strictly earlier runtime replaces the
  // entry, so of equal runtimes the first one added stays.
  const auto [entry, added] = first_runs_.try_emplace(run_key(rows), stored_run{runtime, rows.source});
  if (!added && runtime < entry->second.runtime) entry->second = stored_run{runtime, rows.source};
}

bool stored_runs::first_stored(const stored_export& rows, stored_run& found) const {
  found = stored_run();
  if (rows.notes.empty()) return false;
  const auto known = first_runs_.find(run_key(rows));
  if (known == first_runs_.end()) return false;
  found = known->second;
  return true;
}
