/*
 * Builds the generic_data table's create and insert statements once from one column list, binds a
 * row's values in that list's order, maps a field code onto generic_hdr, and writes the
 * column-name lines. Both statements are made on their first call from generic_data_columns, so
 * parameters 1 to 9 of bind_generic_data_row must follow that array's order; changing a column
 * means changing both the array and the binder.
 */
#include "sqlite_store/sqlite_generic_data.h"

#include "sqlite_store/bodyfile_columns.h"
#include "sqlite_store/sql_results.h"

// A function-local static: built on the first call and kept until the program ends, so the
// returned reference stays valid.
const std::string& generic_data_table_name() {
  static const std::string name = "generic_data";
  return name;
}

namespace {

// In table order; bind_generic_data_row binds them in this order.
constexpr stored_column generic_data_columns[] = {
    {"metaref", "integer"}, {"val1", "integer"}, {"val2", "integer"}, {"val3", "integer"}, {"val4", "integer"},
    {"val5", "integer"},    {"str1", "varchar"}, {"str2", "varchar"}, {"desired_output", "varchar"}};

}  // namespace

std::span<const stored_column> generic_data_table_columns() { return generic_data_columns; }

const std::string& generic_data_create_statement() {
  // Made once, on the first call; each name is written as quote_backticks gives it, followed by a
  // blank and its SQL type.
  static const std::string statement = [] {
    std::string create = "create table [generic_data] (";
    for (const stored_column& column : generic_data_columns) {
      // The text ends in '(' only before the first column, so ", " is left out once: "(`metaref`
      // integer, `val1` integer, ...".
      if (create.back() != '(') create += ", ";
      create += quote_backticks(column.name) + " " + column.type;
    }
    return create + ");";
  }();
  return statement;
}

const std::string& generic_data_insert_statement() {
  // names and parameters grow in step, so the nine columns give nine '?':
  // "values(?,?,?,?,?,?,?,?,?);".
  static const std::string statement = [] {
    std::string names;
    std::string parameters;
    for (const stored_column& column : generic_data_columns) {
      if (!names.empty()) {
        names += ',';
        parameters += ',';
      }
      names += quote_backticks(column.name);
      parameters += '?';
    }
    return "insert into `generic_data` (" + names + ") values(" + parameters + ");";
  }();
  return statement;
}

// The && chain stops at the first refused binding and returns false, so the parameters after it
// keep whatever they held before.
bool bind_generic_data_row(sql_statement& insert, u64 batch_runtime, u64 val1, u64 val2, u64 val3, u64 val4,
                           u64 val5, sql_static_text str1, sql_static_text str2, sql_static_text desired_output) {
  // Unsigned values keep their bits in the signed 64-bit column and read back unchanged.
  return insert.bind_int64(1, static_cast<i64>(batch_runtime)) && insert.bind_int64(2, static_cast<i64>(val1)) &&
         insert.bind_int64(3, static_cast<i64>(val2)) && insert.bind_int64(4, static_cast<i64>(val3)) &&
         insert.bind_int64(5, static_cast<i64>(val4)) && insert.bind_int64(6, static_cast<i64>(val5)) &&
         insert.bind_text(7, str1) && insert.bind_text(8, str2) && insert.bind_text(9, desired_output);
}

bool generic_hdr::set_field(u32 code, u64 value, const std::string& text) {
  // Only the low byte counts, so 0x101 sets val1 just as 1 does; each case is a single bit, so a
  // code such as 3 matches none and leaves every field as it was.
  switch (code & 0xFF) {
    case 1: val1 = value; return true;
    case 2: val2 = value; return true;
    case 4: val3 = value; return true;
    case 8: val4 = value; return true;
    case 16: val5 = value; return true;
    case 32: str1 = text; return true;
    case 64: str2 = text; return true;
    default: return false;
  }
}

void write_l2t_header(std::ostream& out, const std::string& separator, l2t_columns columns) {
  static const char* const common_names[] = {"timezone", "MACB",    "source",   "sourcetype", "type",
                                             "user",     "host",    "short",    "desc",       "version",
                                             "filename", "inode",   "notes",    "format",     "extra"};
  static const char* const extended_names[] = {"ref count",    "extension",     "size data", "inode seqnum",
                                               "parent inode", "parent seqnum", "clusters",  "header info"};
  // With separator "," and neither switch the line reads "date,time,timezone,MACB,...,extra"; each
  // later name is preceded by separator.
  if (columns.one_datetime_column) {
    out << "date/time";
  } else {
    out << "date" << separator << "time";
  }
  for (const char* name : common_names) out << separator << name;
  if (columns.extended) {
    for (const char* name : extended_names) out << separator << name;
  }
}

void write_bodyfile_col_hdrs(std::ostream& out) { write_bodyfile_header(out); }
