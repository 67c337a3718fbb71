#include "sqlite_store/sqlite_stored_runs.h"

#include "framework/time/qz_time_format.h"
#include "sqlite_store/sql_results.h"
#include "sqlite_store/sqlite_wrapper.h"

namespace {

std::string run_key(const std::string& path, const std::string& notes) {
  std::string key = stored_run_file_name(path);
  key += '\0';
  key += notes;
  return key;
}

std::string column_string(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite_functions.column_text(statement, column);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

}  // namespace

std::string stored_run_file_name(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stored_run_time_text(u64 runtime) {
  const std::string text = filetime_to_text_custom(runtime, "yyyy-mm-dd", "hh:mm:ss");
  return text.empty() ? std::to_string(runtime) : text + " UTC";
}

bool stored_runs::read(sqlite3* db, const std::string& table) {
  read_done_ = true;
  if (db == nullptr || sqlite_functions.column_text == nullptr || sqlite_functions.column_int64 == nullptr) {
    return false;
  }
  // Grouped by the library: a source stored in many batches comes back once.
  sql_statement select;
  if (!select.prepare(db, "select `file_other`, `notes`, min(`runtime`) from " + quote_backticks(table) +
                              " where `notes` <> '' group by `file_other`, `notes`;")) {
    return false;
  }
  int rc = SQLITE_ROW;
  while ((rc = select.step()) == SQLITE_ROW) {
    const i64 runtime = sqlite_functions.column_int64(select.handle(), 2);
    add(column_string(select.handle(), 0), column_string(select.handle(), 1), runtime > 0 ? u64(runtime) : 0);
  }
  return rc == SQLITE_DONE;
}

void stored_runs::add(const std::string& path, const std::string& notes, u64 runtime) {
  if (notes.empty()) return;
  const auto [entry, added] = first_runtime_.try_emplace(run_key(path, notes), runtime);
  if (!added && runtime < entry->second) entry->second = runtime;
}

bool stored_runs::first_stored(const std::string& path, const std::string& notes, u64& runtime) const {
  runtime = 0;
  if (notes.empty()) return false;
  const auto found = first_runtime_.find(run_key(path, notes));
  if (found == first_runtime_.end()) return false;
  runtime = found->second;
  return true;
}
