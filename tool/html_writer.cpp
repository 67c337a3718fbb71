#include "tool/html_writer.h"

#include <algorithm>
#include <string_view>

#include "framework/text/qz_html_escape.h"
#include "framework/text/qz_replace.h"
#include "framework/text/uni_unicode.h"
#include "tool/line_cells.h"
#include "tool/record_text.h"

namespace {

constexpr u32 title_field_bit = tag_line_bit(tag_line_title, tag_writer_html);
constexpr u32 extra_column_bit = tag_line_bit(tag_line_extra_column, tag_writer_html);
constexpr u32 title_column_bit = tag_column_bit(tag_column_title, tag_writer_html);
constexpr u32 nested_column_bit = tag_column_bit(tag_column_nested, tag_writer_html);
// The page is the UTF-8 its head declares: a byte of a source in another 8-bit encoding is
// written as its Windows-1252 character, as browsers read a page labelled Latin-1. Every text
// of the page is escaped this way.
char* escape_to(char* dst, const char* text, std::size_t length, bool slash_paths) {
  return html_escape_to(dst, text, length, slash_paths, html_stray_bytes::windows_1252);
}

std::string page_text(const std::string& text) {
  std::string out(html_escaped_room(text.size()), '\0');
  out.resize(static_cast<std::size_t>(escape_to(out.data(), text.data(), text.size(), false) - out.data()));
  return out;
}

// Group headings escaped part by part.
constexpr group_title_style escaped_heading_style = [] {
  group_title_style style = heading_title_style;
  style.escape = page_text;
  return style;
}();
constexpr u32 html_column_bits =
    title_column_bit | tag_column_bit(tag_column_artifact_type, tag_writer_html) |
    tag_column_bit(tag_column_source, tag_writer_html) | nested_column_bit;

constexpr std::string_view table_open = "<table border=\"1\" cellpadding = \"5\">\n";
constexpr std::string_view blanks = "            ";

// The document is built in a record_text and handed to the stream in one write per row, so
// that no per-cell work goes through the stream's formatting.
constexpr auto put_text = record_text::put_text;

// indent blanks, then part.
void put_indented(record_text& text, int indent, std::string_view part) {
  char* dst = text.room(static_cast<size_t>(indent) + part.size());
  text.commit(put_text(put_text(dst, blanks.substr(0, static_cast<size_t>(indent))), part));
}

void put_escaped(record_text& text, const std::string& value, bool slash_paths = false) {
  text.commit(escape_to(text.room(html_escaped_room(value.size())), value.data(), value.size(), slash_paths));
}

// put_escaped of a value of any length: a long one goes to out in slices.
void put_escaped(record_text& text, std::string_view value, bool slash_paths, std::ostream& out,
                 uni::streambuf_generic_output<char>* out_buffer) {
  if (value.size() > value_slice_bytes) {
    put_in_slices(text, out, out_buffer, value, html_escaped_room,
                  [slash_paths](char* dst, const char* data, std::size_t length) {
                    return escape_to(dst, data, length, slash_paths);
                  });
    return;
  }
  text.commit(escape_to(text.room(html_escaped_room(value.size())), value.data(), value.size(), slash_paths));
}

// indent, open, the escaped value, close and a line end.
void put_element(record_text& text, int indent, std::string_view open, const std::string& value,
                 std::string_view close) {
  put_indented(text, indent, open);
  put_escaped(text, value);
  text.append(close);
  text.append("\n");
}

constexpr std::string_view header_row_open = "<tr bgcolor=\"yellow\">\n";
constexpr std::string_view header_cell_open = "<th align=\"center\">";

// A header row of names: the row opens at indent and each name sits 3 further in.
void put_header_cells(record_text& text, int indent, const std::vector<std::string>& names) {
  put_indented(text, indent, header_row_open);
  for (const std::string& name : names) put_element(text, indent + 3, header_cell_open, name, "</th>");
  put_indented(text, indent, "</tr>\n");
}

// The element of a value of a nested table on a line of its own; the row so far goes to out
// once it is long, a long value in slices.
void put_nested_element(record_text& text, std::string_view open, std::string_view value, std::string_view close,
                        std::ostream& out, uni::streambuf_generic_output<char>* out_buffer) {
  constexpr std::string_view indent = blanks.substr(0, 9);
  if (value.size() > value_slice_bytes) {
    text.append(indent);
    text.append(open);
    put_escaped(text, value, false, out, out_buffer);
  } else {
    char* dst = text.room(indent.size() + open.size() + html_escaped_room(value.size()) + close.size() + 1);
    dst = put_text(put_text(dst, indent), open);
    text.commit(escape_to(dst, value.data(), value.size(), false));
  }
  char* dst = text.room(close.size() + 1);
  dst = put_text(dst, close);
  *dst++ = '\n';
  text.commit(dst);
  pass_on_long_record(text, out, out_buffer);
}

// The table that cell, a nested cell whose last group of names is names, stands for, its last
// line "</table>". Written a sub-row at a time from the cell itself, so that it costs no memory
// per value. Kept out of line: the row's loop over its cells stays small for the common row.
[[gnu::noinline]] void put_nested_table(record_text& text, std::string_view cell, std::string_view names,
                                         std::ostream& out, uni::streambuf_generic_output<char>* out_buffer) {
  text.append(table_open);
  put_indented(text, 6, header_row_open);
  if (!names.empty()) {
    nested_value_reader name_reader(names, ';');
    for (std::string_view name; name_reader.next(name);) {
      put_nested_element(text, header_cell_open, name, "</th>", out, out_buffer);
    }
  }
  put_indented(text, 6, "</tr>\n");
  nested_group_reader groups(cell);
  std::string_view content;
  bool is_names = false;
  while (groups.next(content, is_names)) {
    if (is_names) continue;
    put_indented(text, 6, "<tr>\n");
    nested_value_reader values(content, ';');
    for (std::string_view value; values.next(value);) put_nested_element(text, "<td>", value, "</td>", out, out_buffer);
    put_indented(text, 6, "</tr>\n");
  }
  text.append("</table>\n");
}

constexpr std::string_view cell_open = "      <td>";
constexpr std::string_view cell_close = "</td>\n";
constexpr std::string_view row_open = "   <tr>\n";
constexpr std::string_view row_close = "   </tr>\n";

// One cell of a row: its element on a line of its own, every "\\" written as "/". A long value
// goes to out in slices.
void put_cell(record_text& text, std::string_view value, std::ostream& out,
              uni::streambuf_generic_output<char>* out_buffer) {
  if (value.size() > value_slice_bytes) {
    text.append(cell_open);
    put_escaped(text, value, true, out, out_buffer);
    text.append(cell_close);
    return;
  }
  char* dst = text.room(cell_open.size() + html_escaped_room(value.size()) + cell_close.size());
  dst = escape_to(put_text(dst, cell_open), value.data(), value.size(), true);
  text.commit(put_text(dst, cell_close));
}

// The HTML form of a cell's bytes, for put_line_cells, as escape_to writes it with
// backslashes made slashes; a CR is left to the cut, which tells of a lone one.
struct line_escape {
  template <class Blocks>
  [[gnu::always_inline]] static void copy(const unsigned char* bytes, std::size_t& pos, std::size_t length,
                                          char*& dst) {
    copy_to_first_of<Blocks, 0x20, '&', '<', '>', '"', '\'', ','>(bytes, pos, length, true, dst);
  }
  static char* put_quote(char* dst) { return put_text(dst, "&quot;"); }
  [[gnu::always_inline]] static bool put_special(const unsigned char* bytes, std::size_t& pos, std::size_t length,
                                                 char*& dst) {
    std::string_view entity;
    switch (bytes[pos]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '\'': entity = "&#39;"; break;
      case '\r': return false;
      default:
        if (bytes[pos] < 0x20) {
          dst = put_html_control(dst, bytes[pos++]);
        } else {
          dst = put_utf8_or_stray(bytes, pos, length, dst, put_windows_1252_as_utf8);
        }
        return true;
    }
    dst = put_text(dst, entity);
    ++pos;
    return true;
  }
};

// The markup of the cells of a line's fields (write_line_record), as put_cell writes them.
struct line_cells_markup {
  using escape = line_escape;
  static char* open_record(char* dst) { return put_text(dst, row_open); }
  static char* open(char* dst, std::size_t) { return put_text(dst, cell_open); }
  static char* close(char* dst) { return put_text(dst, cell_close); }
};

// The group's row_tail, when its later rows can be written from their lines: rows of
// comma-separated fields, no overflow column, extra values short enough to go whole. The extra
// values stay as they are for the whole group.
void make_row_tail(html_writer_state& state, const csv_group_state& group, const csv_writer_input& in) {
  state.row_tail.clear();
  const group_layout& layout = group.layout;
  if (in.banner.separator != "," || layout.overflow || layout.source_fields == 0 || layout.width() != layout.named() ||
      group.extra_columns.size() != layout.extra_fields) {
    return;
  }
  for (const auto& [name, value] : group.extra_columns) {
    if (value.size() > value_slice_bytes) {
      state.row_tail.clear();
      return;
    }
    const std::size_t start = state.row_tail.size();
    state.row_tail.resize(start + cell_open.size() + html_escaped_room(value.size()) + cell_close.size());
    char* dst = put_text(state.row_tail.data() + start, cell_open);
    dst = put_text(escape_to(dst, value.data(), value.size(), true), cell_close);
    state.row_tail.resize(static_cast<std::size_t>(dst - state.row_tail.data()));
  }
  state.row_tail += row_close;
}

// The document's closing markup; a document is whole even when no header row opened a group
// (the head still waits). An interrupted document gets none: it must not pass for whole.
int html_end_source(std::ostream& out, std::ostringstream& head, const csv_writer_input& in,
                    const html_writer_parts& conv, bool interrupted) {
  if (interrupted) return 0;
  if (conv.group.first_header_pending()) {
    // A source of no lines never had its head written.
    if (conv.group.head_pending) html_write_head(head, in, conv);
    const std::string text = head.str();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    head.str("");
  }
  // A table is opened by its group's first row only.
  if (conv.group.group_has_rows) out.write("</table>\n", 9);
  static constexpr char closing[] = "</body>\n</html>\n";
  out.write(closing, sizeof closing - 1);
  return 1;
}

}  // namespace

const csv_writer_hooks html_writer_hooks = {
    writer_hook<html_write_head>, writer_hook<html_banner_begin>,            writer_hook<html_parse_banner_line>,
    writer_hook<html_end_table>,  writer_hook<html_short_row>,   writer_hook<html_write_row>,
    nullptr,                      writer_hook<html_end_source>,
    /*trims_lines=*/true, /*pads_short_rows=*/true, /*overflow_cell=*/false, /*copies_lines=*/false,
    /*write_line=*/writer_hook<html_write_line>,
};

int html_write_head(std::ostringstream& head, const csv_writer_input& in, const html_writer_parts&) {
  record_text text;
  text.append("<html>\n<head>\n");
  put_indented(text, 3, "<title>telvar conversion of ");
  put_escaped(text, in.banner.source_path);
  text.append(" to html</title>\n");
  put_indented(text, 3, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n");
  text.append("</head>\n<body>\n");
  if (in.banner.banner_found) {
    text.append("<h2>Run stats</h2>\n<pre>\n");
    put_indented(text, 3, "Tool:    ");
    put_escaped(text, in.banner.tool_name);
    text.append(" - ver: ");
    put_escaped(text, in.banner.tool_version);
    text.append("\n");
    put_indented(text, 3, "License: ");
    put_escaped(text, in.banner.licence_word);
    text.append(" - ");
    put_escaped(text, in.banner.licence_text);
    text.append("\n");
    put_element(text, 3, "Runtime: ", in.banner.run_time_text, "");
    if (!in.banner.extra_info.empty()) put_element(text, 3, "Extra Info: ", in.banner.extra_info, "");
    put_element(text, 3, "User input: ", in.banner.command_line, "");
    text.append("</pre>\n\n");
  }
  text.write_to(head);
  return 1;
}

int html_banner_begin(const csv_writer_input&, const html_writer_parts&) { return 1; }

int html_parse_banner_line(const std::string& line, const tag_instr& tag, const csv_writer_input&,
                           const html_writer_parts& conv) {
  return store_banner_value(line, tag, conv.shared, title_field_bit, extra_column_bit);
}

group_opening html_end_table(std::ostream& out, std::ostringstream& head, const std::vector<std::string>& columns,
                             const csv_writer_input& in, const html_writer_parts& conv) {
  begin_headed_group(in, columns, conv.shared, html_column_bits, true);
  if (conv.group.first_header_pending()) {
    const std::string document_head = head.str();
    out.write(document_head.data(), static_cast<std::streamsize>(document_head.size()));
    head.str("");
  } else if (conv.group.group_has_rows) {
    // Only a group with rows opened a table.
    out.write("</table>\n", 9);
  }
  make_row_tail(conv.own, conv.group, in);
  return {.result = 1, .rows_from_lines = !conv.own.row_tail.empty()};
}

int html_short_row(const std::string&, const csv_writer_input&, const html_writer_parts&) {
  return 1;
}

int html_write_row(std::ostream& out, std::vector<std::string_view>& cells, const csv_writer_input&,
                   const html_writer_parts& conv) {
  const size_t count = cells.size();
  const size_t columns = conv.group.layout.width();
  // Before the first header row the document head is not out yet: no table can start.
  if (count < columns || conv.group.first_header_pending()) return 0;
  // The row's text is reused by every row, so that a row costs no allocation once it has grown;
  // the row is built in the output's own buffer when it can be.
  record_window record(conv.own.row, out, conv.group.out_buffer);
  record_text& text = record.text();

  if (conv.shared.group_title.empty()) {
    // The heading comes back escaped part by part: its own "->" stays as it is.
    mark_nested_columns(conv.shared, cells, nested_column_bit);
    std::string heading = group_title(conv.shared, cells, title_column_bit, escaped_heading_style, "Table-");
    conv.shared.group_title = heading;
    text.append("<h3>");
    text.append(heading);
    text.append("</h3>\n");
    if (columns > 0) {
      text.append(table_open);
      put_header_cells(text, 3, conv.group.layout.names);
    }
  }
  // Surplus fields stand between the source's regular fields and the extra values the
  // dispatcher appended; the extra values belong under their own column names.
  const size_t extras = conv.group.layout.extra_fields;
  if (count > columns && extras > 0 && columns >= extras) {
    std::rotate(cells.begin() + static_cast<std::ptrdiff_t>(columns - extras),
                cells.end() - static_cast<std::ptrdiff_t>(extras), cells.end());
  }

  text.append(row_open);
  for (size_t i = 0; i < count; ++i) {
    std::string_view cell = cells[i];
    if (is_nested_column(conv.shared, i)) {
      // The groups are read with their paths already turned.
      if (cell.find('\\') != std::string_view::npos) {
        std::string& turned = conv.own.nested_cell;
        turned.assign(cell);
        replace_char(turned, '\\', '/', false);
        cell = turned;
      }
      std::string_view names;
      if (read_nested_names(cell, nested_cell_prefix, names)) {
        text.append("      <td>");
        put_nested_table(text, cell, names, out, conv.group.out_buffer);
        text.append("</td>\n");
        continue;
      }
    }
    put_cell(text, cell, out, conv.group.out_buffer);
  }
  text.append(row_close);
  record.finish();
  forget_long_cell(conv.own.nested_cell);
  return 1;
}

std::ostream& write_indent(std::ostream& out, int count) {
  while (count > 0) {
    int part = std::min<int>(count, static_cast<int>(blanks.size()));
    out.write(blanks.data(), part);
    count -= part;
  }
  return out;
}

int html_write_line(std::ostream& out, padded_line line, const csv_writer_input&, const html_writer_parts& conv) {
  const std::string& tail = conv.own.row_tail;
  // Later rows of the common kind go in one pass (the group's first one opened its table).
  if (!line_may_go_straight(tail, line.text().size(), conv.shared.nested_flag && !conv.shared.nested_columns.empty())) {
    return hook_row_not_written;
  }
  const std::size_t fields = conv.group.layout.source_fields;
  const std::size_t room = row_open.size() + fields * (cell_open.size() + cell_close.size()) +
                           html_escaped_room(line.text().size()) + tail.size();
  record_window record(conv.own.row, out, conv.group.out_buffer);
  return write_line_record(record, line, room, fields, line_cells_markup{}, tail);
}
