#include "sqlite_store/sqlite_artifact.h"

#include <time.h>

#include <cstdarg>
#include <set>
#include <utility>

#include "framework/cmdline/qz_cmd_params.h"
#include "framework/cmdline/qz_console.h"
#include "framework/cmdline/qz_refusal_reason.h"
#include "framework/io/qz_platform.h"
#include "framework/text/qz_split.h"
#include "framework/text/qz_string.h"
#include "framework/text/uni_unicode.h"
#include "sqlite_store/sql_results.h"
#include "sqlite_store/sqlite_generic_data.h"
#include "sqlite_store/sqlite_schema_guard.h"

namespace {

// Keeps the first max_chars UTF-8 characters of name; a character is never cut in half.
void keep_first_chars(std::string& name, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const bool starts_char = (static_cast<unsigned char>(name[i]) & 0xC0) != 0x80;
    if (starts_char && chars++ == max_chars) {
      name.resize(i);
      return;
    }
  }
}

// Cut to 8 characters (unless keep_long), "[", "]" and "#" removed, trimmed, blanks made "_".
std::string clean_column_name(std::string name, u8 keep_long) {
  if (!keep_long && utf8_char_count(name) >= 9) keep_first_chars(name, 8);
  std::string cleaned;
  cleaned.reserve(name.size());
  for (const char c : name) {
    if (c != '[' && c != ']' && c != '#') cleaned += c;
  }
  trim_whitespace(cleaned);
  for (char& c : cleaned) {
    if (c == ' ') c = '_';
  }
  return cleaned;
}

// A name that is one bracketed identifier already ("[x]", no "]" inside) is safe as it stands.
bool is_single_bracketed(const std::string& name) {
  return name.size() >= 2 && name.front() == '[' && name.back() == ']' &&
         name.find(']') == name.size() - 1;
}

std::string folded(const std::string& name) {
  std::string key = name;
  return to_lower(key);
}

// Gives every bracketed name that repeats an earlier one (the library compares column names
// without regard to ASCII case) "_<position>" before its closing bracket; [metaref] is taken.
void make_names_unique(std::vector<std::string>& names) {
  std::set<std::string> used = {"[metaref]"};
  for (size_t i = 0; i < names.size(); ++i) {
    std::string& name = names[i];
    while (!used.insert(folded(name)).second) {
      std::string suffix(1, '_');
      suffix += std::to_string(i + 1);
      name.insert(name.size() - 1, suffix);
    }
  }
}

void sleep_one_millisecond() {
  timespec pause{0, 1000000};
  nanosleep(&pause, nullptr);
}

void assign_if_set(std::string& field, const char* text, bool open) {
  if (open && text != nullptr) field = text;
}

}  // namespace

// ---- sqlite3_artifact ----

sqlite3_artifact::sqlite3_artifact() : failed_batches(0) { clear(); }

sqlite3_artifact::~sqlite3_artifact() {
  if (std::uncaught_exceptions() > 0) {
    // An exception (out of memory) is ending the run: the rows still collected are let go,
    // since writing them would allocate; the batches written are committed whole.
    drop_pending();
    end_bulk_writes(false);
  } else {
    const bool memory_named = out_of_memory_;
    // Rows collected but not yet written are stored before the database closes (unless a
    // batch failed before them). An exception handed back here (a batch of the write-behind
    // thread that ran out of memory) would end the process: it counts as a failed batch, and
    // the rows waiting are still tried once.
    for (int attempt = 0; attempt < 2 && waiting_rows() != 0; ++attempt) {
      try {
        flush();
      } catch (const std::bad_alloc&) {
        ++failed_batches;
        out_of_memory_ = true;
      } catch (...) {
        ++failed_batches;
      }
    }
    drop_pending();
    end_bulk_writes(false);
    // Memory that ran out before was named by the caller; now none is left to do it.
    if (!memory_named && out_of_memory_) report("prob out of memory\n");
  }
  close();
  writeback_.forget();
}

void sqlite3_artifact::clear() {
  finish_bulk_writes();
  reset();
  init();
  // The connection and its descriptor are gone now.
  writeback_.forget();
  static_cast<sqlite_artifact_fields&>(*this) = sqlite_artifact_fields();
  out_of_memory_ = false;
}

step_outcome sqlite3_artifact::init_from_cmdline(const std::vector<std::string>&, const std::string& generic_headers,
                                                 cmd_params& tool) {
  status_shown_ = tool.status_display;
  if (!tool.sqlite_on) return step_outcome::success();
  if (tool.sqlite_path.empty()) return step_outcome::failure("Issue with initializing SQLite, aborting\n");
  std::string bar = "|";
  tool.set_csv_separator(bar, false);
  tool.trim_fields = 1;
  tool.spaced_separator = 0;

  const bool writes = !tool.sqlite_read_only &&
                      (tool.csv_to_sqlite_on || tool.kind_bodyfile || tool.kind_csvl2t || tool.kind_csv);
  if (!writes) {
    // A database reader: no output kind makes its source a database to write into.
    if (open_db_readonly(tool.sqlite_path)) return step_outcome::success();
    const std::string name = escape_invalid_utf8(tool.sqlite_path);
    switch (open_fault) {
      case db_open_fault::hot_journal:
        return step_outcome::failure("prob reading " + name + ": " + name +
                                     "-journal holds an interrupted write; one read-write open of the database "
                                     "rolls it back (open a copy of both files to keep them as they are), aborting\n");
      case db_open_fault::side_file:
        return step_outcome::failure("prob reading " + name + ": " + escape_invalid_utf8(refused_file) +
                                     " is not a regular file, aborting\n");
      case db_open_fault::private_copy:
        return step_outcome::failure("prob copying " + name + " and its " + name +
                                     "-wal into a private temporary folder to read them, aborting\n");
      default:
        return step_outcome::failure("Issue opening db for read, aborting" + reason_suffix(open_error) + "\n");
    }
  }
  sqlite_metadata_row row;
  row.set_from_tool(tool);
  row.data_tbl_name = generic_data_table_name();
  bool generic = true;
  std::ostringstream columns;
  if (tool.csv_to_sqlite_on) {
    tool.non_xml_output = 1;
    row.col_hdrs.clear();
    row.data_tbl_name = "unk";
    generic = false;
  } else if (tool.kind_bodyfile) {
    tool.non_xml_output = 1;
    write_bodyfile_col_hdrs(columns);
    row.col_hdrs = columns.str();
    row.gen_hdrs = generic_headers;
  } else if (tool.kind_csvl2t) {
    tool.non_xml_output = 1;
    write_l2t_header(columns, tool.separator_text, {.extended = false, .one_datetime_column = tool.pair_datetime != 0});
    row.col_hdrs = columns.str();
    row.gen_hdrs = generic_headers;
  } else {
    tool.non_xml_output = 1;
    row.gen_hdrs = generic_headers;
  }
  if (open_for_write(nullptr, tool.sqlite_path, row, std::string(), generic)) return step_outcome::success();
  if (open_fault == db_open_fault::foreign_schema) {
    return step_outcome::failure("prob opening " + escape_invalid_utf8(tool.sqlite_path) + " for writing: " +
                                 open_error + "\n");
  }
  if (open_fault == db_open_fault::side_file) {
    return step_outcome::failure("prob opening " + escape_invalid_utf8(tool.sqlite_path) + " as the database: " +
                                 escape_invalid_utf8(refused_file) + " is not a regular file, aborting\n");
  }
  if (open_fault == db_open_fault::foreign_side_file) {
    return step_outcome::failure("prob opening " + escape_invalid_utf8(tool.sqlite_path) + " as the database: " +
                                 escape_invalid_utf8(refused_file) + " is no file of its own (" + open_error +
                                 "), aborting\n");
  }
  if (open_fault == db_open_fault::replaced) {
    return step_outcome::failure("prob opening " + escape_invalid_utf8(tool.sqlite_path) +
                                 " as the database, aborting: another file was put in its place as it was opened\n");
  }
  return step_outcome::failure("Issue with initializing SQLite, aborting" + reason_suffix(open_error) + "\n" +
                               left_journal_line(tool.sqlite_path));
}

bool sqlite3_artifact::open_for_write(u64*, const std::string& db_file, sqlite_metadata_row& row, const std::string&,
                                      bool generic) {
  if (db_open) close_db();
  clear();
  if (!open_db(nullptr, db_file)) return false;
  // Nothing is written into a database whose schema would change what is stored: it is looked
  // at before the first write, and left as it was.
  std::string refusal;
  if (!foreign_schema(db, refusal) || !refusal.empty()) {
    note_open_error();
    close();
    if (!refusal.empty()) {
      open_fault = db_open_fault::foreign_schema;
      open_error = refusal;
    }
    return false;
  }
  // The library writes a database one page per call: pages of 16 KiB cost a quarter of the
  // calls of its default 4 KiB. The size holds only for a new, empty file (an existing database
  // keeps its own), and the rows, their order and the commits are the same at any size.
  sql_exec(db, "PRAGMA page_size = 16384;");
  meta_row = row;
  if (generic) {
    row.data_tbl_name = generic_data_table_name();
  } else if (row.data_tbl_name.empty()) {
    row.data_tbl_name = "data";
  }
  db_open = 1;
  if (!set_up_tables(row, generic)) {
    close();
    return false;
  }
  return true;
}

bool sqlite3_artifact::set_up_tables(sqlite_metadata_row& row, bool generic) {
  // The tables are made together or not at all: a set-up that a failed read or write cuts
  // short leaves nothing half-made for a later run to take for whole (a `metadata` that `ref`
  // does not list, a table without its register row), and stops at that failure, the one it
  // names: every statement after it would fail only for want of what it did not make.
  sql_write_transaction set_up;
  if (!set_up.begin(db)) {
    note_open_error();
    return false;
  }
  const bool table_made = create_data_table(row);
  // A store without its register and run records cannot record anything it writes. A failed
  // read or write may have made the library roll the set-up back on its own.
  if (!ref_ready || !metadata_ready || (generic && !table_made) || !sql_in_transaction(db) || !set_up.end()) {
    note_open_error();
    ref_ready = 0;
    metadata_ready = 0;
    return false;
  }
  return true;
}

std::vector<std::string> sqlite3_artifact::build_column_names(const std::string& col_hdrs, u8 number_columns,
                                                              u8 keep_long_names) {
  std::vector<std::string> raw;
  std::vector<std::string> names;
  split_text_bytes(col_hdrs, '|', raw, {.trim = true, .keep_empty = true});
  if (raw.empty()) return names;
  // A zero byte would end the statement text inside the name.
  for (std::string& name : raw) std::erase(name, '\0');
  names.reserve(raw.size());
  if (raw[0].find('[') != std::string::npos) {
    // A list given bracketed (as built here) is kept; only a name that could end its bracket
    // early is quoted anew.
    for (const std::string& name : raw) names.push_back(is_single_bracketed(name) ? name : quote_brackets(name));
  } else {
    for (size_t i = 0; i < raw.size(); ++i) {
      const std::string name = clean_column_name(clean_column_name(raw[i], keep_long_names), keep_long_names);
      // Built piece by piece: GCC 12 at -O3 takes "[" + std::to_string(...) + ... for an
      // overlapping copy (-Wrestrict) and stops a build with warnings as errors.
      std::string column = "[";
      if (number_columns) column.append(std::to_string(i + 1)).append(1, '-');
      column.append(name).append(1, ']');
      names.push_back(std::move(column));
    }
  }
  make_names_unique(names);
  return names;
}

const std::vector<std::string>& sqlite3_artifact::column_names_for(sqlite_metadata_row& names_cache,
                                                                   const std::string& col_hdrs) {
  if (names_cache.column_names.empty()) {
    names_cache.column_names =
        build_column_names(col_hdrs, names_cache.number_columns, names_cache.keep_long_names);
  }
  return names_cache.column_names;
}

bool sqlite3_artifact::create_data_table(sqlite_metadata_row& row) {
  wait_for_write_behind();
  return create_table_of(row, meta_row);
}

bool sqlite3_artifact::create_table_of(sqlite_metadata_row& row, sqlite_metadata_row& names_cache) {
  if (!db_open) return false;
  // A statement prepared before the schema changes would be prepared again at its next step.
  finalize_kept_inserts();
  // Tables made back to back get distinct creation times.
  sleep_one_millisecond();
  // `metadata` is registered in `ref`: without it, it is not begun.
  if (!ref_ready) ref_ready = create_ref_table();
  if (ref_ready && !metadata_ready) metadata_ready = create_metadata_table();
  const std::string& table = row.data_tbl_name;
  if (!ref_ready || !metadata_ready || table.empty()) return false;
  const sql_lookup registered = table_in_ref(table);
  if (registered != sql_lookup::absent) return registered == sql_lookup::found;
  std::string create;
  if (table == generic_data_table_name()) {
    create = generic_data_create_statement();
  } else {
    if (row.col_hdrs.empty()) return false;
    const std::vector<std::string>& names = column_names_for(names_cache, row.col_hdrs);
    // The library would refuse the statement with a text that names neither number.
    const size_t columns = names.size() + 1;
    const int most_columns = sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1);
    if (most_columns > 0 && columns > static_cast<size_t>(most_columns)) {
      table_refusal_ = "its table would have " + std::to_string(columns) + " columns, more than the " +
                       std::to_string(most_columns) + " a table of the database can hold";
      return false;
    }
    create = "create table " + quote_brackets(table) + " ([metaref] integer";
    for (const std::string& name : names) {
      create += ", ";
      create += name;
      create += " varchar";
    }
    create += ");";
  }
  sql_results results;
  if (!sql_transaction(&results, this, {create}, &sql_results::sql_results_cb)) return false;
  sqlite_ref_row register_row;
  register_row.table_name = table;
  return insert_ref_row(register_row);
}

// A line naming the journal a failed write left beside db_file, when it may hold that write (every
// reader refuses the database until a read-write open rolls it back); empty otherwise.
std::string sqlite3_artifact::left_journal_line(const std::string& db_file) {
  if (db_file.empty() || !journal_may_be_hot(qz_platform::final_path(db_file) + "-journal")) return std::string();
  const std::string name = escape_invalid_utf8(db_file);
  return "prob writing into " + name + ": " + name + "-journal holds the failed write; the next conversion into " +
         name + " rolls it back\n";
}

void sqlite3_artifact::report(const char* format, ...) const {
  const store_message_fn sink = message_sink_ != nullptr ? message_sink_ : console_vprintf;
  va_list args;
  va_start(args, format);
  sink(status_shown_ != 0, format, args);
  va_end(args);
}

bool sqlite3_artifact::flush_if(int minimum) {
  if (!db_open || pending_count() < minimum) return false;
  return flush();
}

int sqlite3_artifact::pending_count() const { return static_cast<int>(waiting_rows()); }

void sqlite3_artifact::drop_pending() {
  pending.clear();
  packed_cells.clear();
  packed_tail_first = 0;
  packed_tail_rows = 0;
  current.clear();
}

void sqlite3_artifact::queue_packed_row(size_t number) {
  // Rows are numbered one after the other: only rows of packed_cells emptied from under the
  // tail break the run, and the tail then keeps the numbers it has.
  if (packed_tail_rows != 0 && number != packed_tail_first + packed_tail_rows) place_packed_tail();
  if (packed_tail_rows == 0) packed_tail_first = number;
  ++packed_tail_rows;
}

void sqlite3_artifact::place_packed_tail() {
  for (size_t i = 0; i < packed_tail_rows; ++i) pending.emplace_back().packed_row = 1 + packed_tail_first + i;
  packed_tail_rows = 0;
}

template <class pack_fn>
bool sqlite3_artifact::append_packed_row(const cmd_params& run, pack_fn pack) {
  if (!run.sqlite_on || !db_open) return false;
  current.clear();
  queue_packed_row(pack(packed_cells));
  return true;
}

bool sqlite3_artifact::add_fields_row(u64, const std::vector<std::string>& cells, const cmd_params& run) {
  return append_packed_row(run, [&cells](packed_cell_rows& packed) { return packed.add(cells); });
}

bool sqlite3_artifact::add_fields_row(u64, std::span<const std::string_view> cells, const cmd_params& run) {
  return append_packed_row(run, [&cells](packed_cell_rows& packed) { return packed.add(cells); });
}

void sqlite3_artifact::add_row(const sqlite_generic_data_row& row) {
  place_packed_tail();
  pending.push_back(row);
}

int sqlite3_artifact::add_generic_row(std::ostringstream& text, u64 val1, u64 val2, std::string str1,
                                      std::string str2, u64 val3, u64 val4, u64 val5) {
  current.clear();
  current.val1 = val1;
  current.val2 = val2;
  current.val3 = val3;
  current.val4 = val4;
  current.val5 = val5;
  current.str1 = std::move(str1);
  current.str2 = std::move(str2);
  current.desired_output = text.str();
  add_row(current);
  return 0;
}

bool sqlite3_artifact::split_generic_rows(std::ostringstream& text, u64 val1, u64 val2, std::string str1) {
  const std::string block = text.str();
  std::vector<std::string> lines;
  if (block.empty() || block.size() > 0xFFFFFFFFu ||
      !split_text_lines(reinterpret_cast<const u8*>(block.data()), static_cast<u32>(block.size()), lines)) {
    return false;
  }
  for (std::string& line : lines) {
    current.clear();
    current.val1 = val1;
    current.val2 = val2;
    current.str1 = str1;
    current.desired_output = std::move(line);
    add_row(current);
  }
  return !lines.empty();
}

bool sqlite3_artifact::start_new_run(bool chain) {
  // Rows of the run that ends belong to it: they are written, not dropped.
  if (waiting_rows() != 0) flush();
  drop_pending();
  wait_for_write_behind();
  // A run after a hole would pass for whole.
  if (writes_stopped_) return false;
  return start_run(&runtime, runtime, meta_row, chain);
}

void sqlite3_artifact::set_col_hdrs(const char* text) {
  if (!db_open || text == nullptr) return;
  meta_row.col_hdrs = text;
  // The cleaned names belong to the old list.
  meta_row.column_names.clear();
}
void sqlite3_artifact::set_file_other(const char* text) { assign_if_set(meta_row.file_other, text, db_open); }
void sqlite3_artifact::set_file(const char* text) { assign_if_set(meta_row.file, text, db_open); }
void sqlite3_artifact::set_gen_hdrs(const char* text) { assign_if_set(meta_row.gen_hdrs, text, db_open); }
void sqlite3_artifact::set_notes(const char* text) { assign_if_set(meta_row.notes, text, db_open); }
void sqlite3_artifact::set_artifact_type(const char* text) { assign_if_set(meta_row.artifact_type, text, db_open); }

// ---- sqlite_cmd_params ----

sqlite_cmd_params::sqlite_cmd_params() { reset_run_state(); }

sqlite_cmd_params::~sqlite_cmd_params() = default;

void sqlite_cmd_params::reset_run_state() {
  if (!db_open) return;
  runtime = 0;
  meta_row.clear();
  drop_pending();
}
