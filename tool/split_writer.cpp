#include "tool/split_writer.h"

#include <algorithm>
#include <string_view>

#include "framework/text/qz_join.h"
#include "framework/text/uni_unicode.h"
#include "tool/csv_split_state.h"
#include "tool/split_batches.h"
#include "tool/split_files.h"
#include "tool/split_lines.h"
#include "tool/tool_report.h"

namespace {

constexpr u32 title_field_bit = tag_line_bit(tag_line_title, tag_writer_split);
constexpr u32 extra_column_bit = tag_line_bit(tag_line_extra_column, tag_writer_split);
constexpr u32 artifact_type_line_bit = tag_line_bit(tag_line_artifact_type, tag_writer_split);
constexpr u32 source_line_bit = tag_line_bit(tag_line_source, tag_writer_split);
constexpr u32 title_column_bit = tag_column_bit(tag_column_title, tag_writer_split);
constexpr u32 artifact_type_column_bit = tag_column_bit(tag_column_artifact_type, tag_writer_split);
constexpr u32 source_column_bit = tag_column_bit(tag_column_source, tag_writer_split);
constexpr u32 split_column_bits = title_column_bit | artifact_type_column_bit | source_column_bit;

// The longest file name the file systems take; a longer group name loses the end of its title.
constexpr size_t max_file_name = 255;
constexpr group_name_rule file_name_rule{title_column_bit, artifact_type_column_bit, source_column_bit,
                                         std::string::npos, max_file_name - csv_split::file_extension.size()};

// At a group's first data row: its title from the base title and the title columns, and the
// name of its file; the artifact-type and source columns set those values. The rows of the
// previous group are written first: the flush's result.
int start_group(const csv_writer_input& in, csv_writer_shared& shared, csv_split::split_metadata& state,
                const std::vector<std::string_view>& cells) {
  name_group(in.banner, shared, cells, file_name_rule, state.column_text, state.artifact_type, &state.tool_source);
  state.group_file = shared.group_title;
  return csv_split_flush_files(in, &state);
}

// Brings a row into the shape the batch writer takes: first one cell per named column (a row
// that falls short gets empty ones), then the surplus fields. The dispatcher appends the extra
// values after all of the source's fields, so surplus fields stand between the regular cells and
// the extra values; they move behind the extra values, and go when all of them are empty.
void arrange_cells(const group_layout& layout, const csv_split::split_metadata& state,
                   std::vector<std::string_view>& cells) {
  const size_t named = state.column_list.size();
  if (cells.size() <= named) {
    cells.resize(named);
    return;
  }
  const size_t extras = std::min(layout.extra_fields, named);
  const auto surplus_begin = cells.begin() + static_cast<std::ptrdiff_t>(named - extras);
  const auto extras_begin = cells.end() - static_cast<std::ptrdiff_t>(extras);
  if (std::all_of(surplus_begin, extras_begin, [](std::string_view cell) { return cell.empty(); })) {
    cells.erase(surplus_begin, extras_begin);
    return;
  }
  std::rotate(surplus_begin, extras_begin, cells.end());
}

int csv_split_write_line(std::ostream&, padded_line line, const csv_writer_input& in,
                         const split_writer_parts& conv) {
  return csv_split::split_take_line(line, conv.group, conv.shared, in, conv.own);
}

// Files of an earlier source are closed before this one's rows come. A folder that exists is
// locked here already, so that a run refused it reads no row.
int csv_split_begin_source(std::ostream&, const csv_writer_input& in, const split_writer_parts& conv) {
  csv_split::split_metadata& state = conv.own;
  const bool closed = csv_split_close(in, &state);
  state.losses = csv_split::source_losses();
  if (csv_split::folder_lost(in, state)) return hook_output_failed;
  if (!csv_split::folder_writable(in, state, false)) {
    csv_split::stop_source(state, 1);
    return hook_output_failed;
  }
  return closed ? 1 : 0;
}

// The rows taken are written to their files, also after an interruption, and the files are
// closed, so that every failure of the source's rows is known when the source is named.
int csv_split_end_source(std::ostream&, std::ostringstream&, const csv_writer_input& in, const split_writer_parts& conv,
                         bool) {
  csv_split::split_metadata& state = conv.own;
  const int flushed = csv_split_flush_files(in, &state);
  csv_split_close(in, &state);
  // Every row is written by now: only a folder removed since takes them back.
  if (csv_split::look_at_folder(in, state) == csv_split::folder_look::removed) csv_split::rows_gone_with_folder(state);
  csv_split::report_source_losses(in, state);
  return csv_split::source_stopped(state) ? hook_output_failed : flushed;
}

// Before every banner line: the rows of the group so far go to its file.
int csv_split_banner_begin(const csv_writer_input& in, const split_writer_parts& conv) {
  return csv_split_flush_files(in, &conv.own);
}

}  // namespace

const csv_writer_hooks split_writer_hooks = {
    writer_hook<csv_split_write_head>,   writer_hook<csv_split_banner_begin>,           writer_hook<csv_split_parse_banner_line>,
    writer_hook<csv_split_end_group>,    writer_hook<csv_split_short_row>, writer_hook<csv_split_write_row>,
    writer_hook<csv_split_begin_source>, writer_hook<csv_split_end_source>,
    /*trims_lines=*/false, /*pads_short_rows=*/true, /*overflow_cell=*/true, /*copies_lines=*/false,
    /*write_line=*/writer_hook<csv_split_write_line>,
};

int csv_split_write_head(std::ostringstream&, const csv_writer_input& in, const split_writer_parts& conv) {
  csv_split::split_metadata& state = conv.own;

  state.separator = in.banner.separator;

  // Every source brings its own provenance: one without a banner leaves no earlier source's
  // tool, run time, artifact type or other banner value on its rows.
  const parsed_banner& banner = in.banner;
  const bool found = banner.banner_found != 0;
  state.tool_label = found ? banner.tool_name + " v" + banner.tool_version : std::string();
  state.licence_number = banner_licence_number(banner);
  state.licence_text = banner.licence_text;
  state.command_line = banner.command_line;
  state.run_time = found ? "Runtime: " + banner.run_time_text : std::string();
  state.extra_info = banner.extra_info;
  state.hostname = banner.hostname;
  state.username = banner.username;
  state.csv_source = banner.source_path;
  state.tool_source = banner.tool_source;
  state.artifact_type = banner.artifact_type;
  state.group_file.clear();
  state.pending.whole.made = false;
  return found ? 1 : 0;
}

int csv_split_flush_files(const csv_writer_input& in, csv_split::split_metadata* state) {
  return state != nullptr ? csv_split::flush_pending(in, *state) : 0;
}

int csv_split_parse_banner_line(const std::string& line, const tag_instr& tag, const csv_writer_input&,
                                const split_writer_parts& conv) {
  csv_split::split_metadata& state = conv.own;
  int result = store_banner_value(line, tag, conv.shared, title_field_bit, extra_column_bit);
  if (tag.line_flags & artifact_type_line_bit) {
    state.artifact_type = banner_value(line, tag);
    state.pending.whole.made = false;
    result = 1;
  }
  // The source line's value is kept; it names no column of the split files.
  if (tag.line_flags & source_line_bit) {
    state.tool_source = banner_value(line, tag);
    result = 1;
  }
  return result;
}

group_opening csv_split_end_group(std::ostream&, std::ostringstream&, const std::vector<std::string>& columns,
                                  const csv_writer_input& in, const split_writer_parts& conv) {
  csv_split::split_metadata& state = conv.own;
  // The rows of the ending group go to its file before its name and columns change.
  const int flushed = csv_split_flush_files(in, &state);

  apply_group_rule(in.banner, columns, conv.shared.tags, split_column_bits, true);
  // column_list holds the names of the file's header line; the digest of column_text, which
  // also names the overflow column of every group but a bodyfile's, chooses the file.
  const group_layout& layout = conv.group.layout;
  state.column_list.assign(layout.names.begin(), layout.names.begin() + static_cast<std::ptrdiff_t>(layout.named()));
  state.column_text = join_strings(layout.names, "|", false);

  begin_named_group(in, conv.shared, true);
  const bool takes_lines = csv_split::group_takes_lines(in, conv.group, state);
  state.pending.whole.group_keeps = takes_lines && csv_split::writes_lines_whole(csv_split::value_rules_for(in, state));
  state.pending.whole.made = false;
  return {.result = hook_result(flushed, 1), .rows_from_lines = takes_lines};
}

int csv_split_short_row(const std::string&, const csv_writer_input&, const split_writer_parts&) { return 1; }

int csv_split_write_row(std::ostream&, std::vector<std::string_view>& cells, const csv_writer_input& in,
                        const split_writer_parts& conv) {
  csv_split::split_metadata& state = conv.own;
  const int started = conv.shared.group_title.empty() ? start_group(in, conv.shared, state, cells) : 1;
  arrange_cells(conv.group.layout, state, cells);
  ++conv.shared.data_rows_taken;
  const int buffered = csv_split_buffer_row(state.run_stamp, cells, in, &state);
  return hook_result(started, buffered);
}

int csv_split_buffer_row(u64 metaref, const std::vector<std::string_view>& cells, const csv_writer_input& in,
                         csv_split::split_metadata* state) {
  return state != nullptr ? csv_split::buffer_row(metaref, cells, in, *state) : 0;
}

void csv_split_report_appended(const csv_writer_input& in, const csv_split::split_metadata* state) {
  if (state == nullptr || state->files_held_before == 0) return;
  report(in.params, "note: %s already held %llu %s of these groups; rows were appended\n",
         escape_invalid_utf8(in.options.dst).c_str(), static_cast<unsigned long long>(state->files_held_before),
         state->files_held_before == 1 ? "file" : "files");
}

bool csv_split_close(const csv_writer_input& in, csv_split::split_metadata* state) {
  if (state == nullptr) return true;
  const bool flushed = csv_split_flush_files(in, state) != hook_output_failed;
  return csv_split::close_split_files(in, *state) && flushed;
}

