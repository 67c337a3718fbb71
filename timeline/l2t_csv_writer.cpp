/*
 * Renders timeline records as l2t CSV rows and routes each one to a SQLite store, to an output
 * stream, or drops it. l2t_output_context carries one record's texts plus the run settings that
 * init_from_params copies from cmd_params, and set_ntfs_columns and set_inode_text fill its
 * extended and inode columns. write_l2t_csv_records merges the record's times into rows before
 * handing them to write_rows, while the grouped entry point passes rows its caller has already
 * built and marked. The column line goes out once per output, through the caller's *first flag.
 */
#include "timeline/l2t_csv_writer.h"

#include <iomanip>
#include <sstream>

#include "framework/text/qz_join.h"
#include "framework/text/qz_replace.h"
#include "framework/text/qz_string.h"
#include "sqlite_store/sqlite_artifact.h"
#include "sqlite_store/sqlite_generic_data.h"
#include "timeline/variant_row.h"

namespace {

// set_ntfs_columns replaces a parent inode equal to this value with root_folder_inode and a parent
// sequence number of 0.
constexpr u64 no_parent_inode = 0xffffffffffffULL;
constexpr u64 root_folder_inode = 5;

// The separator rule of the context on a text that stays where it is.
void replace_separator(std::string& text, const l2t_output_context& ctx) {
  // A zero in either character turns the rule off, leaving the text unchanged.
  if (ctx.separator_char != 0 && ctx.separator_replacement != 0) {
    replace_char(text, ctx.separator_char, ctx.separator_replacement, false);
  }
}

// A column text as it is printed: the separator character replaced, line ends marked, and
// quoted (quotes doubled) when it would still break the row.
std::string clean(const std::string& text, const l2t_output_context& ctx) {
  // Works on a copy so the context keeps its text; the separator is swapped and line ends are
  // marked before quoting, so the quoting decision sees the final text.
  std::string shown = text;
  replace_separator(shown, ctx);
  mark_line_endings(shown);
  return csv_field_text(shown, ctx.separator_text);
}

// Where the rows of ctx go: into its store's open database; nowhere while that database is
// not open and the run has SQLite on (a row meant for the database would reach the stream
// without its line end); else to the stream.
enum class row_route { database, dropped, stream };

// For example, with a store whose database is closed, rows are dropped when params->sqlite_on is
// set and streamed when params is null or SQLite is off.
row_route route_of(const l2t_output_context& ctx) {
  if (ctx.store == nullptr) return row_route::stream;
  if (ctx.store->db_open) return row_route::database;
  return ctx.params != nullptr && ctx.params->sqlite_on ? row_route::dropped : row_route::stream;
}

// The column line on the first call of an output. False when the stream write fails or the
// line is dropped.
bool write_column_line(bool* first, std::ostream* out, l2t_output_context& ctx, row_route route) {
  // A null flag or one already cleared writes nothing and returns true. The flag is cleared before
  // writing, so a failed column line is never retried.
  if (first == nullptr || !*first) return true;
  *first = false;
  bool written = true;
  const l2t_columns columns{.extended = ctx.extended != 0, .one_datetime_column = ctx.one_datetime_column != 0};
  if (route == row_route::dropped) {
    written = false;
  } else if (route == row_route::database) {
    if (ctx.params != nullptr) ctx.store->set_artifact_type(ctx.params->artifact_type_text.c_str());
    std::ostringstream line;
    write_l2t_csv_header(line, ctx.separator_text, columns);
    ctx.store->set_col_hdrs(line.str().c_str());
    ctx.store->set_gen_hdrs(l2t_generic_headers);
    ctx.store->set_file(ctx.filename.c_str());
    ctx.store->start_new_run(false);
  } else if (out == nullptr) {
    written = false;
  } else {
    write_l2t_csv_header(*out, ctx.separator_text, columns);
    *out << '\n';
    written = static_cast<bool>(*out);
  }
  // Cleared on every route, including when the line was dropped.
  if (ctx.params != nullptr) ctx.params->non_xml_output = 0;
  return written;
}

void write_extended_columns(std::ostream& line, const l2t_output_context& ctx) {
  const std::string& sep = ctx.separator_text;
  line << sep;
  // Hex numbers are zero padded: a ref_count of 3 prints as 0x0003, and a parent inode of 5 as
  // 0x00000005.
  if (ctx.hex_numbers) {
    line << std::hex << std::right << std::setfill('0');
    line << "0x" << std::setw(4) << ctx.ref_count << sep << clean(ctx.extension, ctx) << sep;
    line << "0x" << std::setw(6) << ctx.size_data << sep;
    line << "0x" << std::setw(4) << ctx.inode_seqnum << sep;
    line << "0x" << std::setw(8) << ctx.parent_inode << sep;
    line << "0x" << std::setw(4) << ctx.parent_seqnum << sep;
  } else {
    line << std::dec << std::setfill(' ');
    line << ctx.ref_count << sep << clean(ctx.extension, ctx) << sep << ctx.size_data << sep << ctx.inode_seqnum
         << sep << ctx.parent_inode << sep << ctx.parent_seqnum << sep;
  }
  line << clean(ctx.clusters, ctx) << sep;
  // Header bytes print as two hex digits each, each followed by a space; the stream is then put
  // back to decimal and left-aligned for the columns that follow.
  line << std::hex << std::right;
  for (u8 byte : ctx.header_info) line << std::setw(2) << static_cast<u32>(byte) << ' ';
  line << std::dec << std::setfill(' ') << std::left;
}

// Prints the rows; grouped rows are the caller's, with their own rules for the type and extra
// columns. 1, or 0 when a stream write failed.
int write_rows(bool* first, std::ostream* out, l2t_output_context& ctx, macb_rows& rows, bool grouped) {
  // Resets formatting so earlier writes to out cannot change how these columns print.
  if (out != nullptr) *out << std::setfill(' ') << std::dec << std::left;
  const row_route route = route_of(ctx);
  bool written = write_column_line(first, out, ctx, route);
  // A streamed output with no stream gets nothing beyond the column-line attempt.
  if (route == row_route::stream && out == nullptr) return 0;
  const std::string& sep = ctx.separator_text;
  const bool time_blank = ctx.blank_before_time && !ctx.no_whitespace;
  std::ostringstream line;
  for (auto& [key, row] : rows) {
    // A merged row without a valid time has no date to print (it never shows as 1601 or 1970);
    // a grouped row is printed when its caller marked it, an invalid time as empty texts.
    if (grouped ? row.use_row == 0 : !row.time.valid) continue;
    // A window_start of 0 means there is no window; otherwise rows outside the inclusive range
    // [window_start, window_end] are skipped.
    if (ctx.window_start != 0 && (row.raw_time < ctx.window_start || row.raw_time > ctx.window_end)) continue;
    std::string date;
    std::string time_text;
    format_time_text(date, time_text, row.time, ctx.time_spec);
    if (ctx.one_datetime_column) {
      if (time_blank) line << ' ';
      line << date << ' ' << time_text << sep;
    } else {
      line << date << sep;
      if (time_blank) line << ' ';
      line << time_text << sep;
    }
    line << clean(ctx.timezone, ctx) << sep;
    std::string macb = row.macb;
    if (ctx.lower_macb) to_lower(macb);
    line << macb << sep;
    line << clean(!row.source.empty() ? row.source : ctx.source, ctx) << sep;
    line << clean(ctx.sourcetype, ctx) << sep;
    // The type column takes the first available of: the context type, then the row notes, then the
    // non-empty desc_parts of a grouped row with exactly four parts. For example, {"a","","b","c"}
    // gives "a; b; c"; anything else leaves the column empty.
    if (!ctx.type.empty()) {
      line << clean(ctx.type, ctx);
    } else if (!row.notes.empty()) {
      line << clean(row.notes, ctx);
    } else if (grouped && row.desc_parts.size() == 4) {
      std::string parts;
      for (const std::string& part : row.desc_parts) {
        if (part.empty()) continue;
        if (!parts.empty()) parts += "; ";
        parts += part;
      }
      line << clean(parts, ctx);
    }
    line << sep;
    line << clean(!row.user.empty() ? row.user : ctx.user, ctx) << sep;
    line << clean(ctx.host, ctx) << sep;
    // The context keeps its cleaned texts.
    replace_separator(ctx.short_text, ctx);
    // These edits change the context itself, so later rows and later calls print the
    // already-replaced text.
    replace_separator(ctx.desc, ctx);
    replace_separator(ctx.filename, ctx);
    replace_separator(ctx.notes, ctx);
    if (grouped) {
      replace_separator(row.notes, ctx);
      replace_separator(row.filename, ctx);
    } else {
      replace_separator(ctx.extra, ctx);
      mark_line_endings(ctx.desc);
      mark_line_endings(ctx.notes);
      mark_line_endings(ctx.extra);
    }
    line << clean(ctx.short_text, ctx) << sep << clean(ctx.desc, ctx) << sep << std::dec << ctx.version << sep;
    line << clean(!row.filename.empty() ? row.filename : ctx.filename, ctx) << sep;
    line << clean(ctx.inode, ctx) << sep << clean(ctx.notes, ctx) << sep << clean(ctx.format, ctx) << sep;
    line << clean(grouped && !row.extra.empty() ? row.extra : ctx.extra, ctx);
    if (ctx.extended) write_extended_columns(line, ctx);
    // Rows bound for a database get no line end unless params is null or sqlite_off is set.
    if (ctx.params == nullptr || ctx.params->sqlite_off != 0) line << '\n';
    if (route == row_route::database) {
      // The store receives the row's filetime and MACB letters along with the rendered line.
      ctx.store->add_generic_row(line, row.time.filetime, 0, row.macb, ctx.sourcetype, 0, 0, 0);
    } else if (route == row_route::dropped) {
      written = false;
    } else {
      *out << line.str();
      if (!*out) written = false;
    }
    // Empties the buffer so each row starts fresh.
    line.str(std::string());
  }
  return written ? 1 : 0;
}

}  // namespace

// A fresh context gets its time_spec from its default date and time formats.
l2t_output_context::l2t_output_context() { parse_date_time_format(time_spec, date_format, time_format, false); }

// Assigning a new object reruns the constructor's format parsing.
void l2t_output_context::clear() { *this = l2t_output_context(); }

// A null run leaves the context untouched. The store comes from run->sqlite_params, and it decides
// whether route_of can ever pick the database.
void l2t_output_context::init_from_params(cmd_params* run) {
  if (run == nullptr) return;
  params = run;
  hex_numbers = run->hex_numbers;
  sourcetype = run->artifact_type_text;
  format = run->program_name + " (quazel)";
  date_format = run->date_format;
  time_format = run->time_format;
  time_spec = run->time_spec;
  no_whitespace = run->trim_fields;
  // A leading blank goes before the time only when fields are not trimmed.
  blank_before_time = run->trim_fields ? 0 : 1;
  user = run->user_name;
  host = run->host_name;
  separator_text = run->separator_text;
  separator_char = run->separator_char;
  separator_replacement = run->separator_replacement;
  one_datetime_column = run->pair_datetime;
  store = run->sqlite_params;
}

void l2t_output_context::set_ntfs_columns(u32 ref_count_value, u64 parent_inode_value, u32 parent_seqnum_value,
                                          u32 inode_seqnum_value, u64 size_data_value, const char* extension_text,
                                          const char* clusters_text) {
  // Setting this makes write_rows append the extended columns to every row.
  extended = 1;
  ref_count = ref_count_value;
  if (parent_inode_value == no_parent_inode) {
    parent_inode = root_folder_inode;
    parent_seqnum = 0;
  } else {
    parent_inode = parent_inode_value;
    parent_seqnum = parent_seqnum_value;
  }
  inode_seqnum = inode_seqnum_value;
  size_data = size_data_value;
  // A null text keeps whatever value was set earlier.
  if (extension_text != nullptr) extension = extension_text;
  if (clusters_text != nullptr) clusters = clusters_text;
}

void l2t_output_context::set_inode_text(u64 inode_value) {
  std::ostringstream text;
  if (hex_numbers) {
    // In hex mode, an inode of 5 becomes 0x00000005; in decimal mode it becomes 5.
    text << "0x" << std::hex << std::setw(8) << std::setfill('0') << inode_value;
  } else {
    text << inode_value;
  }
  inode = text.str();
}

void write_l2t_csv_header(std::ostream& out, const std::string& separator, l2t_columns columns) {
  write_l2t_header(out, separator, columns);
}

int write_l2t_csv_records(bool* first, std::ostream* out, l2t_output_context& ctx) {
  macb_rows rows;
  // Only merged rows with a valid time are printed by write_rows.
  merge_macb_times(rows, ctx.times, ctx.times.kind);
  return write_rows(first, out, ctx, rows, false);
}

// Only rows whose use_row the caller set are printed; their own notes, file name and extra text
// override the context's.
int write_l2t_csv_grouped_records(bool* first, std::ostream* out, l2t_grouped_context& grouped) {
  return write_rows(first, out, grouped, grouped.rows, true);
}
