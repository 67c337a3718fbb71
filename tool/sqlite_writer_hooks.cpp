#include "tool/sqlite_writer_hooks.h"

#include "sqlite_store/sqlite_artifact.h"

namespace {

constexpr u32 column_roles = sqlite_column_title | sqlite_column_artifact_type | sqlite_column_source;
constexpr group_name_rule table_name_rule{sqlite_column_title, sqlite_column_artifact_type, sqlite_column_source, 20,
                                          std::string::npos};

// The run record's list of column names. A name read from a source separated otherwise may
// hold "|"; it would split into two columns of the table and shift every cell after it, so
// it stands as ";" (the run's usual stand-in for "|" inside a value).
std::string join_column_names(const std::vector<std::string>& columns) {
  std::string joined;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) joined += '|';
    const size_t start = joined.size();
    joined += columns[i];
    for (size_t k = start; k < joined.size(); ++k) {
      if (joined[k] == '|') joined[k] = ';';
    }
  }
  return joined;
}

void set_column_list(sqlite3_artifact& store, const std::vector<std::string>& columns) {
  store.meta_row.col_hdrs = join_column_names(columns);
  // The cleaned names belong to the previous list.
  store.meta_row.column_names.clear();
}

// Writes the rows waiting: 1 when some were written, 0 when none waited or no database is
// open, hook_output_failed when a batch could not be written, now or before: no later one is.
int flush_rows(sqlite3_artifact& store) {
  const bool written = store.flush();
  if (!written && store.writes_stopped()) return hook_output_failed;
  return written ? 1 : 0;
}

// Names the group's table from its first row: the base title, the title columns' values, or
// else the next untitled number; the artifact-type and source columns set the run record. The
// rows waiting are written first: the flush's result.
int name_group_table(const std::vector<std::string_view>& cells, const parsed_banner& banner, csv_writer_shared& shared,
                     sqlite3_artifact& store) {
  sqlite_metadata_row& row = store.meta_row;
  name_group(banner, shared, cells, table_name_rule, row.col_hdrs, row.artifact_type, &row.file);
  row.data_tbl_name = shared.group_title;
  return flush_rows(store);
}

// cells hold one value per column of the group's layout. 1, or hook_output_failed when rows
// written on the way failed.
int store_row(const std::vector<std::string_view>& cells, const csv_writer_input& in, csv_writer_shared& shared,
              sqlite3_artifact& store) {
  const int named = shared.group_title.empty() ? name_group_table(cells, in.banner, shared, store) : 1;
  // The source's first row tells whether the database holds this export already.
  if (shared.data_rows_taken == 0) store.note_stored_before(cells);
  if (store.add_fields_row(store.meta_row.runtime, cells, in.params)) ++shared.data_rows_taken;
  const bool full = store.pending_count() > sqlite3_artifact::flush_threshold ||
                    store.pending_bytes() > sqlite3_artifact::flush_bytes;
  const int flushed = full ? flush_rows(store) : 1;
  return hook_result(named, hook_result(flushed, 1));
}

// cells: the row's fields followed by the extra-column values. store_row's result.
int add_data_row(std::vector<std::string_view>& cells, const csv_writer_input& in, const sqlite_writer_parts& conv) {
  // Surplus fields go into the overflow cell and the extra-column values keep their columns.
  if (!merge_surplus_fields(cells, conv.group.layout, in.banner.separator, true, conv.shared.surplus_text) &&
      cells.size() + 1 == conv.group.layout.width()) {
    cells.emplace_back();
  }
  return store_row(cells, in, conv.shared, conv.own);
}

// The last rows belong to this source's run record, also after an interruption.
int sqlite_out_end_source(std::ostream&, std::ostringstream&, const csv_writer_input&, const sqlite_writer_parts& conv,
                          bool) {
  return flush_rows(conv.own);
}

}  // namespace

const csv_writer_hooks sqlite_writer_hooks = {
    writer_hook<sqlite_out_write_head>, writer_hook<sqlite_out_banner_begin>,             writer_hook<sqlite_out_parse_banner_line>,
    writer_hook<sqlite_out_end_group>,  writer_hook<sqlite_out_short_row>,   writer_hook<sqlite_out_write_row>,
    nullptr,                            writer_hook<sqlite_out_end_source>,
    /*trims_lines=*/false, /*pads_short_rows=*/true, /*overflow_cell=*/true, /*copies_lines=*/false,
    /*write_line=*/nullptr,
};

std::string sqlite_data_table_name(const std::string& base, const std::string& col_hdrs) {
  return group_name(base, col_hdrs, table_name_rule);
}

namespace {

// The run record's fields that a source's banner gives.
void fill_run_record(sqlite_metadata_row& row, const parsed_banner& banner) {
  row.separator = banner.separator;
  row.toolname = banner.tool_name + " v" + banner.tool_version;
  row.lic_num = banner_licence_number(banner);
  row.lic_name = banner.licence_text;
  row.cmdline = banner.command_line;
  row.notes = "Runtime: " + banner.run_time_text;
  row.extra_args = banner.extra_info;
  row.host = banner.hostname;
  row.user = banner.username;
  row.file = banner.tool_source;
  row.artifact_type = banner.artifact_type;
  row.data_tbl_name.clear();
  row.col_hdrs.clear();
  row.column_names.clear();
}

}  // namespace

int sqlite_out_write_head(std::ostringstream&, const csv_writer_input& in, const sqlite_writer_parts& conv) {
  sqlite3_artifact& store = conv.own;
  // Rows that could not be written are named by their place in the source.
  store.count_rows_of(in.banner.source_path);
  sqlite_metadata_row& row = store.meta_row;
  // Every source is recorded by its path: the rows of sources without a banner are told
  // apart by it alone.
  row.file_other = in.banner.source_path;
  if (in.banner.banner_found) fill_run_record(row, in.banner);
  // The database keeps appending: a second conversion of an export is named at its first row,
  // not refused. A source without a run time cannot be told from another of its name, and goes
  // unnamed.
  store.look_up_stored_runs(row.file_other, in.banner.run_time_text.empty() ? std::string() : row.notes,
                            in.params.pipe || in.params.enumdir_given);
  return 1;
}

int sqlite_out_banner_begin(const csv_writer_input&, const sqlite_writer_parts& conv) {
  return flush_rows(conv.own);
}

int sqlite_out_parse_banner_line(const std::string& line, const tag_instr& tag, const csv_writer_input&,
                                 const sqlite_writer_parts& conv) {
  int stored = store_banner_value(line, tag, conv.shared, sqlite_line_title, sqlite_line_extra_column);
  if (tag.line_flags & (sqlite_line_artifact_type | sqlite_line_source)) {
    const std::string value = banner_value(line, tag);
    sqlite_metadata_row& row = conv.own.meta_row;
    if (tag.line_flags & sqlite_line_artifact_type) row.artifact_type = value;
    if (tag.line_flags & sqlite_line_source) row.file = value;
    stored = 1;
  }
  return stored;
}

group_opening sqlite_out_end_group(std::ostream&, std::ostringstream&, const std::vector<std::string>& columns,
                                   const csv_writer_input& in, const sqlite_writer_parts& conv) {
  sqlite3_artifact& store = conv.own;
  // The previous group's rows belong to the previous table and run record.
  const int flushed = flush_rows(store);
  apply_group_rule(in.banner, columns, conv.shared.tags, column_roles, false);
  // A bodyfile keeps its eleven columns; every other table ends with the surplus fields.
  set_column_list(store, conv.group.layout.names);

  begin_named_group(in, conv.shared, false);
  return {.result = hook_result(flushed, 1)};
}

// A row that lacks its last fields reaches write_row padded by the dispatcher; what is left here
// (banner text, lines before the first header row, a line that a separator inside quotes leaves
// one cell) is no row.
int sqlite_out_short_row(const std::string&, const csv_writer_input&, const sqlite_writer_parts&) {
  return 1;
}

int sqlite_out_write_row(std::ostream&, std::vector<std::string_view>& cells, const csv_writer_input& in,
                         const sqlite_writer_parts& conv) {
  return add_data_row(cells, in, conv);
}
