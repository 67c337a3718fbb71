#include "sqlite_store/sqlite_adt.h"

#include "framework/cmdline/qz_cmd_params.h"
#include "framework/io/qz_host.h"
#include "framework/text/qz_join.h"
#include "framework/text/qz_number_parse.h"
#include "framework/time/qz_clock.h"
#include "sqlite_store/sql_results.h"

namespace {

// The columns of `metadata` in table order; the integer ones are bound as 64-bit integers.
constexpr const char* metadata_columns[sqlite_metadata_row::column_count] = {
    "runtime",   "chunk",      "parent",     "lic_num",       "lic_name",  "cmdline",
    "gen_hdrs",  "col_hdrs",   "col_types",  "extra_args",    "host",      "user",
    "file",      "file_other", "output_option", "separator",  "notes",     "toolname",
    "artifact_type", "data_tbl_name", "row_data_start", "row_data_end"};

// Must agree with field_at's number cases: columns 0 to 3 (runtime, chunk, parent, lic_num), 14
// (output_option) and 20 on (row_data_start, row_data_end) are u64 members, e.g. column 14 is
// "output_option" and gets type "integer".
bool is_integer_column(int column) { return column <= 3 || column == 14 || column >= 20; }

// The first column is made the primary key by create_ref_table, which is the index the exact-name
// lookups use.
constexpr stored_column ref_columns[] = {
    {"table_name", "varchar"}, {"last_rowid", "integer"}, {"last_update", "integer"}};

// One column of a run record: exactly one of the two pointers is set.
struct metadata_field {
  u64* number = nullptr;
  std::string* text = nullptr;
};

// Indices past 20 all land on row_data_end, so callers keep column below column_count and the
// default case covers column 21.
metadata_field field_at(sqlite_metadata_row& row, int column) {
  metadata_field f;
  switch (column) {
    case 0: f.number = &row.runtime; break;
    case 1: f.number = &row.chunk; break;
    case 2: f.number = &row.parent; break;
    case 3: f.number = &row.lic_num; break;
    case 4: f.text = &row.lic_name; break;
    case 5: f.text = &row.cmdline; break;
    case 6: f.text = &row.gen_hdrs; break;
    case 7: f.text = &row.col_hdrs; break;
    case 8: f.text = &row.col_types; break;
    case 9: f.text = &row.extra_args; break;
    case 10: f.text = &row.host; break;
    case 11: f.text = &row.user; break;
    case 12: f.text = &row.file; break;
    case 13: f.text = &row.file_other; break;
    case 14: f.number = &row.output_option; break;
    case 15: f.text = &row.separator; break;
    case 16: f.text = &row.notes; break;
    case 17: f.text = &row.toolname; break;
    case 18: f.text = &row.artifact_type; break;
    case 19: f.text = &row.data_tbl_name; break;
    case 20: f.number = &row.row_data_start; break;
    default: f.number = &row.row_data_end; break;
  }
  return f;
}

// Binds columns [first_column, end_column) of row to the parameters from first_parameter on.
// The texts are bound without copying: row outlives the statement's step.
bool bind_metadata_columns(sql_statement& statement, int first_parameter, sqlite_metadata_row& row, int first_column,
                           int end_column) {
  // Parameters follow the columns one for one: update_metadata_row passes first_parameter 2 and
  // first_column 1, so column 1 (chunk) goes to parameter 2 and column 20 to parameter 21.
  for (int column = first_column; column < end_column; ++column) {
    const metadata_field f = field_at(row, column);
    const int parameter = first_parameter + column - first_column;
    // Numbers are bound as i64, so a u64 above the i64 range is stored as a negative integer.
    const bool bound = f.number != nullptr ? statement.bind_int64(parameter, static_cast<i64>(*f.number))
                                           : statement.bind_text(parameter, *f.text);
    if (!bound) return false;
  }
  return true;
}

// Whether a prepared and bound statement (ready: its preparing and binding succeeded) returns a
// row; value = the first column of the first row as u64 (text read by the number rules, NULL as
// 0), 0 without one.
sql_lookup first_u64(sql_statement& statement, bool ready, u64& value) {
  // Reset first, so a failed or absent lookup always leaves value at 0.
  value = 0;
  if (!ready || sqlite_functions.column_text == nullptr) return sql_lookup::failed;
  // Only one step is taken: any further rows are ignored.
  const int rc = statement.step();
  if (rc == SQLITE_DONE) return sql_lookup::absent;
  if (rc != SQLITE_ROW) return sql_lookup::failed;
  const unsigned char* text = sqlite_functions.column_text(statement.handle(), 0);
  // A NULL column still counts as found, with value 0.
  if (text != nullptr) parse_u64(reinterpret_cast<const char*>(text), value);
  return sql_lookup::found;
}

// Extended result codes keep the primary code in the low byte, e.g. SQLITE_CONSTRAINT_PRIMARYKEY
// (1555) & 0xff gives 19, SQLITE_CONSTRAINT.
bool is_constraint_failure(int rc) { return (rc & 0xff) == SQLITE_CONSTRAINT; }

// ASCII letters folded to lower case, as the library's NOCASE compares names.
std::string ascii_folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    // Bytes outside A to Z, including every non-ASCII byte, stay as they are, so "Événements"
    // folds to "Événements" with only "v" to "s" untouched and nothing changed.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// The one query of both ref listings.
std::string ref_listing_query(const std::string& ref_table) {
  // Shared by get_ref_records and get_ref_table_names.
  return "select `table_name`, `last_rowid` from " + quote_backticks(ref_table) + ";";
}

}  // namespace

// A view over the static array; valid for the whole program.
std::span<const stored_column> ref_table_columns() { return ref_columns; }

// name_sql is pasted in verbatim, so it must already be an SQL expression. The table is the
// literal `ref`, not a connection's ref_table, so it matches only connections that keep the
// default name.
std::string listed_in_ref(const std::string& name_sql) {
  return name_sql + " collate nocase in (select `table_name` from `ref`)";
}

std::span<const stored_column> metadata_table_columns() {
  // Built once on first call, in metadata_columns order, and reused for every later call.
  static const std::vector<stored_column> columns = [] {
    std::vector<stored_column> made;
    for (int column = 0; column < sqlite_metadata_row::column_count; ++column) {
      made.push_back({metadata_columns[column], is_integer_column(column) ? "integer" : "varchar"});
    }
    return made;
  }();
  return columns;
}

// The clock value used both as a run's runtime and as a ref row's last_update.
u64 sqlite_now() { return current_filetime(); }

// A separator goes before each name, so line must already hold the columns before these. With
// separator "," and both flags false, ",tool used,orig runtime,artifact type,csv src" is appended.
void append_run_record_column_names(std::string& line, const std::string& separator, bool extra_args,
                                    bool artifact_source) {
  for (const char* name : {"tool used", "orig runtime", "artifact type"}) {
    line += separator;
    line += name;
  }
  if (extra_args) {
    line += separator;
    line += "extra args";
  }
  line += separator;
  line += "csv src";
  if (artifact_source) {
    line += separator;
    line += "artifact src";
  }
}

// ---- sqlite_metadata_row ----

sqlite_metadata_row::sqlite_metadata_row() { clear(); }

// runtime is set to the current time, not 0, so a cleared row already carries a fresh runtime;
// readers like set_from_columns overwrite it.
void sqlite_metadata_row::clear() {
  runtime = sqlite_now();
  chunk = 0;
  parent = 0;
  lic_num = 0;
  // The text columns are found through field_at, so a new text column in the table is cleared
  // without a change here.
  for (int column = 0; column < column_count; ++column) {
    const metadata_field f = field_at(*this, column);
    if (f.text != nullptr) f.text->clear();
  }
  // number_columns, keep_long_names and column_names are not table columns; they are reset here
  // but never bound or read from the database.
  number_columns = 1;
  keep_long_names = 0;
  output_option = output_none;
  row_data_start = 0;
  row_data_end = 0;
  column_names.clear();
}

// Starts from a cleared row, so nothing from an earlier run survives. output_option takes the
// first kind set, in the order csv, csvl2t, bodyfile, xml; with none set it stays output_none.
void sqlite_metadata_row::set_from_tool(cmd_params& tool) {
  clear();
  cmdline = tool.arg_line;
  // An empty host name from the command line falls back to the local host's name.
  host = tool.host_name.empty() ? get_host_name() : tool.host_name;
  user = tool.user_name;
  if (tool.kind_csv) {
    output_option = output_csv;
  } else if (tool.kind_csvl2t) {
    output_option = output_csvl2t;
  } else if (tool.kind_bodyfile) {
    output_option = output_bodyfile;
  } else if (tool.kind_xml) {
    output_option = output_xml;
  }
  separator = tool.separator_text;
  toolname = tool.program_name;
  artifact_type = tool.artifact_type_text;
}

// set_from_tool clears the row first, and each field below is then filled only while still empty.
// row_data_start follows the previous run's end, e.g. previous_end 40 gives 41. The column pairs
// are split into a name list and a type list, each joined with tool.separator_text.
void sqlite_metadata_row::set_from_table_layout(u64* runtime_out, cmd_params& tool, const std::string& table_name,
                                                const std::vector<std::pair<std::string, std::string>>& columns,
                                                u64 previous_end) {
  set_from_tool(tool);
  row_data_start = previous_end + 1;
  os_version_info host_info;
  host_info.get(get_exe_path());
  if (gen_hdrs.empty()) gen_hdrs = "not used";
  std::vector<std::string> names;
  std::vector<std::string> types;
  for (const auto& [name, type] : columns) {
    names.push_back(name);
    types.push_back(type);
  }
  if (col_hdrs.empty()) col_hdrs = join_strings(names, tool.separator_text, false);
  if (col_types.empty()) col_types = join_strings(types, tool.separator_text, false);
  if (host.empty()) host = host_info.nodename.empty() ? get_host_name() : host_info.nodename;
  // The first non-empty of out_path, outdir_path and enumdir_path names the file, tagged as output
  // or as the analysed folder.
  if (file.empty()) {
    if (!tool.out_path.empty()) {
      file = tool.out_path + " [output]";
    } else if (!tool.outdir_path.empty()) {
      file = tool.outdir_path + " [output]";
    } else if (!tool.enumdir_path.empty()) {
      file = tool.enumdir_path + " [folder analyzed]";
    }
  }
  if (file_other.empty() && tool.compress) file_other = "gzip requested";
  if (notes.empty()) notes = host_info.version;
  if (data_tbl_name.empty()) data_tbl_name = table_name;
  // Hands back the runtime that clear stamped on the row.
  if (runtime_out != nullptr) *runtime_out = runtime;
}

// The values must come in table order, as "select * from metadata" returns them: names is checked
// only for its size. On a size mismatch the row is left cleared and false is returned. NULL
// numbers become 0 and NULL texts empty.
bool sqlite_metadata_row::set_from_columns(const std::vector<std::string>& names, int count, char** values) {
  clear();
  if (count != column_count || names.size() != static_cast<size_t>(count) || values == nullptr) return false;
  for (int column = 0; column < column_count; ++column) {
    const metadata_field f = field_at(*this, column);
    const char* value = values[column];
    if (f.number != nullptr) {
      *f.number = 0;
      if (value != nullptr) parse_u64(value, *f.number);
    } else {
      f.text->assign(value != nullptr ? value : "");
    }
  }
  return true;
}

// keep skips the clear, which matters only for the fields outside the table (number_columns,
// keep_long_names, column_names), because every column is overwritten below. A wrong count returns
// false before any column is touched.
bool sqlite_metadata_row::set_from_strings(const std::vector<std::string>& values, bool keep) {
  if (!keep) clear();
  if (values.size() != static_cast<size_t>(column_count)) return false;
  for (int column = 0; column < column_count; ++column) {
    const metadata_field f = field_at(*this, column);
    if (f.number != nullptr) {
      parse_u64_string(values[static_cast<size_t>(column)], *f.number);
    } else {
      *f.text = values[static_cast<size_t>(column)];
    }
  }
  return true;
}

// ---- sqlite3_adt ----

sqlite3_adt::sqlite3_adt() { init(); }

sqlite3_adt::~sqlite3_adt() = default;

void sqlite3_adt::init() {
  // Forgetting an open handle would leak it and leave the shared entry table counted as in use.
  if (db != nullptr) close_db();
  db_open = 0;
  read_only = 0;
  db = nullptr;
  db_path.clear();
  runtime = 0;
  // The default names; listed_in_ref only works with "ref".
  metadata_table = "metadata";
  ref_table = "ref";
  ref_ready = 0;
  metadata_ready = 0;
  index_ = record_index{};
}

// A rowid or name cached from the previous database would be wrong in the new one, so the cache
// starts empty.
bool sqlite3_adt::open_db(u64* runtime_unused, const std::string& db_file, const std::string& options) {
  index_ = record_index{};
  return sqlite_wrapper::open_db(runtime_unused, db_file, options);
}

bool sqlite3_adt::open_db_readonly(const std::string& db_file, const std::string& options) {
  index_ = record_index{};
  return sqlite_wrapper::open_db_readonly(db_file, options);
}

// A cached rowid is used only when it belongs to run and the row there still holds that runtime.
// Otherwise absent tells callers to fall back to "where runtime=?". E.g. cached rowid 7 for
// runtime 500: known_record(500) reads rowid 7, and if it holds 500 it returns found with rowid 7.
sql_lookup sqlite3_adt::known_record(u64 run, i64& rowid) {
  rowid = 0;
  if (!db_open || index_.record_rowid == 0 || index_.record_runtime != run) return sql_lookup::absent;
  sql_statement select;
  u64 stored = 0;
  const sql_lookup seen = first_u64(
      select,
      select.prepare(db, "select `runtime` from " + quote_backticks(metadata_table) + " where rowid=?;") &&
          select.bind_int64(1, index_.record_rowid),
      stored);
  // A failed read keeps the cache, since nothing showed it to be stale.
  if (seen == sql_lookup::failed) return seen;
  if (seen == sql_lookup::found && stored == run) {
    rowid = index_.record_rowid;
    return seen;
  }
  // A rolled-back batch takes its record with it, and the rowid may be given again.
  index_.record_rowid = 0;
  return sql_lookup::absent;
}

// When the version cannot be read, version_known stays false, so every later call resets the cache
// again.
void sqlite3_adt::forget_what_others_changed() {
  sql_statement select;
  u64 version = 0;
  // The version moves only when another connection commits: this one's own writes keep it.
  const bool found = first_u64(select, select.prepare(db, "PRAGMA data_version;"), version) == sql_lookup::found;
  if (found && index_.version_known && version == index_.data_version) return;
  const i64 record_rowid = index_.record_rowid;
  const u64 record_runtime = index_.record_runtime;
  // Resets the runtime ceiling and the folded ref names, which another connection's commit may
  // have changed.
  index_ = record_index{};
  // The run record is checked by its rowid wherever it is used.
  index_.record_rowid = record_rowid;
  index_.record_runtime = record_runtime;
  index_.version_known = found;
  index_.data_version = version;
}

// Caches the highest stored runtime so that runtime_exists can skip its query for newer runs. E.g.
// stored runtimes 100 and 250 give ceiling 250: run 251 returns true and run 250 returns false. An
// empty table has NULL max and ceiling 0. A failed read returns false, which only makes the caller
// query.
bool sqlite3_adt::later_than_every_record(u64 run) {
  forget_what_others_changed();
  if (!index_.ceiling_known) {
    sql_statement select;
    if (!select.prepare(db, "select max(`runtime`), min(`runtime`) from " + quote_backticks(metadata_table) + ";") ||
        select.step() != SQLITE_ROW || sqlite_functions.column_text == nullptr) {
      return false;
    }
    const unsigned char* latest = sqlite_functions.column_text(select.handle(), 0);
    const unsigned char* earliest = sqlite_functions.column_text(select.handle(), 1);
    u64 ceiling = 0;
    // A runtime stored as a negative number or as text is beyond what the ceiling can say.
    if (latest != nullptr &&
        (!parse_u64(reinterpret_cast<const char*>(latest), ceiling) || earliest == nullptr || *earliest == '-')) {
      // All ones: no run can be later, so every lookup goes to the database.
      ceiling = ~u64{0};
    }
    index_.runtime_ceiling = ceiling;
    index_.ceiling_known = true;
  }
  return run > index_.runtime_ceiling;
}

// Own writes do not move data_version, so the cached ceiling would go stale without this; an
// unknown ceiling is read fresh later anyway.
void sqlite3_adt::note_runtime(u64 run) {
  if (index_.ceiling_known && run > index_.runtime_ceiling) index_.runtime_ceiling = run;
}

// False means no name in `ref` equals table after ASCII folding; true means one may. Every read
// failure answers true, so the caller does the full search rather than miss a name. The set is
// filled once per data version and kept current by insert_ref_row.
bool sqlite3_adt::ref_may_hold_folded(const std::string& table) {
  forget_what_others_changed();
  if (!index_.ref_names_known) {
    sql_statement select;
    if (!select.prepare(db, "select `table_name` from " + quote_backticks(ref_table) + ";") ||
        sqlite_functions.column_text == nullptr) {
      return true;
    }
    int rc = SQLITE_ROW;
    while ((rc = select.step()) == SQLITE_ROW) {
      const unsigned char* name = sqlite_functions.column_text(select.handle(), 0);
      if (name != nullptr) index_.ref_folded_names.insert(ascii_folded(reinterpret_cast<const char*>(name)));
    }
    if (rc != SQLITE_DONE) {
      index_.ref_folded_names.clear();
      return true;
    }
    index_.ref_names_known = true;
  }
  return index_.ref_folded_names.count(ascii_folded(table)) != 0;
}

// Targets the verified cached rowid when there is one, otherwise every record whose runtime equals
// run.
bool sqlite3_adt::update_record_column(u64 run, const char* column, u64 value) {
  if (!db_open) return false;
  i64 rowid = 0;
  if (known_record(run, rowid) == sql_lookup::failed) return false;
  sql_statement update;
  return update.prepare(db, "update " + quote_backticks(metadata_table) + " set " + quote_backticks(column) +
                                "=? where " + (rowid != 0 ? "rowid" : "runtime") + "=?;") &&
         update.bind_int64(1, static_cast<i64>(value)) &&
         update.bind_int64(2, rowid != 0 ? rowid : static_cast<i64>(run)) && update.run();
}

// Succeeds when the table is made, or when the results report that it already exists.
bool sqlite3_adt::create_ref_table() {
  if (!db_open) return false;
  sql_results results;
  std::string create = "create table " + quote_backticks(ref_table) + " (";
  for (size_t i = 0; i < std::size(ref_columns); ++i) {
    if (i > 0) create += ", ";
    create += quote_backticks(ref_columns[i].name) + " " + ref_columns[i].type;
    // One row per name: a second insert of a name fails, and the row there stays.
    if (i == 0) create += " primary key  not null";
  }
  create += ");";
  return sql_transaction(&results, this, {create}, &sql_results::sql_results_cb) || results.already_exists;
}

// Prepared before any transaction starts. last_update is stamped now and written back into row.
bool sqlite3_adt::insert_ref_row(sqlite_ref_row& row) {
  if (!db_open) return false;
  sql_statement insert;
  if (!insert.prepare(db, "insert into " + quote_backticks(ref_table) +
                              " (`table_name`,`last_rowid`,`last_update`) values(?,?,?);")) {
    return false;
  }
  sql_write_transaction transaction;
  // Inside the caller's transaction the row joins it.
  const bool own_transaction = !sql_in_transaction(db) && transaction.begin(db);
  row.last_update = sqlite_now();
  if (!insert.bind_text(1, row.table_name) || !insert.bind_int64(2, static_cast<i64>(row.last_rowid)) ||
      !insert.bind_int64(3, static_cast<i64>(row.last_update))) {
    return false;
  }
  const int rc = insert.step();
  // Finalized before the commit, so no statement of this call stays open on the connection.
  insert.finalize();
  // A name already registered keeps its row: the register is whole either way.
  if (rc != SQLITE_DONE && !is_constraint_failure(rc)) return false;
  // Only a set already loaded is extended; an unloaded one is read whole on first use.
  if (index_.ref_names_known) index_.ref_folded_names.insert(ascii_folded(row.table_name));
  return !own_transaction || transaction.commit();
}

bool sqlite3_adt::update_ref_row(const std::string& table, u64 last_rowid) {
  sql_statement update;
  return update_ref_row(update, table, last_rowid);
}

// The statement is prepared on the first call and rebound on later ones, so a caller can reuse it
// in a loop. A last_rowid of 0 takes the connection's last inserted rowid, e.g. after data rows up
// to rowid 120, update_ref_row(s, "t", 0) stores 120. The name is matched with binary collation,
// so case must agree.
bool sqlite3_adt::update_ref_row(sql_statement& update, const std::string& table, u64 last_rowid) {
  if (!db_open) return false;
  if (last_rowid == 0 && sqlite_functions.last_insert_rowid != nullptr) {
    last_rowid = static_cast<u64>(sqlite_functions.last_insert_rowid(db));
  }
  if (update.handle() == nullptr &&
      !update.prepare(db, "update " + quote_backticks(ref_table) +
                              " set `last_rowid`=?, `last_update`=? where table_name=? collate binary;")) {
    return false;
  }
  return update.bind_int64(1, static_cast<i64>(last_rowid)) &&
         update.bind_int64(2, static_cast<i64>(sqlite_now())) && update.bind_text(3, table) && update.run();
}

// out may be null. It is 0 on failure, when no row has that exact name, and when last_rowid is
// NULL.
sql_lookup sqlite3_adt::find_last_rowid(u64* out, const std::string& table) {
  u64 scratch = 0;
  if (out == nullptr) out = &scratch;
  *out = 0;
  if (!db_open) return sql_lookup::failed;
  sql_statement select;
  return first_u64(
      select,
      select.prepare(db, "select `last_rowid` from " + quote_backticks(ref_table) +
                             " where table_name=? collate binary;") &&
          select.bind_text(1, table),
      *out);
}

// The same exact, case-sensitive lookup with the value thrown away.
sql_lookup sqlite3_adt::table_in_ref(const std::string& table) { return find_last_rowid(nullptr, table); }

// stored starts as table, so an absent name hands back the input, and the two may be the same
// string. E.g. `ref` holds "Events" and the lookup is "events": the exact lookup is absent, the
// folded set holds "events", and the query returns "Events".
sql_lookup sqlite3_adt::stored_table_name(const std::string& table, std::string& stored) {
  if (&stored != &table) stored = table;
  if (!db_open) return sql_lookup::failed;
  // The name itself, through the index of `ref`; a search ignoring case reads every row, and
  // runs only where a name of another case may be there. Together the two compare names as
  // listed_in_ref does.
  const sql_lookup exact = table_in_ref(table);
  if (exact != sql_lookup::absent) return exact;
  if (!ref_may_hold_folded(table)) return sql_lookup::absent;
  sql_statement select;
  if (!select.prepare(db, "select `table_name` from " + quote_backticks(ref_table) +
                              " where table_name=? collate nocase order by table_name<>? limit 1;") ||
      !select.bind_text(1, table) || !select.bind_text(2, table) || sqlite_functions.column_text == nullptr) {
    return sql_lookup::failed;
  }
  const int rc = select.step();
  if (rc == SQLITE_DONE) return sql_lookup::absent;
  if (rc != SQLITE_ROW) return sql_lookup::failed;
  const unsigned char* text = sqlite_functions.column_text(select.handle(), 0);
  if (text != nullptr) stored = reinterpret_cast<const char*>(text);
  return sql_lookup::found;
}

// Collapses failure, absence and NULL into 0.
u64 sqlite3_adt::get_last_rowid(const std::string& table) {
  u64 last = 0;
  find_last_rowid(&last, table);
  return last;
}

// Keyed by exact name; for duplicate names emplace keeps the first row read. Rows with fewer than
// two fields are skipped. An empty `ref` returns false even when the query succeeded.
bool sqlite3_adt::get_ref_records(std::map<std::string, u64>& map) {
  map.clear();
  if (!db_open) return false;
  sql_results results;
  if (!sql_transaction(&results, this, {ref_listing_query(ref_table)}, &sql_results::sql_results_cb)) return false;
  for (const std::vector<std::string>& row : results.rows) {
    if (row.size() < 2) continue;
    u64 last = 0;
    parse_u64_string(row[1], last);
    map.emplace(row[0], last);
  }
  return !map.empty();
}

namespace {

// The rows of `ref` handed on as they come, one per name.
struct ref_row_stream {
  // Borrowed from each_ref_record, which outlives the exec call.
  const std::function<bool(const std::string&, u64)>* on_row = nullptr;
  // With the rows ordered by name, a repeated name follows its first row, so comparing with the
  // last one passed on is enough to drop it.
  bool any = false;
  std::string last_name;
};

// Returning 1 stops the exec, which then returns a non-OK code, so sql_exec_statements reports
// false when on_row asks to stop.
int ref_row_stream_cb(void* context, int count, char** values, char**) {
  auto& stream = *static_cast<ref_row_stream*>(context);
  // A row too short to read is skipped, not treated as an error.
  if (count < 2 || values == nullptr) return 0;
  std::string name = values[0] != nullptr ? values[0] : "";
  if (stream.any && name == stream.last_name) return 0;
  u64 last = 0;
  parse_u64_string(values[1] != nullptr ? values[1] : "", last);
  if (!(*stream.on_row)(name, last)) return 1;
  stream.any = true;
  stream.last_name = std::move(name);
  return 0;
}

}  // namespace

bool sqlite3_adt::each_ref_record(const std::function<bool(const std::string&, u64)>& on_row) {
  if (!db_open) return false;
  ref_row_stream stream;
  stream.on_row = &on_row;
  // Ordered as the names' texts compare byte by byte; of rows that share a name the first
  // stored stays, as in get_ref_records.
  return sql_exec_statements(&stream, this,
                             {"select `table_name`, `last_rowid` from " + quote_backticks(ref_table) +
                              " order by cast(`table_name` as text) collate binary, rowid;"},
                             &ref_row_stream_cb);
}

// One entry per row, duplicates included, with "" for a row without fields. False when empty.
bool sqlite3_adt::get_ref_table_names(std::vector<std::string>& list) {
  list.clear();
  if (!db_open) return false;
  sql_results results;
  if (!sql_transaction(&results, this, {ref_listing_query(ref_table)}, &sql_results::sql_results_cb)) return false;
  list.reserve(results.rows.size());
  for (const std::vector<std::string>& row : results.rows) list.push_back(row.empty() ? std::string() : row[0]);
  return !list.empty();
}

// Registers the new table in `ref` after making it.
bool sqlite3_adt::create_metadata_table() {
  if (!db_open) return false;
  std::string create = "create table " + quote_backticks(metadata_table) + " (";
  for (const stored_column& column : metadata_table_columns()) {
    // Only the opening parenthesis precedes the first column, so every later one gets a comma.
    if (create.back() != '(') create += ", ";
    create += quote_backticks(column.name) + " " + column.type;
  }
  create += ");";
  sql_results results;
  // When the table already exists, this returns true without touching `ref`.
  if (!sql_transaction(&results, this, {create}, &sql_results::sql_results_cb)) return results.already_exists;
  sqlite_ref_row register_row;
  register_row.table_name = metadata_table;
  // A row of that name already there counts as made; a failed insert leaves the table
  // unregistered, which no update of a row that is not there can mend.
  return insert_ref_row(register_row);
}

// The insert names every column in metadata_columns order with one "?" each, and
// bind_metadata_columns fills them from row.
bool sqlite3_adt::insert_metadata_row(sqlite_metadata_row& row) {
  if (!db_open) return false;
  std::string names;
  std::string parameters;
  for (int column = 0; column < sqlite_metadata_row::column_count; ++column) {
    if (column > 0) {
      names += ',';
      parameters += ',';
    }
    names += quote_backticks(metadata_columns[column]);
    parameters += '?';
  }
  sql_statement insert;
  if (!insert.prepare(db, "insert into " + quote_backticks(metadata_table) + " (" + names + ") values(" +
                              parameters + ");")) {
    return false;
  }
  sql_write_transaction transaction;
  const bool own_transaction = transaction.begin(db);
  // A step that ends well may still have stored nothing: a rule of the database that drops a
  // row says nothing of it.
  if (!bind_metadata_columns(insert, 1, row, 0, sqlite_metadata_row::column_count) ||
      insert.step() != SQLITE_DONE || sqlite3_changes(db) != 1) {
    return false;
  }
  insert.finalize();
  // The rowid and runtime are cached for known_record, which later lets updates of this run go by
  // rowid.
  if (sqlite_functions.last_insert_rowid != nullptr) {
    index_.record_rowid = sqlite_functions.last_insert_rowid(db);
    index_.record_runtime = row.runtime;
  }
  note_runtime(row.runtime);
  if (own_transaction && !transaction.commit()) return false;
  // Runs after the commit; the last inserted rowid is still the metadata row, so `ref` records it
  // for the metadata table, and this update's result is the call's result.
  return update_ref_row(metadata_table, 0);
}

// runtime is parameter 1 and takes new_runtime, not row.runtime. Columns 1 to 20 take parameters 2
// to 21, and the key is parameter 22, for the 22 names in metadata_columns. The key is the
// verified cached rowid when there is one, otherwise the old runtime.
bool sqlite3_adt::update_metadata_row(u64 old_runtime, u64 new_runtime, sqlite_metadata_row& row) {
  if (!db_open) return false;
  // Every column but row_data_end; the record keeps the end it was given.
  constexpr int updated_columns = sqlite_metadata_row::column_count - 1;
  std::string sql = "update " + quote_backticks(metadata_table) + " set ";
  for (int column = 0; column < updated_columns; ++column) {
    if (column > 0) sql += ", ";
    sql += quote_backticks(metadata_columns[column]);
    sql += "=?";
  }
  i64 rowid = 0;
  if (known_record(old_runtime, rowid) == sql_lookup::failed) return false;
  sql += rowid != 0 ? " where rowid=?;" : " where runtime=?;";
  sql_statement update;
  if (!update.prepare(db, sql) || !update.bind_int64(1, static_cast<i64>(new_runtime)) ||
      !bind_metadata_columns(update, 2, row, 1, updated_columns) ||
      !update.bind_int64(updated_columns + 1, rowid != 0 ? rowid : static_cast<i64>(old_runtime)) || !update.run()) {
    return false;
  }
  // Only a rowid match proves that the cached record is the one renamed.
  if (rowid != 0) index_.record_runtime = new_runtime;
  note_runtime(new_runtime);
  return true;
}

bool sqlite3_adt::update_row_data_start(u64 run, u64 value) {
  return update_record_column(run, "row_data_start", value);
}

// A value of 0 without keep_zero takes the connection's last inserted rowid, the end of the data
// just written. keep_zero stores 0 as given.
bool sqlite3_adt::update_row_data_end(u64 run, u64 value, bool keep_zero) {
  if (!db_open) return false;
  if (value == 0 && !keep_zero && sqlite_functions.last_insert_rowid != nullptr) {
    value = static_cast<u64>(sqlite_functions.last_insert_rowid(db));
  }
  return update_record_column(run, "row_data_end", value);
}

// Prepared once and rebound per call like the ref update; this form always matches by runtime,
// never by the cached rowid.
bool sqlite3_adt::update_row_data_end(sql_statement& update, u64 run, u64 value, bool keep_zero) {
  if (!db_open) return false;
  if (value == 0 && !keep_zero && sqlite_functions.last_insert_rowid != nullptr) {
    value = static_cast<u64>(sqlite_functions.last_insert_rowid(db));
  }
  if (update.handle() == nullptr &&
      !update.prepare(db, "update " + quote_backticks(metadata_table) + " set `row_data_end`=? where runtime=?;")) {
    return false;
  }
  return update.bind_int64(1, static_cast<i64>(value)) && update.bind_int64(2, static_cast<i64>(run)) &&
         update.run();
}

// Checks in order the verified cached record, the ceiling (e.g. ceiling 250 and run 300 give
// absent without a query), then a query by runtime.
sql_lookup sqlite3_adt::runtime_exists(u64 run) {
  if (!db_open) return sql_lookup::failed;
  i64 rowid = 0;
  const sql_lookup known = known_record(run, rowid);
  if (known != sql_lookup::absent) return known;
  if (later_than_every_record(run)) return sql_lookup::absent;
  sql_statement select;
  u64 stored = 0;
  return first_u64(
      select,
      select.prepare(db, "select `runtime` from " + quote_backticks(metadata_table) + " where runtime=?;") &&
          select.bind_int64(1, static_cast<i64>(run)),
      stored);
}

// Returns 0 for a closed connection, a failed read, a missing record and a NULL end alike;
// start_run reads 0 as "the previous record holds no data".
u64 sqlite3_adt::get_row_data_end(u64 run) {
  if (!db_open) return 0;
  i64 rowid = 0;
  if (known_record(run, rowid) == sql_lookup::failed) return 0;
  sql_statement select;
  u64 end = 0;
  first_u64(select,
            select.prepare(db, "select `row_data_end` from " + quote_backticks(metadata_table) + " where " +
                                   (rowid != 0 ? "rowid" : "runtime") + "=?;") &&
                select.bind_int64(1, rowid != 0 ? rowid : static_cast<i64>(run)),
            end);
  return end;
}

bool sqlite3_adt::get_metadata_records(std::map<u64, sqlite_metadata_row>& map) {
  map.clear();
  if (!db_open) return false;
  sql_results results;
  // The map reaches sql_metadata_cb through results.context.
  results.context = &map;
  return sql_transaction(&results, this, {"select * from " + quote_backticks(metadata_table) + ";"},
                         &sqlite3_adt::sql_metadata_cb) &&
         !map.empty();
}

// Column names are captured once, from the first row. A row that does not fit a metadata row, or a
// missing map, stops the exec with 1. Rows are keyed by runtime, and for a duplicate emplace keeps
// the first one.
int sqlite3_adt::sql_metadata_cb(void* context, int count, char** values, char** names) {
  auto* results = static_cast<sql_results*>(context);
  if (results == nullptr) return 0;
  auto* map = static_cast<std::map<u64, sqlite_metadata_row>*>(results->context);
  if (map == nullptr) return 1;
  if (results->names.empty() && names != nullptr) {
    for (int column = 0; column < count; ++column) {
      results->names.emplace_back(names[column] != nullptr ? names[column] : "");
    }
  }
  sqlite_metadata_row row;
  if (!row.set_from_columns(results->names, count, values)) return 1;
  map->emplace(row.runtime, std::move(row));
  return 0;
}

namespace {

// The rows of `metadata` handed on as they come, one per runtime.
struct metadata_row_stream {
  // Borrowed from each_metadata_record for the duration of the exec.
  const std::function<bool(const sqlite_metadata_row&)>* on_row = nullptr;
  std::vector<std::string> names;
  bool any = false;
  u64 last_runtime = 0;
  // Reused for every row; set_from_columns clears it before each fill.
  sqlite_metadata_row row;
};

int metadata_row_stream_cb(void* context, int count, char** values, char** names) {
  auto& stream = *static_cast<metadata_row_stream*>(context);
  if (stream.names.empty() && names != nullptr) {
    for (int column = 0; column < count; ++column) {
      stream.names.emplace_back(names[column] != nullptr ? names[column] : "");
    }
  }
  if (!stream.row.set_from_columns(stream.names, count, values)) return 1;
  // Rows come ordered by runtime, then rowid, so only the first stored record of each runtime is
  // passed on.
  if (stream.any && stream.row.runtime == stream.last_runtime) return 0;
  if (!(*stream.on_row)(stream.row)) return 1;
  stream.any = true;
  stream.last_runtime = stream.row.runtime;
  return 0;
}

}  // namespace

bool sqlite3_adt::each_metadata_record(const std::function<bool(const sqlite_metadata_row&)>& on_row) {
  if (!db_open) return false;
  metadata_row_stream stream;
  stream.on_row = &on_row;
  // Of records that share a runtime the first stored stays, as in get_metadata_records.
  return sql_exec_statements(&stream, this,
                             {"select * from " + quote_backticks(metadata_table) + " order by `runtime`, rowid;"},
                             &metadata_row_stream_cb);
}

stored_object sqlite3_adt::find_stored_object(const std::string& name, std::string& stored) {
  stored.clear();
  if (!db_open) return stored_object::missing;
  // The kind comes from the schema as the library read it: a virtual table is a "table" in
  // sqlite_master too.
  sql_statement query;
  if (!query.prepare(db,
                     "select m.name, l.type from sqlite_master m left join pragma_table_list l on l.schema = 'main' "
                     "and l.name = m.name where m.type in ('table','view') and m.name = ? collate nocase limit 1;") ||
      !query.bind_text_copy(1, name)) {
    return stored_object::unreadable;
  }
  const int named = query.step();
  if (named == SQLITE_DONE) return stored_object::missing;
  if (named != SQLITE_ROW) return stored_object::unreadable;
  const auto text_of = [&](int column) {
    const unsigned char* text = sqlite_functions.column_text(query.handle(), column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
  };
  stored = text_of(0);
  const std::string kind = text_of(1);
  if (kind == "view") return stored_object::view;
  if (kind == "virtual") return stored_object::virtual_table;
  // A shadow table is the stored part of a virtual table: a table like any other.
  if (kind != "table" && kind != "shadow") return stored_object::other;
  sql_statement computed;
  if (!computed.prepare(db, "select 1 from pragma_table_xinfo(?, 'main') where hidden = 2 limit 1;") ||
      !computed.bind_text_copy(1, stored)) {
    return stored_object::unreadable;
  }
  const int found = computed.step();
  if (found == SQLITE_ROW) return stored_object::computed_columns;
  return found == SQLITE_DONE ? stored_object::table : stored_object::unreadable;
}

// Returns 0 for a closed connection, a failed query, an empty table and a NULL max alike.
u64 sqlite3_adt::get_max_rowid(const std::string& table) {
  if (!db_open) return 0;
  sql_results results;
  if (!sql_transaction(&results, this, {"select MAX(rowid) from " + quote_brackets(table) + ";"},
                       &sql_results::sql_results_cb) ||
      results.rows.empty() || results.rows[0].empty()) {
    return 0;
  }
  u64 value = 0;
  parse_u64_string(results.rows[0][0], value);
  return value;
}

// A failing transaction is logged, and then any rows gathered before the failure are still handed
// back; only an empty result returns false.
bool sqlite3_adt::generic_sql_select(std::vector<std::string>& names, std::vector<std::vector<std::string>>& rows,
                                     const std::string& statement, cmd_params* params) {
  names.clear();
  rows.clear();
  if (!db_open || statement.empty()) return false;
  sql_results results;
  if (!sql_transaction(&results, this, {statement}, &sql_results::sql_results_cb)) {
    cmd_params::diag_printf(params, "sqlite3_adt::generic_sql_select: prob calling sql_transaction");
    debug_trace_stream_if_enabled(params, results.messages);
  }
  if (results.rows.empty()) {
    cmd_params::diag_printf(params, "sqlite3_adt::generic_sql_select: no rows returned");
    return false;
  }
  names = std::move(results.names);
  rows = std::move(results.rows);
  return true;
}

// A runtime equal to previous, e.g. two runs in one clock tick at 1000, is bumped to 1001 so that
// records stay distinct. With chain and a previous run, the record is marked chunk 1 and keeps any
// parent already set.
bool sqlite3_adt::start_run(u64* new_runtime, u64 previous, sqlite_metadata_row& row, bool chain) {
  if (!db_open || new_runtime == nullptr) return false;
  *new_runtime = sqlite_now();
  if (*new_runtime == previous) *new_runtime += 1;
  if (chain && previous != 0) {
    row.chunk = 1;
    if (row.parent == 0) row.parent = previous;
  } else {
    row.chunk = 0;
    row.parent = 0;
  }
  // The previous record ends some data, so the new run gets its own record. Its data starts after
  // the last rowid registered for its table, e.g. last_rowid 40 gives 41.
  if (get_row_data_end(previous) != 0) {
    row.row_data_start = get_last_rowid(row.data_tbl_name) + 1;
    row.runtime = *new_runtime;
    runtime = *new_runtime;
    return insert_metadata_row(row);
  }
  // The previous record holds no data, so it is reused under the new runtime instead, as a record
  // of its own with no chunk or parent.
  row.chunk = 0;
  row.parent = 0;
  row.row_data_start = get_last_rowid(row.data_tbl_name) + 1;
  const bool renamed = update_metadata_row(previous, *new_runtime, row);
  runtime = *new_runtime;
  return renamed;
}

// The statements run one by one through exec, each error text is freed, and the first non-OK
// result stops the rest. The context must not be null, because the callbacks dereference it.
bool sql_exec_statements(void* context, sqlite_wrapper* connection, const std::vector<std::string>& statements,
                         sqlite3_callback callback) {
  if (connection == nullptr || connection->db == nullptr || statements.empty() || context == nullptr ||
      sqlite_functions.exec == nullptr) {
    return false;
  }
  for (const std::string& statement : statements) {
    char* error_text = nullptr;
    const int rc = sqlite_functions.exec(connection->db, statement.c_str(), callback, context, &error_text);
    sqlite3_free(error_text);
    if (rc != SQLITE_OK) return false;
  }
  return true;
}
