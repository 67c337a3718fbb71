/*
 * Runs SQL through the bound library function table `sqlite_functions` and turns the results into
 * rows of text. `sql_transaction` feeds `sqlite3_exec`-style callbacks such as `sql_results_cb`,
 * which fill or print a `sql_results`. The select family shares one prepare-and-step loop that
 * renders each column by a set of `render_rules`. `sql_statement`, `sql_write_transaction` and
 * `sql_batch_series` wrap prepared statements, `BEGIN`/`END`/`ROLLBACK` and per-batch savepoints
 * inside one timed write transaction. Results from the exec paths and from `sql_statement::failed`
 * pass through `note_result`, which counts out-of-memory codes in one process-wide counter.
 */
#include "sqlite_store/sql_results.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "framework/text/qz_hex.h"
#include "framework/text/qz_number_parse.h"
#include "framework/text/qz_wide.h"
#include "sqlite_store/sqlite_wrapper.h"

namespace {

// Writes two lowercase hex digits, high nibble first: byte 0xA7 gives "a7".
void append_hex_byte(std::string& out, u8 byte) {
  static const char hex_digits[] = "0123456789abcdef";
  out += hex_digits[byte >> 4];
  out += hex_digits[byte & 15];
}

}  // namespace

// ---- Failures for want of memory ----

namespace {

// Only the count matters and no other data is ordered by it, so relaxed loads and adds suffice.
std::atomic<u64> memory_failures{0};

// Counts rc when it says that the library ran out of memory; returns rc.
int note_result(int rc) {
  // The low byte of an extended result code is its primary code, so the mask catches every
  // extended form of SQLITE_NOMEM; SQLITE_IOERR_NOMEM has SQLITE_IOERR as its primary code and is
  // checked apart.
  if ((rc & 0xFF) == SQLITE_NOMEM || rc == SQLITE_IOERR_NOMEM) memory_failures.fetch_add(1, std::memory_order_relaxed);
  return rc;
}

// An error text of sqlite3_exec, released when it goes, also when copying it ran out of memory.
struct exec_error_text {
  // Filled by the library through `&text`; copying is deleted so the text is freed exactly once,
  // and freeing a null pointer does nothing.
  char* text = nullptr;
  exec_error_text() = default;
  exec_error_text(const exec_error_text&) = delete;
  exec_error_text& operator=(const exec_error_text&) = delete;
  ~exec_error_text() { sqlite3_free(text); }
};

}  // namespace

u64 sql_memory_failures() { return memory_failures.load(std::memory_order_relaxed); }

// ---- sql_results and sql_transaction ----

sql_results::sql_results() { clear(); }

sql_results::~sql_results() = default;

// `str` empties the buffer and `clear` resets the stream's error flags, so a stream that failed
// before takes writes again.
void sql_results::clear() {
  types.clear();
  names.clear();
  rows.clear();
  rowids.clear();
  messages.str(std::string());
  messages.clear();
  print_target = nullptr;
  context = nullptr;
  header_printed = 0;
  already_exists = 0;
}

// With `print_target` set, the header is printed once per `header_printed` and every row goes to
// the stream without being stored; otherwise names are taken only while `names` is empty and rows
// are stored, NULL as an empty string: values {"1", NULL} give the row {"1", ""}. Returning 0 lets
// the library go on to the next row.
int sql_results::sql_results_cb(void* context, int count, char** values, char** names) {
  auto* results = static_cast<sql_results*>(context);
  if (results == nullptr) return 0;
  std::ostream* out = results->print_target;
  // Printing takes names once per header, collecting takes them once per result; in both modes the
  // names are also kept in `names`.
  const bool take_names = out != nullptr ? results->header_printed == 0 : results->names.empty();
  if (take_names && names != nullptr) {
    for (int i = 0; i < count; ++i) {
      if (out != nullptr && i > 0) *out << " | ";
      if (names[i] != nullptr) {
        if (out != nullptr) *out << names[i];
        results->names.emplace_back(names[i]);
      } else {
        results->names.emplace_back();
      }
    }
    if (out != nullptr) {
      results->header_printed = 1;
      *out << '\n';
    }
  }
  if (out != nullptr) {
    for (int i = 0; i < count; ++i) {
      if (i > 0) *out << " | ";
      if (values != nullptr && values[i] != nullptr) *out << values[i];
    }
    *out << '\n';
    return 0;
  }
  std::vector<std::string>& row = results->rows.emplace_back();
  // A negative count reserves nothing and the loop below adds no cells.
  row.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (int i = 0; i < count; ++i) {
    if (values != nullptr && values[i] != nullptr) {
      row.emplace_back(values[i]);
    } else {
      row.emplace_back();
    }
  }
  return 0;
}

// Runs the statements in order and stops at the first that fails; no BEGIN is issued here, so
// statements that ran before a failure keep their effects. `rowids` gains the last insert rowid
// after each statement that succeeded, whatever its kind.
bool sql_transaction(sql_results* results, sqlite_wrapper* connection, const std::vector<std::string>& statements,
                     sqlite3_callback callback) {
  if (connection == nullptr || statements.empty() || results == nullptr) return false;
  const sqlite_function_table& lib = sqlite_functions;
  if (connection->db == nullptr || lib.exec == nullptr || lib.last_insert_rowid == nullptr) {
    results->messages << "no open database\n";
    return false;
  }
  for (const std::string& statement : statements) {
    // Declared inside the loop so each statement's message is freed at the end of its turn, also
    // on the early return below.
    exec_error_text error_text;
    const int rc = note_result(lib.exec(connection->db, statement.c_str(), callback, results, &error_text.text));
    if (rc == SQLITE_OK) {
      results->rowids.push_back(static_cast<u64>(lib.last_insert_rowid(connection->db)));
      continue;
    }
    const std::string error = error_text.text != nullptr ? error_text.text : "";
    // A duplicate create is reported by its own flag and message, without the command text that
    // other errors carry.
    if (error.find("already exists") != std::string::npos) {
      results->already_exists = 1;
      results->messages << error << '\n';
    } else {
      results->messages << "Cmd Used: " << statement << '\n' << " Error: " << error << '\n';
    }
    return false;
  }
  return true;
}

// ---- Prepared selects ----

namespace {

// How one member of the select family renders floats, NULLs and unknown storage classes.
struct render_rules {
  // True lets a float fall through to the library's own text; false formats it with `to_chars`.
  bool float_as_library_text;
  // The cell written for a NULL value.
  const char* null_text;
  // False writes no cell at all for an unknown storage class, so the row is one cell shorter.
  bool unknown_as_text;
};

// `sql_select` shows NULL as an empty cell; the row readers below show it as "0" and drop unknown
// classes.
constexpr render_rules select_rules{true, "", true};
constexpr render_rules rows_rules{false, "0", false};

void append_bytes(std::vector<std::string>& row, const void* data, int bytes) {
  if (data == nullptr || bytes <= 0) {
    row.emplace_back();
  } else {
    row.emplace_back(static_cast<const char*>(data), static_cast<size_t>(bytes));
  }
}

// Appends exactly one cell per column, except an unknown class under rules that drop it.
void render_column(sqlite3_stmt* statement, int column, const render_rules& rules, std::vector<std::string>& row) {
  const sqlite_function_table& lib = sqlite_functions;
  char digits[64];
  // The pointer is taken before the byte count: asking for the count first may convert the
  // value under a pointer taken earlier.
  switch (lib.column_type(statement, column)) {
    case SQLITE_INTEGER: {
      // 64 bytes hold any 64-bit integer, at most 20 characters: -42 gives "-42".
      const auto end = std::to_chars(digits, digits + sizeof digits, lib.column_int64(statement, column)).ptr;
      row.emplace_back(digits, end);
      return;
    }
    case SQLITE_FLOAT:
      // Under these rules 0.1 gives "0.1" and 1234567.0 gives "1.23457e+06".
      if (!rules.float_as_library_text) {
        // Six significant digits, exponent form when needed, independent of the C locale.
        const auto end = std::to_chars(digits, digits + sizeof digits, lib.column_double(statement, column),
                                       std::chars_format::general, 6)
                             .ptr;
        row.emplace_back(digits, end);
        return;
      }
      // With library text, the float is read through `column_text`, as the library converts it
      // itself.
      [[fallthrough]];
    case SQLITE_TEXT: {
      const unsigned char* text = lib.column_text(statement, column);
      // A null pointer or a count of zero yields an empty cell.
      append_bytes(row, text, lib.column_bytes(statement, column));
      return;
    }
    case SQLITE_BLOB: {
      const void* blob = lib.column_blob(statement, column);
      append_bytes(row, blob, lib.column_bytes(statement, column));
      return;
    }
    case SQLITE_NULL:
      row.emplace_back(rules.null_text);
      return;
    default:
      if (rules.unknown_as_text) {
        const unsigned char* text = lib.column_text(statement, column);
        append_bytes(row, text, lib.column_bytes(statement, column));
      }
      return;
  }
}

// All eleven functions must be bound; one missing makes every select below fail before it
// prepares.
bool select_functions_bound() {
  const sqlite_function_table& lib = sqlite_functions;
  return lib.prepare_v2 != nullptr && lib.step != nullptr && lib.finalize != nullptr &&
         lib.column_count != nullptr && lib.column_name != nullptr && lib.column_type != nullptr &&
         lib.column_bytes != nullptr && lib.column_int64 != nullptr && lib.column_double != nullptr &&
         lib.column_text != nullptr && lib.column_blob != nullptr;
}

// The loop all select members share: on_row(row) is called with each rendered row and returns
// whether to go on. names (when set) receives the column names of the first row. False when the
// statement cannot be prepared, a step fails or on_row stopped it; the rows handed on before
// stay with the caller.
template <class OnRow>
bool select_loop(sqlite3* db, const std::string& sql, const render_rules& rules, std::vector<std::string>* names,
                 OnRow&& on_row) {
  if (db == nullptr || !select_functions_bound()) return false;
  const sqlite_function_table& lib = sqlite_functions;
  sqlite3_stmt* statement = nullptr;
  // Length -1 reads up to the first NUL, and the null tail pointer means only the first statement
  // in the text runs.
  if (lib.prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return false;
  if (statement == nullptr) return false;  // the text held no statement
  // One row buffer is reused for every step; `on_row` gets it by reference, so callers that keep
  // rows copy it.
  std::vector<std::string> row;
  int rc = SQLITE_DONE;
  bool stopped = false;
  // `stopped` is tested before stepping, so a stop asked by `on_row` takes no further step.
  while (!stopped && (rc = lib.step(statement)) == SQLITE_ROW) {
    const int count = lib.column_count(statement);
    // Names fill only while the vector is empty, that is on the first row; a result without rows
    // leaves them empty.
    const bool take_names = names != nullptr && names->empty();
    row.clear();
    for (int i = 0; i < count; ++i) {
      if (take_names) {
        const char* name = lib.column_name(statement, i);
        names->emplace_back(name != nullptr ? name : "");
      }
      render_column(statement, i, rules, row);
    }
    stopped = !on_row(row);
  }
  // Reached on every path after a successful prepare: a normal end, a step failure or a stop.
  lib.finalize(statement);
  // A query that yields no rows still reaches SQLITE_DONE and gives true.
  return !stopped && rc == SQLITE_DONE;
}

}  // namespace

// Clears both outputs first; an empty text returns 0 without touching the database.
int sql_select(std::vector<std::vector<std::string>>& rows, std::vector<std::string>& names, sqlite3* db,
               const std::string& sql) {
  rows.clear();
  names.clear();
  if (sql.empty()) return 0;
  const bool ok = select_loop(db, sql, select_rules, &names, [&](std::vector<std::string>& row) {
    rows.push_back(row);
    return true;
  });
  return ok ? 1 : 0;
}

// Uses the row rules, so a NULL reads as "0" here, unlike in `sql_select`.
bool sql_select_rows(std::vector<std::vector<std::string>>& rows, sqlite3* db, const std::string& sql) {
  rows.clear();
  return select_loop(db, sql, rows_rules, nullptr, [&](std::vector<std::string>& row) {
    rows.push_back(row);
    return true;
  });
}

// A non-zero return from `row_fn` stops the loop and makes the result false; a null `row_fn` steps
// through every row and discards it.
bool sql_select_each(void* context, u8 flag, void* first, void* second, sqlite3* db, const std::string& sql,
                     sql_row_function row_fn) {
  return select_loop(db, sql, rows_rules, nullptr, [&](std::vector<std::string>& row) {
    return row_fn == nullptr || row_fn(context, row, flag, first, second) == 0;
  });
}

// The names are taken on the first row and handed with every later row; `float_as_text` picks
// between library text and six-digit formatting.
bool sql_select_each_named(void* context, u8 flag, void* first, void* second, sqlite3* db, const std::string& sql,
                           sql_named_row_function row_fn, u8 float_as_text) {
  const render_rules rules{float_as_text != 0, "", false};
  std::vector<std::string> names;
  return select_loop(db, sql, rules, &names, [&](std::vector<std::string>& row) {
    return row_fn == nullptr || row_fn(context, row, names, flag, first, second) == 0;
  });
}

// Builds, for table "runs" and columns {"*"}, "select * from [runs];", and for {"id", "na`me"},
// "select `id`,`na``me` from [runs];"; only a leading "*" is left unquoted.
bool select_columns(sqlite_wrapper* connection, std::vector<std::vector<std::string>>& rows,
                    std::vector<std::string>& columns, const std::string& table) {
  if (connection == nullptr || !connection->db_open || table.empty()) return false;
  rows.clear();
  std::string sql = "select";
  for (size_t i = 0; i < columns.size(); ++i) {
    sql += i == 0 ? ' ' : ',';
    sql += i == 0 && columns[i] == "*" ? std::string("*") : quote_backticks(columns[i]);
  }
  sql += " from ";
  sql += quote_brackets(table);
  sql += ';';
  sql_results results;
  if (!sql_transaction(&results, connection, {sql}, &sql_results::sql_results_cb)) return false;
  rows.resize(results.rows.size());
  // A leading "*" returns more names than were asked, so `columns` grows to hold them; the names
  // then overwrite `columns` from the start.
  if (results.names.size() > columns.size()) columns.resize(results.names.size());
  for (size_t i = 0; i < results.rows.size(); ++i) {
    rows[i] = std::move(results.rows[i]);
    if (i == 0) std::copy(results.names.begin(), results.names.end(), columns.begin());
  }
  // A query that succeeds without rows still returns false.
  return !rows.empty();
}

// Empties the stream and resets its flags before writing the fixed query; always returns 1.
int build_schema_query(std::ostringstream& out) {
  out.str(std::string());
  out.clear();
  out << "select `sql` from sqlite_master where type='table';";
  return 1;
}

// Prints the names, each followed by " | ", then a blank line, then each row up to the shorter of
// names and cells.
void print_sql_results(const sql_results& results, std::ostream& out) {
  std::string hex;
  for (const std::string& name : results.names) out << name << " | ";
  out << "\n\n";
  for (const std::vector<std::string>& row : results.rows) {
    const size_t columns = std::min(results.names.size(), row.size());
    for (size_t i = 0; i < columns; ++i) {
      // A column whose entry in `types` is 3 prints its bytes in hex, each followed by a space:
      // "AB" gives "41 42 ".
      if (i < results.types.size() && results.types[i] == 3) {
        hex.clear();
        for (const char c : row[i]) {
          append_hex_byte(hex, static_cast<u8>(c));
          hex += ' ';
        }
        out << hex;
      } else {
        out << row[i];
      }
      out << " | ";
    }
    out << '\n';
  }
}

// Writes each non-null value on its own line; NULLs print nothing and rows are not marked apart.
int print_values_cb(void* context, int count, char** values, char**) {
  auto* out = static_cast<std::ostream*>(context);
  if (out == nullptr || values == nullptr) return 0;
  for (int i = 0; i < count; ++i) {
    if (values[i] != nullptr) *out << values[i] << '\n';
  }
  return 0;
}

// Flattens every row into one vector, NULL as an empty string, so row boundaries are lost.
int collect_values_cb(void* context, int count, char** values, char**) {
  auto* out = static_cast<std::vector<std::string>*>(context);
  if (out == nullptr) return 0;
  for (int i = 0; i < count; ++i) {
    if (values != nullptr && values[i] != nullptr) {
      out->emplace_back(values[i]);
    } else {
      out->emplace_back();
    }
  }
  return 0;
}

// ---- Statements with bound values ----

bool sql_exec(sqlite3* db, const char* sql, std::string* error) {
  // Cleared first, so the error stays empty on success; "error" stands in where the library gave
  // no text.
  if (error != nullptr) error->clear();
  if (db == nullptr || sql == nullptr || sqlite_functions.exec == nullptr) {
    if (error != nullptr) *error = "no open database";
    return false;
  }
  exec_error_text error_text;
  const int rc = note_result(sqlite_functions.exec(db, sql, nullptr, nullptr, &error_text.text));
  if (rc != SQLITE_OK && error != nullptr) *error = error_text.text != nullptr ? error_text.text : "error";
  return rc == SQLITE_OK;
}

// The library reports autocommit as 0 while a transaction is open.
bool sql_in_transaction(sqlite3* db) {
  return db != nullptr && sqlite_functions.get_autocommit != nullptr && sqlite_functions.get_autocommit(db) == 0;
}

sql_statement::~sql_statement() { finalize(); }

// Records the connection's current message and counts an out-of-memory code; always returns false.
bool sql_statement::failed(int rc) {
  note_result(rc);
  if (db_ != nullptr && sqlite_functions.errmsg != nullptr) {
    error_ = sqlite_functions.errmsg(db_);
  } else {
    error_ = "no open database";
  }
  return false;
}

// Any earlier statement is finalized first, so one object holds at most one statement; the length
// is passed in full, and one above INT_MAX is refused because the library takes an int.
bool sql_statement::prepare(sqlite3* db, const std::string& sql) {
  finalize();
  error_.clear();
  db_ = db;
  if (db == nullptr || sqlite_functions.prepare_v2 == nullptr) return check(SQLITE_MISUSE);
  if (sql.size() > static_cast<size_t>(INT_MAX)) return check(SQLITE_TOOBIG);
  const int rc = sqlite_functions.prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
  // Text holding only blanks or comments prepares with OK but no statement.
  if (rc == SQLITE_OK && statement_ == nullptr) {
    error_ = "no statement in the text";
    return false;
  }
  return check(rc);
}

bool sql_statement::bind_text_copy(int index, std::string_view text) {
  forget_kept(index);
  if (statement_ == nullptr || sqlite_functions.bind_text == nullptr) return check(SQLITE_MISUSE);
  if (text.size() > static_cast<size_t>(INT_MAX)) return check(SQLITE_TOOBIG);
  // SQLITE_TRANSIENT makes the library copy the bytes, so the text may go away as soon as the call
  // returns.
  return check(sqlite_functions.bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                                          SQLITE_TRANSIENT));
}

bool sql_statement::bind_null(int index) {
  forget_kept(index);
  if (statement_ == nullptr || sqlite_functions.bind_text == nullptr) return check(SQLITE_MISUSE);
  // The library binds NULL for a text without bytes.
  return check(sqlite_functions.bind_text(statement_, index, nullptr, 0, SQLITE_STATIC));
}

// ROW and DONE are normal results; any other code is recorded, and a missing statement reports
// SQLITE_MISUSE.
int sql_statement::step() {
  if (statement_ == nullptr || sqlite_functions.step == nullptr) {
    check(SQLITE_MISUSE);
    return SQLITE_MISUSE;
  }
  const int rc = sqlite_functions.step(statement_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) check(rc);
  return rc;
}

// True only when the single step reached DONE, so a statement that yields a row counts as not
// done; bindings are cleared afterwards either way.
bool sql_statement::run() {
  const bool done = run_rebound();
  clear_bindings();
  return done;
}

// Keeps the bindings, so a caller can rebind some parameters and run again.
bool sql_statement::run_rebound() {
  const bool done = step() == SQLITE_DONE;
  // The reset repeats a failed step's code; the step already reported it.
  if (statement_ != nullptr && sqlite_functions.reset != nullptr) sqlite_functions.reset(statement_);
  return done;
}

bool sql_statement::reset() {
  if (statement_ == nullptr || sqlite_functions.reset == nullptr) return check(SQLITE_MISUSE);
  return check(sqlite_functions.reset(statement_));
}

// `kept_` is emptied before the check, so the kept values go even when the call reports misuse.
bool sql_statement::clear_bindings() {
  kept_.clear();
  if (statement_ == nullptr || sqlite_functions.clear_bindings == nullptr) return check(SQLITE_MISUSE);
  return check(sqlite_functions.clear_bindings(statement_));
}

// Leaves `statement_` null, so a second call, as from the destructor, does nothing.
void sql_statement::finalize() {
  kept_.clear();
  if (statement_ != nullptr && sqlite_functions.finalize != nullptr) sqlite_functions.finalize(statement_);
  statement_ = nullptr;
}

// After `commit` or `end` succeeded, `db_` is null and this does nothing.
sql_write_transaction::~sql_write_transaction() { rollback(); }

// `db_` is set only after BEGIN succeeded, so a failed begin leaves nothing to roll back;
// immediate takes the write lock at once.
bool sql_write_transaction::begin(sqlite3* db, bool immediate) {
  if (db_ != nullptr) {
    error_ = "a transaction is already open";
    return false;
  }
  if (!sql_exec(db, immediate ? "BEGIN IMMEDIATE TRANSACTION" : "BEGIN TRANSACTION", &error_)) return false;
  db_ = db;
  return true;
}

// When END fails the whole transaction is rolled back and END's error text is the one left.
bool sql_write_transaction::commit() {
  if (end()) return true;
  if (db_ == nullptr) return false;
  const std::string commit_error = error_;
  rollback();
  error_ = commit_error;
  return false;
}

// On failure `db_` stays set, so the transaction remains open for a rollback.
bool sql_write_transaction::end() {
  if (db_ == nullptr) {
    error_ = "no transaction is open";
    return false;
  }
  if (!sql_exec(db_, "END TRANSACTION", &error_)) return false;
  db_ = nullptr;
  return true;
}

void sql_write_transaction::rollback() {
  if (db_ == nullptr) return;
  // The library may have rolled back already after a failed statement; that refusal is fine.
  sql_exec(db_, "ROLLBACK", nullptr);
  db_ = nullptr;
}

// ---- sql_batch_series ----

namespace {

// A steady clock, so changes to the wall clock do not shift when a commit falls due.
i64 steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The first batch opens the write transaction and starts its timer; every batch, the first
// included, is a savepoint named batch within it.
bool sql_batch_series::begin_batch(sqlite3* db) {
  if (!transaction_.active()) {
    // The write lock first, waiting for another writer as the busy timeout allows: a series that
    // has read first is refused the lock at once.
    if (!transaction_.begin(db, true)) return false;
    started_ms_ = steady_ms();
  }
  db_ = db;
  return sql_exec(db_, "SAVEPOINT batch");
}

// RELEASE folds the savepoint into the open transaction; nothing is written for good until
// `commit`.
bool sql_batch_series::keep_batch() { return sql_exec(db_, "RELEASE batch"); }

void sql_batch_series::drop_batch() {
  // The batch leaves nothing of itself; the batches before it stay in the series.
  sql_exec(db_, "ROLLBACK TO batch");
  sql_exec(db_, "RELEASE batch");
}

// With an interval of 1000 ms and a start at 5000 ms, a call at 6000 ms or later reports due.
bool sql_batch_series::commit_due() const {
  return transaction_.active() && steady_ms() - started_ms_ >= commit_interval_ms;
}

// No open transaction counts as success; a failed END keeps the library's text, then rolls back
// every batch of the series.
bool sql_batch_series::commit() {
  if (!transaction_.active() || transaction_.end()) return true;
  failure_ = library_failure_text(db_);
  transaction_.rollback();
  return false;
}

// ---- Identifiers ----

std::string quote_brackets(std::string_view name) {
  // Each ']' is dropped, not doubled: "a]b" gives "[ab]".
  std::string out;
  out.reserve(name.size() + 2);
  out += '[';
  for (const char c : name) {
    if (c != ']') out += c;
  }
  out += ']';
  return out;
}

// Each backtick is doubled: "a`b" gives "`a``b`".
std::string quote_backticks(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '`';
  for (const char c : name) {
    out += c;
    if (c == '`') out += '`';
  }
  out += '`';
  return out;
}

// ---- Value readers ----

std::string& copy_text(std::string& out, const std::string& text) { return out = text; }

std::string& text_from_cstr(std::string& out, const char* text) {
  // A null pointer gives an empty string.
  if (text == nullptr) return out = std::string();
  return out = text;
}

std::vector<u8>& text_to_bytes(std::vector<u8>& out, const std::string& text) {
  out.assign(text.begin(), text.end());
  return out;
}

std::vector<u8>& cstr_to_bytes(std::vector<u8>& out, const char* text) {
  out.clear();
  if (text != nullptr) out.assign(text, text + std::strlen(text));
  return out;
}

guid_t& guid_from_text(guid_t& out, const std::string& text) {
  // Takes the first `sizeof(guid_t)` bytes; a shorter text gives a default `guid_t`.
  out = text.size() >= sizeof(guid_t) ? guid_t(reinterpret_cast<const u8*>(text.data())) : guid_t();
  return out;
}

guid_t& guid_from_guid(guid_t& out, const guid_t* guid) {
  out = guid != nullptr ? *guid : guid_t();
  return out;
}

double& double_from_text(double& out, const std::string& text) {
  // `strtod` reads the leading number and ignores the rest: "3.5abc" gives 3.5; text without a
  // number gives 0.0.
  out = text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
  return out;
}

u64& u64_from_text(u64& out, const std::string& text) {
  // A text that does not parse gives 0.
  if (!parse_u64_string(text, out)) out = 0;
  return out;
}

u64& u64_from_cstr(u64& out, const char* text) {
  if (!parse_u64(text, out)) out = 0;
  return out;
}

i64& long_from_cstr(i64& out, const char* text) {
  // Zeroed before the parse, so the value stays 0 wherever the parser does not write it.
  out = 0;
  parse_long_cstr(text, out);
  return out;
}

u32& u32_from_text(u32& out, const std::string& text) {
  out = 0;
  parse_u32_string(text, out);
  return out;
}

u32& u32_from_cstr(u32& out, const char* text) {
  out = 0;
  parse_u32(text, out);
  return out;
}

u8& u8_from_cstr(u8& out, const char* text) {
  u32 value = 0;
  parse_number(text, value);
  // Only the low byte is kept: 300 gives 44.
  out = static_cast<u8>(value & 0xFF);
  return out;
}

std::string& text_from_buffer(std::string& out, const u8* bytes, u32 length, bool utf16) {
  out.clear();
  if (bytes == nullptr || length == 0) return out;
  // Read as UTF-16LE only when asked, at least 3 bytes long, and the first unit looks like an
  // ASCII character (nonzero byte, then zero); otherwise the bytes are copied up to the first NUL:
  // "ab\0cd" gives "ab".
  if (utf16 && length >= 3 && bytes[0] != 0 && bytes[1] == 0) {
    const int limit = length > static_cast<u32>(INT_MAX) ? INT_MAX : static_cast<int>(length);
    utf16le_to_utf8(reinterpret_cast<const char*>(bytes), out, limit, true);
    return out;
  }
  const void* zero = std::memchr(bytes, 0, length);
  const size_t count = zero != nullptr ? static_cast<size_t>(static_cast<const u8*>(zero) - bytes) : length;
  out.assign(reinterpret_cast<const char*>(bytes), count);
  return out;
}

std::string& bytes_to_text(std::string& out, const u8* bytes, u32 length, u8& found_zero, text_copy copy) {
  out.clear();
  found_zero = 0;
  if (bytes == nullptr) return out;
  // Set after each CR or LF, so with `drop_tabs` the spaces that open the next line are dropped
  // too: "a\r\n  b\tc" with all three options gives "abc".
  bool line_start = false;
  for (u32 i = 0; i < length; ++i) {
    const u8 byte = bytes[i];
    if (byte == 0 && copy.stop_at_zero) {
      found_zero = 1;
      break;
    }
    if (copy.drop_line_breaks && (byte == '\r' || byte == '\n')) {
      line_start = true;
      continue;
    }
    if (copy.drop_tabs && (byte == '\t' || (byte == ' ' && line_start))) continue;
    out += static_cast<char>(byte);
    line_start = false;
  }
  return out;
}

namespace {

// Buffers of exactly this length are shown as a GUID by both display readers below.
constexpr u32 guid_bytes = 16;
// A length of all ones asks for a NUL-terminated buffer in `bytes_to_escaped_text`.
constexpr u32 no_length = 0xFFFFFFFF;

// The hex list takes an int length, so longer buffers are capped at INT_MAX.
i32 hex_list_length(u32 length) { return length > static_cast<u32>(INT_MAX) ? INT_MAX : static_cast<i32>(length); }

}  // namespace

std::string& bytes_to_display_text(std::string& out, const u8* bytes, u32 length, u8& found_zero) {
  out.clear();
  found_zero = 0;
  if (bytes == nullptr) return out;
  // Any 16-byte buffer is shown as a GUID, whatever its bytes.
  if (length == guid_bytes) return out = guid_to_string(guid_t(bytes));
  for (u32 i = 0; i < length && bytes[i] != 0; ++i) {
    const u8 byte = bytes[i];
    // A control byte other than CR, LF or TAB before the first NUL turns the whole buffer into a
    // "-" separated hex list.
    if (byte < 32 && byte != '\r' && byte != '\n' && byte != '\t') {
      bytes_to_hex_list(out, bytes, hex_list_length(length), "-", false);
      return out;
    }
  }
  return bytes_to_text(out, bytes, length, found_zero,
                       {.drop_line_breaks = true, .drop_tabs = true, .stop_at_zero = true});
}

std::string& bytes_to_escaped_text(std::string& out, const u8* bytes, u32 length, u8& found_zero, bool hex) {
  out.clear();
  found_zero = 0;
  if (bytes == nullptr || length == 0) return out;
  // A terminated buffer shows at most its first byte's value in bytes when that is 8 or less, else
  // 6, in hex and followed by "...": "\x03abc" gives "03 61 62...".
  const bool terminated = length == no_length;
  if (terminated) {
    const size_t text_length = std::strlen(reinterpret_cast<const char*>(bytes));
    if (text_length == 0) return out;
    const size_t wanted = bytes[0] <= 8 ? bytes[0] : 6;
    length = static_cast<u32>(std::min(wanted, text_length));
    hex = true;
  } else if (length == guid_bytes) {
    return out = guid_to_string(guid_t(bytes));
  }
  for (u32 i = 0; i < length; ++i) {
    const u8 byte = bytes[i];
    // A zero byte is noted but the loop goes on, so bytes after it are still shown.
    if (byte == 0) found_zero = 1;
    if (hex) {
      if (i > 0) out += ' ';
      append_hex_byte(out, byte);
    } else if (byte < 32) {
      // Without hex, control bytes are escaped: LF gives "\x0a".
      out += "\\x";
      append_hex_byte(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  if (terminated) out += "...";
  return out;
}

// ---- Many rows per statement ----

std::string multi_row_insert_statement(const std::string& quoted_table, const std::vector<std::string>& quoted_columns,
                                       size_t rows) {
  // Table [t], columns {`a`, `b`} and 2 rows give "insert into [t] (`a`, `b`) values(?,?),(?,?);".
  std::string sql = "insert into " + quoted_table + " (";
  std::string values = "(";
  for (size_t i = 0; i < quoted_columns.size(); ++i) {
    if (i > 0) {
      sql += ", ";
      values += ',';
    }
    sql += quoted_columns[i];
    values += '?';
  }
  values += ')';
  sql += ") values";
  for (size_t row = 0; row < rows; ++row) {
    if (row > 0) sql += ',';
    sql += values;
  }
  sql += ';';
  return sql;
}

// At most 32 rows, and at most 999 parameters in all: 40 parameters a row give 24 rows, 5 give 32,
// and 1000 or more give 1.
size_t rows_per_insert(size_t row_parameters) {
  constexpr size_t most_rows = 32;
  constexpr size_t most_parameters = 999;
  if (row_parameters == 0) return 1;
  return std::max<size_t>(1, std::min(most_rows, most_parameters / row_parameters));
}

bool sql_grouped_insert::prepare(sqlite3* db, const std::string& single_sql, const std::string& group_sql,
                                 size_t group_rows, size_t row_parameters, size_t row_count) {
  error_.clear();
  db_ = db;
  grouped_ = false;
  // A group of 0 rows is taken as 1, which never groups.
  group_rows_ = group_rows == 0 ? 1 : group_rows;
  row_parameters_ = row_parameters;
  // Any earlier group statement goes, so a stale one is never used when this call does not group.
  group_.finalize();
  if (!single_.prepare(db, single_sql)) {
    error_ = single_.error();
    return false;
  }
  // Grouping needs a group text, at least 2 rows a group and enough rows to fill one group;
  // otherwise only the single-row statement is used.
  if (group_sql.empty() || group_rows_ < 2 || row_count < group_rows_) return true;
  if (!group_.prepare(db, group_sql)) {
    error_ = group_.error();
    return false;
  }
  grouped_ = true;
  return true;
}

bool sql_grouped_insert::prepare_table(sqlite3* db, const std::string& quoted_table,
                                       const std::vector<std::string>& quoted_columns, size_t row_count) {
  // Three columns and 100 rows give groups of 32 rows with 96 parameters; the group text is built
  // only when it will be used.
  const size_t group_rows = rows_per_insert(quoted_columns.size());
  const bool grouped = group_rows > 1 && row_count >= group_rows;
  return prepare(db, multi_row_insert_statement(quoted_table, quoted_columns, 1),
                 grouped ? multi_row_insert_statement(quoted_table, quoted_columns, group_rows) : std::string(),
                 group_rows, quoted_columns.size(), row_count);
}
