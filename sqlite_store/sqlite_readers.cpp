#include "sqlite_store/sqlite_readers.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <ostream>
#include <set>
#include <string_view>
#include <vector>

#include "framework/cmdline/qz_cmd_params.h"
#include "framework/cmdline/qz_console.h"
#include "framework/cmdline/qz_refusal_reason.h"
#include "framework/io/qz_interrupt.h"
#include "framework/io/qz_output_file.h"
#include "framework/io/qz_platform.h"
#include "framework/io/qz_portable_dir.h"
#include "framework/io/uni_fileio.h"
#include "framework/io/uni_output.h"
#include "framework/text/qz_join.h"
#include "framework/text/qz_md5.h"
#include "framework/text/qz_split.h"
#include "framework/text/qz_string.h"
#include "framework/time/qz_variant.h"
#include "framework/text/qz_number_parse.h"
#include "framework/text/uni_unicode.h"
#include "sqlite_store/sql_results.h"
#include "sqlite_store/sqlite_artifact.h"
#include "sqlite_store/sqlite_wrapper.h"

namespace {

// How values are joined into one CSV line: the separator, and the character of it that a
// value must not carry (a value holding it would add a column) with its stand-in.
struct csv_line_format {
  std::string separator = "|";
  char guarded = '|';
  char replacement = ';';
  // "-enable_quoted_csv_fields": the quoted part that opens a value is read as text, separators
  // and all, and is written as it stands.
  bool keeps_quoted_parts = false;
};

// The run's separator settings: separator_text, the character it stands for and the run's
// stand-in for that character (a blank where the run has none). A separator of several
// characters without such a character is guarded as a whole.
csv_line_format line_format_of(const cmd_params& tool) {
  csv_line_format format;
  format.separator = tool.separator_text;
  if (tool.separator_char != 0 && format.separator.find(tool.separator_char) != std::string::npos) {
    format.guarded = tool.separator_char;
  } else {
    format.guarded = format.separator.size() == 1 ? format.separator[0] : 0;
  }
  const bool run_replacement = tool.separator_char == format.guarded && tool.separator_replacement != 0 &&
                               tool.separator_replacement != format.guarded;
  format.replacement = run_replacement ? tool.separator_replacement : ' ';
  return format;
}

// Appends value with its line ends made visible and the guarded character replaced (past the
// quoted part that opens it when quoted parts are kept); zero bytes in it are kept.
void append_value(std::string& line, std::string_view value, const csv_line_format& format) {
  size_t start = line.size();
  line += value;
  if (line.find_first_of("\r\n", start) != std::string::npos) {
    std::string marked = line.substr(start);
    mark_line_endings(marked);
    line.replace(start, std::string::npos, marked);
  }
  if (format.keeps_quoted_parts) start += quoted_prefix_length(std::string_view(line).substr(start), 0);
  if (format.guarded != 0) {
    for (size_t i = line.find(format.guarded, start); i != std::string::npos;
         i = line.find(format.guarded, i + 1)) {
      line[i] = format.replacement;
    }
  } else if (format.separator.size() > 1) {
    for (size_t i = line.find(format.separator, start); i != std::string::npos;
         i = line.find(format.separator, i + 1)) {
      line.replace(i, format.separator.size(), 1, ' ');
    }
  }
}

void append_value(std::string& line, const char* value, const csv_line_format& format) {
  append_value(line, std::string_view(value != nullptr ? value : ""), format);
}

void append_value(std::string& line, const std::string& value, const csv_line_format& format) {
  append_value(line, std::string_view(value), format);
}

// Why a reader leaves what a name stands for unread, for a message.
const char* refusal_of(stored_object kind) {
  switch (kind) {
    case stored_object::missing:
      return "the database has no such table";
    case stored_object::view:
      return "it is a view, not a table";
    case stored_object::virtual_table:
      return "it is a virtual table, not a stored one";
    case stored_object::computed_columns:
      return "it has columns computed when read, not stored";
    default:
      return "it is not a table";
  }
}

// One statement that reads every row of a table found by find_stored_object.
std::string select_all(const std::string& table) { return "select * from " + quote_backticks(table) + ";"; }

// Whether table holds a row: SQLITE_ROW, SQLITE_DONE, or the library's error code when it
// cannot be read (the connection's failure_text says why).
int first_row_of(sqlite3_artifact& store, const std::string& table) {
  sql_statement query;
  if (!query.prepare(store.db, "select 1 from " + quote_backticks(table) + " limit 1;")) return SQLITE_ERROR;
  return query.step();
}

// ---- The single-table dump ----

struct table_dump {
  std::ostream* out = nullptr;
  csv_line_format format;
  bool quoted = false;  // values between double quotes ("-enable_quoted_csv_fields")
  bool raw = false;     // no hex form for values holding control or non-ASCII bytes
  bool header_written = false;
  bool interrupted = false;  // a signal stopped the rows
  bool write_failed = false;  // a write failed: no later row was begun
  u64 rows = 0;
  std::string line;
};

bool needs_hex_form(const std::string& value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) return true;
  }
  return false;
}

// A JSON object value is kept as it is, unless it holds the separator.
bool keeps_own_form(const std::string& value, const csv_line_format& format) {
  return value.size() >= 3 && value[0] == '{' && value[1] == '"' &&
         (format.guarded == 0 || value.find(format.guarded) == std::string::npos);
}

void append_dump_value(table_dump& dump, const std::string& text) {
  std::string& line = dump.line;
  std::string value = text;
  mark_line_endings(value);
  if (!dump.raw && needs_hex_form(value)) {
    std::string hex;
    bytes_to_hex(hex, reinterpret_cast<const u8*>(value.data()), static_cast<i32>(value.size()), true);
    line += "hex={";
    line += hex;
    line += '}';
  } else if (dump.quoted && !keeps_own_form(value, dump.format)) {
    // Quotes inside are doubled, so that the field reads back as it was.
    line += '"';
    for (const char c : value) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  } else if (dump.quoted) {
    line += value;
  } else {
    append_value(line, value, dump.format);
  }
}

// One row of the dump. Values come with their lengths, so a zero byte does not end one.
int dump_row(void* context, std::vector<std::string>& values, std::vector<std::string>& names, u8, void*, void*) {
  table_dump& dump = *static_cast<table_dump*>(context);
  // A row is begun only when it can be ended: the output keeps whole lines.
  if (interrupt_signal() != 0) {
    dump.interrupted = true;
    return 1;
  }
  ++dump.rows;
  std::string& line = dump.line;
  line.clear();
  if (!dump.header_written) {
    dump.header_written = true;
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) line += dump.format.separator;
      append_value(line, names[i], dump.format);
    }
    line += '\n';
  }
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += dump.format.separator;
    append_dump_value(dump, values[i]);
  }
  line += '\n';
  dump.out->write(line.data(), static_cast<std::streamsize>(line.size()));
  uni::mark_row_end(*dump.out);
  if (dump.out->good()) return 0;
  dump.write_failed = true;
  return 1;
}

// A dump into out with the run's separator and quoting.
table_dump dump_into(std::ostream* out, const cmd_params& tool, bool raw) {
  table_dump dump;
  dump.out = out;
  dump.format = line_format_of(tool);
  dump.quoted = tool.quoted_fields != 0;
  dump.raw = raw;
  return dump;
}

// Dumps table (checked by find_stored_object) into dump.out; false when the rows did not all
// come (dump tells whether a signal or a write stopped them).
bool dump_rows(table_dump& dump, sqlite3* db, const std::string& table) {
  return sql_select_each_named(&dump, 0, nullptr, nullptr, db, select_all(table), dump_row, 1);
}

// ---- The data-table export ----

const char* run_time_of(const sqlite_metadata_row& run) {
  // notes holds "Runtime: " and the producing tool's run time.
  return run.notes.size() >= 10 ? run.notes.c_str() + 9 : "";
}

// The file name of a table's export in its folder: its cleaned name with ".csv"; a name already
// taken in this run (the cleaning, or a folder that ignores case, can make two tables one
// name) gets "-2", "-3", ... so that no export replaces another.
std::string export_name(const std::string& table, std::set<std::string>& used) {
  std::string base;
  sanitize_identifier(base, table);
  if (base.empty()) base = "table";
  std::string name = base + ".csv";
  for (int copy = 2;; ++copy) {
    std::string key = name;
    if (used.insert(to_lower(key)).second) break;
    name = base + "-" + std::to_string(copy) + ".csv";
  }
  return name;
}

// inputs with the database read, and the files the library keeps beside the file its name
// finally leads to, whether or not the run entered them.
run_files database_inputs(run_files inputs, const std::string& db_path) {
  const std::string database = qz_platform::final_path(db_path);
  inputs.add_path(database, "the database being read");
  for (const char* suffix : database_companion_suffixes) inputs.add_path(database + suffix, "the database being read");
  return inputs;
}

// The files no export may be: the run's own (tool.own_files) and the database read with the
// files beside it (database_inputs).
run_files export_inputs(const cmd_params& tool, const std::string& db_path) {
  return database_inputs(tool.own_files, db_path);
}

// One row of a data-table export. Values come with their lengths, so a zero byte does not end one.
int data_table_row(void* context, std::vector<std::string>& values, std::vector<std::string>& names, u8, void*,
                   void*) {
  return static_cast<sql_data_table_to_fileio*>(context)->write_row(values, names);
}

// "prob writing <file>: <why>; it is incomplete" for an export that could not be written, shown
// as messages show it, and what cutting it back to its last whole line left (incomplete_output).
std::string unwritten_export(const std::string& shown, int error, const uni::row_cut& cut) {
  return "prob writing " + shown + reason_suffix(uni::fileio::error_text(error)) + "; " +
         incomplete_output("it", cut.part_of_row_left, uni::fileio::error_text(cut.error)) + "\n";
}

}  // namespace

// ---- sql_data_table_to_fileio ----

sql_data_table_to_fileio::sql_data_table_to_fileio() { clear(); }

sql_data_table_to_fileio::~sql_data_table_to_fileio() = default;

void sql_data_table_to_fileio::clear() {
  row_count = 0;
  table.clear();
  name_count = 0;
  out_file = nullptr;
  first_row = 1;
  runs.clear();
  tool_context = nullptr;
  extra_args_column = 0;
  unmatched_rows = 0;
  quoted_fields = 0;
  interrupted = 0;
  line_.clear();
}

int sql_data_table_to_fileio::sql_data_table_cb(void* context, int count, char** values, char** names) {
  auto* results = static_cast<sql_results*>(context);
  if (results == nullptr || results->context == nullptr) return 1;
  sql_data_table_to_fileio& self = *static_cast<sql_data_table_to_fileio*>(results->context);
  std::vector<std::string> row_values;
  std::vector<std::string> row_names;
  for (int i = 0; i < count; ++i) {
    row_values.emplace_back(values != nullptr && values[i] != nullptr ? values[i] : "");
    row_names.emplace_back(names != nullptr && names[i] != nullptr ? names[i] : "");
  }
  return self.write_row(row_values, row_names);
}

const sqlite_metadata_row* sql_data_table_to_fileio::run_named_by(const std::string& metaref) const {
  // The store binds the runtime as an integer, read back as plain decimal digits; any other
  // text names no run.
  u64 runtime = 0;
  const char* end = metaref.data() + metaref.size();
  const auto [stop, error] = std::from_chars(metaref.data(), end, runtime);
  if (metaref.empty() || error != std::errc() || stop != end) return nullptr;
  const auto match = runs.find(runtime);
  return match != runs.end() ? &match->second : nullptr;
}

int sql_data_table_to_fileio::write_row(const std::vector<std::string>& values, const std::vector<std::string>& names) {
  std::ostream* out = out_file != nullptr ? out_file->get_output_stream() : nullptr;
  // A row is begun only when it can be ended: the file keeps whole lines.
  if (out == nullptr || !out->good()) return 1;
  if (interrupt_signal() != 0) {
    interrupted = 1;
    return 1;
  }

  ++row_count;
  // A row names its batch in [metaref], not by where it stands: rows deleted or added after the
  // fact move the others, but never change what they name.
  const sqlite_metadata_row* run = values.empty() ? nullptr : run_named_by(values[0]);
  if (run == nullptr) ++unmatched_rows;

  csv_line_format format;
  if (tool_context != nullptr && tool_context->separator_text != "|") format = line_format_of(*tool_context);
  format.keeps_quoted_parts = quoted_fields != 0;
  const std::string& s = format.separator;
  const size_t value_columns = values.empty() ? 0 : values.size() - 1;
  std::string& line = line_;
  line.clear();

  if (first_row) {
    first_row = 0;
    // The first row's run record names the columns; where that row names none, the table's
    // earliest record, normally the one whose columns made the table.
    const sqlite_metadata_row* header_run = run != nullptr ? run : runs.empty() ? nullptr : &runs.begin()->second;
    if (header_run != nullptr) {
      std::vector<std::string> header;
      split_text_bytes(header_run->col_hdrs, '|', header, {.trim = true, .keep_empty = true});
      name_count = header.size();
      if (s != "|" && !header.empty()) {
        for (size_t i = 0; i < header.size(); ++i) {
          if (i > 0) line += s;
          append_value(line, header[i], format);
        }
      } else {
        line += header_run->col_hdrs;
      }
    } else {
      // A table without run records: its own column names stand in.
      name_count = value_columns;
      for (size_t i = 1; i <= value_columns; ++i) {
        if (i > 1) line += s;
        append_value(line, i < names.size() ? names[i] : std::string(), format);
      }
    }
    for (size_t i = name_count; i < value_columns; ++i) line += s;
    append_run_record_column_names(line, s, extra_args_column, true);
    line += '\n';
  }

  for (size_t i = 1; i <= value_columns; ++i) {
    append_value(line, values[i], format);
    line += s;
  }
  static const sqlite_metadata_row no_run;
  const sqlite_metadata_row& record = run != nullptr ? *run : no_run;
  append_value(line, record.toolname, format);
  line += s;
  append_value(line, run_time_of(record), format);
  line += s;
  append_value(line, record.artifact_type, format);
  line += s;
  if (extra_args_column) {
    append_value(line, record.extra_args, format);
    line += s;
  }
  append_value(line, record.file_other, format);
  line += s;
  append_value(line, record.file, format);
  line += '\n';
  out->write(line.data(), static_cast<std::streamsize>(line.size()));
  uni::mark_row_end(*out);
  return out->good() ? 0 : 1;
}

// ---- The exports of sqlite3_artifact ----

reader_outcome sqlite3_artifact::readable_table(const std::string& name, std::string& stored,
                                                const char* consequence, bool report_missing) {
  const stored_object kind = find_stored_object(name, stored);
  if (kind == stored_object::table) return reader_outcome::found;
  if (kind == stored_object::unreadable) {
    report_unread(name, consequence, failure_text(), std::string());
    return reader_outcome::failed;
  }
  if (kind == stored_object::missing && !report_missing) return reader_outcome::none;
  report("prob reading table %s, %s: %s\n", escape_invalid_utf8(name).c_str(), consequence, refusal_of(kind));
  return reader_outcome::failed;
}

std::string sqlite3_artifact::read_failure() const {
  // A row callback that stops its query makes the library end it as aborted: no read failed.
  if (db == nullptr || (sqlite3_extended_errcode(db) & 0xff) == SQLITE_ABORT) return std::string();
  return failure_text();
}

void sqlite3_artifact::report_unread(const std::string& name, const char* consequence, const std::string& why,
                                     const std::string& incomplete) {
  const std::string shown = escape_invalid_utf8(name) + " of " + escape_invalid_utf8(db_path);
  if (consequence != nullptr) {
    report("prob reading table %s, %s%s\n", shown.c_str(), consequence, reason_suffix(why).c_str());
  } else {
    report("prob reading table %s%s; %s is incomplete\n", shown.c_str(), reason_suffix(why).c_str(),
           escape_invalid_utf8(incomplete).c_str());
  }
}

reader_outcome sqlite3_artifact::unread_or_none(const std::string& name, const char* consequence,
                                                const std::string& incomplete) {
  const std::string why = read_failure();
  if (why.empty()) return reader_outcome::none;
  report_unread(name, consequence, why, incomplete);
  return reader_outcome::failed;
}

reader_outcome sqlite3_artifact::list_metadata_records(
    const std::string& output, const std::function<bool(const sqlite_metadata_row&)>& on_record) {
  if (!db_open) return reader_outcome::none;
  std::string stored;
  const reader_outcome table = readable_table(metadata_table, stored, "aborting", false);
  if (table != reader_outcome::found) return table;
  bool any = false;
  bool stopped = false;
  const bool read = each_metadata_record([&](const sqlite_metadata_row& record) {
    any = true;
    stopped = !on_record(record);
    return !stopped;
  });
  // Unless the table's rows are not run records: then the listing finds none.
  if (!read && !stopped) return unread_or_none(metadata_table, nullptr, output);
  return read && any ? reader_outcome::found : reader_outcome::none;
}

reader_outcome sqlite3_artifact::list_ref_records(const std::string& output,
                                                  const std::function<bool(const std::string&, u64)>& on_record) {
  if (!db_open) return reader_outcome::none;
  std::string stored;
  const reader_outcome table = readable_table(ref_table, stored, "aborting", false);
  if (table != reader_outcome::found) return table;
  bool any = false;
  bool stopped = false;
  const bool read = each_ref_record([&](const std::string& name, u64 last_rowid) {
    any = true;
    stopped = !on_record(name, last_rowid);
    return !stopped;
  });
  // Unless the table's rows are not run records: then the listing finds none.
  if (!read && !stopped) return unread_or_none(ref_table, nullptr, output);
  return read && any ? reader_outcome::found : reader_outcome::none;
}

bool sqlite3_artifact::dump_table(std::ostream* out, const std::string& table, cmd_params& tool, bool raw) {
  if (!db_open || out == nullptr || table.empty()) return false;
  std::string stored;
  if (find_stored_object(table, stored) != stored_object::table) return false;
  table_dump dump = dump_into(out, tool, raw);
  return dump_rows(dump, db, stored) && dump.rows > 0;
}

reader_outcome sqlite3_artifact::export_table(const std::string& dst, const std::string& table, cmd_params& tool) {
  if (!db_open || dst.empty() || table.empty()) return reader_outcome::none;
  // A table that is missing or empty leaves the destination as it was.
  std::string stored;
  const reader_outcome found = readable_table(table, stored, "aborting", false);
  if (found != reader_outcome::found) return found;
  const int first_row = first_row_of(*this, stored);
  if (first_row != SQLITE_ROW) {
    if (first_row == SQLITE_DONE) return reader_outcome::none;
    report_unread(table, "aborting", failure_text(), std::string());
    return reader_outcome::failed;
  }
  const std::string shown = escape_invalid_utf8(dst);
  if (is_database_file(dst, db_path)) {
    report("prob accessing %s, aborting: it is the database being read\n", shown.c_str());
    return reader_outcome::failed;
  }
  // Nothing is begun after a signal: the destination stays as it was.
  if (interrupt_signal() != 0) return reader_outcome::none;
  uni::fileio file;
  // Opened once, never through a link at its name, and judged as the open found it before a
  // byte of it is emptied: the database and the files beside it are never written.
  const run_files inputs = export_inputs(tool, db_path);
  const output_outcome opened = open_output_file(file, dst, {.inputs = &inputs, .devices = true});
  uni::fileio_output* stream = opened.how == output_open::opened ? file.get_output_stream() : nullptr;
  if (stream == nullptr) {
    const std::string why =
        opened.how == output_open::opened ? uni::fileio::error_text(ENOMEM) : output_open_reason(opened);
    report("prob accessing %s, aborting%s\n", shown.c_str(), reason_suffix(why).c_str());
    return reader_outcome::failed;
  }
  table_dump dump = dump_into(stream, tool, true);
  const bool read = dump_rows(dump, db, stored);
  const bool read_failed = !read && !dump.interrupted && !dump.write_failed;
  if (read_failed) report_unread(table, nullptr, failure_text(), dst);
  // A file that did not get every byte keeps its whole lines only.
  uni::row_cut cut;
  if (!uni::close_whole_rows(file, &cut)) {
    report("%s", unwritten_export(shown, file.error, cut).c_str());
    return reader_outcome::failed;
  }
  if (dump.interrupted) interrupted_export = dst;
  if (read_failed) return reader_outcome::failed;
  if (!read || dump.rows == 0) return reader_outcome::none;
  clear_status_line_if_enabled(tool);
  return reader_outcome::found;
}

reader_outcome sqlite3_artifact::export_artifact_tables(const std::vector<std::string>&, const std::string& dst,
                                                        bool use_tool_separator, cmd_params& tool) {
  if (!db_open || dst.empty()) return reader_outcome::none;
  std::string stored;
  const reader_outcome metadata_found = readable_table(metadata_table, stored, "aborting", false);
  if (metadata_found != reader_outcome::found) return metadata_found;
  std::map<u64, sqlite_metadata_row> records;
  // False for none, or for rows that are not run records, as well as for a read that failed.
  if (!get_metadata_records(records)) return unread_or_none(metadata_table, "aborting", std::string());
  // Each table's run records, in runtime order.
  std::map<std::string, std::vector<const sqlite_metadata_row*>> runs_of_table;
  for (const auto& [run_key, record] : records) runs_of_table[record.data_tbl_name].push_back(&record);
  std::map<std::string, u64> tables;
  const reader_outcome ref_found = readable_table(ref_table, stored, "aborting", false);
  if (ref_found != reader_outcome::found) return ref_found;
  if (!get_ref_records(tables)) return unread_or_none(ref_table, "aborting", std::string());
  // Nothing is begun after a signal: not even the folder is made.
  if (interrupt_signal() != 0) return reader_outcome::none;
  // The folder is made as it is named and opened once: every export is made inside it.
  qz_platform::dir_handle folder;
  if (!open_folder_made(dst, folder)) {
    report("prob creating destination folder: %s%s\n", escape_invalid_utf8(dst).c_str(),
           reason_suffix(uni::fileio::error_text(errno)).c_str());
    return reader_outcome::failed;
  }
  const run_files inputs = export_inputs(tool, db_path);

  sql_data_table_to_fileio state;
  std::set<std::string> used_names;
  bool failed = false;  // a table was left out or written in part, and said so
  for (const auto& [table, last_rowid] : tables) {
    if (table == metadata_table) continue;
    // The tables after a signal are not begun.
    if (interrupt_signal() != 0) {
      interrupted_export = dst;
      break;
    }
    if (tool.status_display) status_printf_width(40, "analyzing %s\n", escape_invalid_utf8(table).c_str());
    // Checked before its file is made: a table that is not read leaves no file behind.
    if (readable_table(table, stored, "skipping this data table", true) != reader_outcome::found) {
      failed = true;
      continue;
    }
    const std::string entry = export_name(table, used_names);
    const std::string export_file = dst + "/" + entry;
    const std::string shown = escape_invalid_utf8(export_file);
    if (is_database_file(export_file, db_path)) {
      report("prob opening %s for output, skipping this data table: it is the database being read\n", shown.c_str());
      failed = true;
      continue;
    }
    uni::fileio file;
    const output_outcome opened = open_output_file_at(file, folder, entry, {.inputs = &inputs});
    if (opened.how != output_open::opened) {
      report("prob opening %s for output, skipping this data table%s\n", shown.c_str(),
             reason_suffix(output_open_reason(opened)).c_str());
      failed = true;
      continue;
    }

    state.clear();
    state.table = table;
    state.out_file = &file;
    state.tool_context = use_tool_separator ? &tool : nullptr;
    state.quoted_fields = tool.quoted_fields;
    for (const sqlite_metadata_row* run : runs_of_table[table]) {
      state.runs.emplace(run->runtime, *run);
      // Every line has the same columns: the column is there when any run of the table has extra text.
      if (!run->extra_args.empty()) state.extra_args_column = 1;
    }

    const bool read = sql_select_each_named(&state, 0, nullptr, nullptr, db, select_all(stored), data_table_row, 1);
    const uni::fileio_output* stream = file.get_output_stream();
    const bool stopped = state.interrupted || stream == nullptr || !stream->good();
    // A file that a failure named as incomplete is not named again for a signal.
    bool named_incomplete = !read && !stopped;
    if (named_incomplete) {
      report_unread(table, nullptr, failure_text(), export_file);
      failed = true;
    }
    // A file that did not get every byte keeps its whole lines only.
    uni::row_cut cut;
    if (!uni::close_whole_rows(file, &cut)) {
      report("%s", unwritten_export(shown, file.error, cut).c_str());
      failed = true;
      named_incomplete = true;
    }
    if (state.unmatched_rows != 0) {
      const bool one = state.unmatched_rows == 1;
      report("prob exporting %s: %" PRIu64 " %s no run record; %s run-record columns are empty\n",
             escape_invalid_utf8(table).c_str(), state.unmatched_rows, one ? "row names" : "rows name",
             one ? "its" : "their");
      failed = true;
    }
    if (state.interrupted) {
      if (!named_incomplete) interrupted_export = export_file;
      break;
    }
  }
  clear_status_line_if_enabled(tool);
  return failed ? reader_outcome::failed : reader_outcome::found;
}

// ---- sql_file_results ----

namespace {

// A file-name part: blanks made "_", then only letters, digits, "-", "." and "_" kept; "_" when
// nothing is left.
std::string file_name_part(const std::string& text) {
  std::string spaced = text;
  for (char& c : spaced) {
    if (c == ' ') c = '_';
  }
  std::string part;
  sanitize_identifier(part, spaced);
  return part.empty() ? std::string("_") : part;
}

}  // namespace

sql_file_results::sql_file_results() { clear(); }

sql_file_results::~sql_file_results() { close_output(); }

void sql_file_results::clear() {
  close_output();
  out_folder.clear();
  last_id = 0;
  folder.close();
  inputs = nullptr;
  current_file.clear();
  written_files.clear();
  written_identities.clear();
  first_file = 1;
  runs.clear();
  unmatched_rows = 0;
  failed_file.clear();
  failed_cause.clear();
}

bool sql_file_results::close_output() {
  if (output == nullptr) return true;
  const bool written = output->close();
  output.reset();
  if (!written && failed_file.empty()) failed_file = current_file;
  return written;
}

std::string sql_file_results::file_path_for(const sqlite_metadata_row& run, u64 id) const {
  return out_folder + "/" + file_name_for(run, id);
}

std::string sql_file_results::file_name_for(const sqlite_metadata_row& run, u64 id) {
  const size_t slash = run.file.rfind('/');
  const std::string source = slash == std::string::npos ? run.file : run.file.substr(slash + 1);
  return file_name_part(run.toolname) + "_" + file_name_part(source) + "_" + file_name_part(run.artifact_type) + "_" +
         std::to_string(id) + (run.separator.empty() ? ".txt" : ".csv");
}

int sql_file_results::sql_generic_data_cb(void* context, int count, char** values, char**) {
  auto* self = static_cast<sql_file_results*>(context);
  if (self == nullptr || self->runs.empty() || self->out_folder.empty() || count != 2 || values == nullptr) return 1;
  u64 id = 0;
  if (values[0] != nullptr) parse_u64(values[0], id);
  if (id != self->last_id || self->output == nullptr) {
    const auto run = self->runs.find(id);
    if (run == self->runs.end()) {
      ++self->unmatched_rows;
      return 1;
    }
    if (!self->close_output()) return 1;
    const std::string entry = file_name_for(run->second, id);
    const std::string path = self->out_folder + "/" + entry;
    self->current_file = path;
    self->last_id = id;
    auto file = std::make_unique<uni::fileio>();
    // A run met again goes on in its file (every write goes to its end): what was written for it
    // stays, and another file put at its name meanwhile is not written.
    const auto written = self->written_identities.find(entry);
    const bool again = written != self->written_identities.end();
    const output_outcome opened = open_output_file_at(*file, self->folder, entry, {.inputs = self->inputs, .empty = !again});
    if (opened.how == output_open::opened && again && opened.identity != written->second) {
      file->close();
      self->failed_cause = "another file was put in its place";
    } else if (opened.how != output_open::opened) {
      self->failed_cause = output_open_reason(opened);
    }
    if (!file->is_open() || file->get_output_stream() == nullptr) {
      self->failed_file = path;
      return 1;
    }
    self->output = std::move(file);
    if (!again) {
      self->written_files.push_back(path);
      self->written_identities.emplace(entry, opened.identity);
      std::ostream& header = *self->output->get_output_stream();
      header << run->second.col_hdrs << '\n';
    }
  }
  std::ostream& out = *self->output->get_output_stream();
  if (values[1] != nullptr) out << values[1];
  out << '\n';
  if (!out.good()) {
    self->failed_file = self->current_file;
    return 1;
  }
  return 0;
}

// ---- The generic-data export and the aligned printer ----

bool sqlite3_artifact::export_generic_files(std::vector<std::string>& files, const std::string& folder) {
  if (!db_open) return false;
  return export_generic_data(files, folder);
}

bool sqlite3_artifact::export_generic_data(std::vector<std::string>& files, std::string folder) {
  if (!db_open || folder.empty()) return false;
  sql_file_results state;
  state.out_folder = folder;
  if (!get_metadata_records(state.runs)) return false;
  // The folder is made as it is named and opened once: every file is made inside it.
  if (!open_folder_made(folder, state.folder)) {
    report("prob creating destination folder: %s%s\n", escape_invalid_utf8(folder).c_str(),
           reason_suffix(uni::fileio::error_text(errno)).c_str());
    return false;
  }
  const run_files inputs = database_inputs(run_files(), db_path);
  state.inputs = &inputs;
  std::vector<std::string> tables;
  if (!get_ref_table_names(tables)) return false;
  bool complete = true;
  size_t listed = 0;
  for (const std::string& table : tables) {
    if (table == metadata_table) continue;
    const std::string query = "select `metaref`,`desired_output` from " + quote_backticks(table) + ";";
    const u64 unmatched_before = state.unmatched_rows;
    const bool ran = sql_exec_statements(&state, this, {query}, &sql_file_results::sql_generic_data_cb);
    // A file of this table or an earlier one did not reach the disk: the rest would not either.
    if (!state.failed_file.empty() || (ran && !state.close_output())) {
      report("prob writing %s%s\n", escape_invalid_utf8(state.failed_file).c_str(),
             reason_suffix(state.failed_cause).c_str());
      complete = false;
      break;
    }
    if (state.unmatched_rows != unmatched_before) {
      report("prob finding the run record of the lines of %s\n", escape_invalid_utf8(table).c_str());
      complete = false;
    }
    // A table without stored lines (a data table) fails the query itself and is passed over.
    files.insert(files.end(), state.written_files.begin() + static_cast<std::ptrdiff_t>(listed),
                 state.written_files.end());
    listed = state.written_files.size();
  }
  if (!state.close_output()) {
    report("prob writing %s\n", escape_invalid_utf8(state.failed_file).c_str());
    complete = false;
  }
  if (listed < state.written_files.size()) {
    files.insert(files.end(), state.written_files.begin() + static_cast<std::ptrdiff_t>(listed),
                 state.written_files.end());
  }
  return complete;
}

bool sqlite3_artifact::print_rows_aligned(std::ostream& out, const std::vector<std::string>& names,
                                          const std::vector<std::vector<std::string>>& rows, cmd_params& tool,
                                          u32 max_width, bool cut, aligned_cell_text_fn first,
                                          aligned_cell_text_fn second, const aligned_row_writer* writer) {
  if (names.empty() || rows.empty() || writer == nullptr || writer->write_header == nullptr ||
      writer->write_row == nullptr) {
    return false;
  }
  std::vector<u64> widths(names.size(), 0);
  const bool no_widths = tool.trim_fields != 0;
  std::vector<qz_variant_lite> templates = tool.source_columns;
  if (names.size() >= templates.size()) {
    for (size_t i = 0; i < templates.size(); ++i) {
      qz_variant_lite& cell = templates[i];
      if (cell.text.empty()) {
        cell.text = names[i];
        cell.aux = names[i].size();
      }
      if (cell.type == 0) cell.type = variant_text;
      if (cell.flags == 0) cell.flags = 0x80;
      widths[i] = std::max(widths[i], cell.aux);
    }
    for (size_t i = templates.size(); i < names.size(); ++i) {
      templates.emplace_back(names[i], names[i].size(), variant_text, 0x80);
      if (!no_widths) widths[i] = std::max<u64>(widths[i], names[i].size());
    }
  }
  if (!no_widths) {
    for (const std::vector<std::string>& row : rows) {
      for (size_t i = 0; i < widths.size() && i < row.size(); ++i) widths[i] = std::max<u64>(widths[i], row[i].size());
    }
    for (size_t i = 0; i < widths.size() && i < templates.size(); ++i) {
      if (max_width != 0) widths[i] = std::min<u64>(widths[i], max_width);
      templates[i].aux = widths[i];
      if (max_width != 0) {
        templates[i].text_limit = static_cast<u16>(std::min<u32>(max_width, 0xFFFF));
        if (cut) templates[i].flags |= variant_flag_cut_text;
      }
    }
  }
  writer->write_header(out, templates, tool.separator_text, {.blank_before_time = false, .no_widths = no_widths});
  cmd_params settings(tool);
  settings.source_columns = templates;
  const u32 default_flags = tool.quoted_fields ? 0x8000 : 0;
  std::vector<std::string> values;
  for (const std::vector<std::string>& row : rows) {
    // Exactly one value per name: a short row's missing values are empty.
    values.assign(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(std::min(row.size(), names.size())));
    values.resize(names.size());
    writer->write_row(out, values, settings, default_flags, first, second);
  }
  return true;
}
