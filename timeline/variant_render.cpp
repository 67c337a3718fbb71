/*
 * Renders rows of typed cells (qz_variant_lite) as one text line per row, or as name-and-value
 * lines in the multiline layout, taking column names and widths from the template in
 * source_columns. write_variant_row sends each cell by type to a renderer that pads it to the
 * template width (none under trim_fields) and, with SQLite on, records its value in a generic_hdr;
 * the finished line goes to the stream or, when variant_row_database gives a store, into that
 * store. The header comes with the first row while non_xml_output is set. Time types 12, 15, 17,
 * 19 and 21 take two template columns and step the caller's index.
 */
#include "timeline/variant_render.h"

#include <bit>
#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "framework/text/qz_guid.h"
#include "framework/text/qz_hex.h"
#include "framework/text/qz_join.h"
#include "framework/text/qz_replace.h"
#include "framework/text/qz_text_layout.h"
#include "framework/time/qz_time.h"
#include "sqlite_store/sqlite_artifact.h"

namespace {

// Writes text in a field of width characters, blank-filled; no field when width is 0.
void put_padded(std::ostream& out, const std::string& text, u64 width, bool right) {
  // Text longer than the width is written whole; otherwise the leftover is blank-filled, e.g.
  // "abc" in width 5 gets 2 blanks, before it when right-aligned and after it when not.
  const u32 pad = width > text.size() ? static_cast<u32>(width - text.size()) : 0;
  if (right) write_padding(out, pad);
  out << text;
  if (!right) write_padding(out, pad);
}

// The width of template column index, 0 when the template has no such column.
u64 template_width(const cmd_params& settings, int index) {
  // An index outside the template, such as the -1 of an absent column or a row longer than its
  // template, gives width 0 and so no padding.
  if (index < 0 || static_cast<size_t>(index) >= settings.source_columns.size()) return 0;
  return settings.source_columns[static_cast<size_t>(index)].aux;
}

// What the padding rules give as the field width: none under trim_fields.
u64 field_width(const cmd_params& settings, u64 width) { return settings.trim_fields ? 0 : width; }

// Used for invalid times, empty byte cells and zero-blank numbers.
std::string blank_text(const cmd_params& settings) { return settings.trim_fields ? "" : " "; }

void write_spaced_mark(std::ostream& out, const cmd_params& settings) {
  if (settings.spaced_separator) out << ' ';
}

// The run's date and time format; a parameter set whose format was never packed uses its
// format texts. Without fraction digits when asked.
time_format_spec render_spec(const cmd_params& settings, bool no_fraction) {
  time_format_spec spec = settings.time_spec;
  // A spec with flags 0 counts as never packed and is rebuilt from the format texts on every call.
  if (spec.flags == 0) parse_date_time_format(spec, settings.date_format, settings.time_format, false);
  if (no_fraction) spec.flags &= ~static_cast<u32>(time_format_fraction_mask);
  return spec;
}

// date and time_text of a valid t by spec; the blank text for both when t is invalid.
void time_texts(std::string& date, std::string& time_text, const qz::time& t, const time_format_spec& spec,
                const cmd_params& settings) {
  if (t.valid) {
    format_time_text(date, time_text, t, spec);
  } else {
    date = blank_text(settings);
    time_text = blank_text(settings);
  }
}

std::string hex_text(u64 value, u64 min_digits) {
  std::ostringstream digits;
  digits << std::hex << value;
  std::string text = digits.str();
  // Zero-fills on the left and never truncates: 0x1f with 4 digits gives "001f", with 0 gives
  // "1f".
  if (text.size() < min_digits) text.insert(0, static_cast<size_t>(min_digits - text.size()), '0');
  return text;
}

// The least number of hex digits by cell type when no width applies: type 1 gives 2, type 2 gives
// 4, types 4 and 8 give 8, all others none.
u64 size_minimum(u16 type) {
  switch (type) {
    case 1: return 2;
    case 2: return 4;
    case 4: case 8: return 8;
    default: return 0;
  }
}

void render_integer(std::ostream& text, qz_variant_lite& cell, u64 w, u64 e, const cmd_params& settings,
                    generic_hdr& values) {
  const u32 flags = cell.flags;
  const u64 n = cell.number;
  // The flag order decides the form: zero-blank, plain hex, hex to width, hex with decimal, then
  // decimal when hex_numbers is off or the cell asks for it, else 0x hex. e is the room already
  // taken by prefixes, so the pad shrinks by it.
  if ((flags & cell_flag_zero_blank) != 0 && n == 0) {
    put_padded(text, blank_text(settings), w >= e ? w - e : 0, true);
    // The zero cell becomes an empty text cell, so the value recorded below is the empty text
    // rather than the number 0.
    cell.clear();
    cell.type = variant_text;
  } else if ((flags & cell_flag_plain_hex) != 0) {
    put_padded(text, hex_text(n, 0), w >= e ? w - e : 0, true);
  } else if ((flags & cell_flag_hex_to_width) != 0) {
    // "0x" takes two places of the field: width 10 with e 0 gives 8 digits, e.g. 0x000000ff.
    text << "0x" << hex_text(n, w >= e + 2 ? w - 2 - e : 0);
  } else if ((flags & cell_flag_hex_with_decimal) != 0) {
    // Without room for digits the type's minimum is used, then the decimal value in brackets: with
    // no width, type 2 and value 255 give "0x00ff [255]".
    text << "0x" << hex_text(n, w >= e + 2 ? w - 2 - e : size_minimum(cell.type)) << " [" << n << "]";
  } else if (settings.hex_numbers == 0 || (flags & cell_flag_decimal) != 0) {
    put_padded(text, std::to_string(n), w > e ? w - e : 0, true);
  } else {
    text << "0x" << hex_text(n, w >= e + 2 ? w - 2 - e : size_minimum(cell.type));
  }
  if (settings.sqlite_on) values.set_field(cell.flags, cell.number, cell.text);
}

// A text cell's text as the row shows it, cut to the cell's text limit under 0x1000000 (cut
// tells whether it was). In the line layout it stays one field that reads back as the cell's
// value: a text the setters quoted is cut inside its quotes, any other text is quoted when it
// would break the row (csv_field_text).
std::string text_as_written(const qz_variant_lite& cell, const cmd_params& settings, bool& cut) {
  // A text the setters already quoted keeps its quotes; when it is cut, only the inner value is
  // cut and then quoted again, so the field stays one quoted field.
  const bool cut_to_limit = (cell.flags & cell_flag_cut_text) != 0;
  if ((cell.flags & cell_flag_quoted) != 0 && is_quoted_field(cell.text)) {
    if (!cut_to_limit) return cell.text;
    const std::string value = quoted_field_value(cell.text);
    cut = value.size() > cell.text_limit;
    return cut ? csv_quoted(value.substr(0, cell.text_limit)) : cell.text;
  }
  cut = cut_to_limit && cell.text.size() > cell.text_limit;
  const std::string shown = cut ? cell.text.substr(0, cell.text_limit) : cell.text;
  // The multiline layout writes the text as it is, without CSV quoting.
  return settings.kind_multiline ? shown : csv_field_text(shown, settings.separator_text);
}

void render_text(std::ostream& text, qz_variant_lite& cell, u64 w, u64 e, const cmd_params& settings,
                 generic_hdr& values) {
  const bool right = (cell.flags & cell_flag_right_aligned) != 0;
  // The separator character is replaced in the cell text itself before anything else; a
  // separator_char of 0, as write_variant_row_as_lines sets, turns this off.
  if (settings.separator_char != 0) {
    replace_char(cell.text, settings.separator_char, settings.separator_replacement, false);
  }
  // Line ends are made visible only for the CSV kinds and the bodyfile kind.
  if (settings.kind_csv || settings.kind_csvl2t || settings.kind_csvgen || settings.kind_bodyfile) {
    mark_line_endings(cell.text);
  }
  const u64 room = w >= e ? w - e : 0;
  bool cut = false;
  const std::string shown = text_as_written(cell, settings, cut);
  // Centring applies only to an uncut text with spare room; the left pad is half the room, rounded
  // down, e.g. width 10 and a 4-character text give 3 blanks before and 3 after.
  if (!cut && (cell.flags & cell_flag_centred) != 0 && !settings.trim_fields && w > e + shown.size()) {
    const u64 p = (w - e - shown.size()) / 2;
    write_padding(text, static_cast<u32>(p));
    put_padded(text, shown, w - p - e, right);
  } else {
    put_padded(text, shown, room, right);
  }
  // The recorded value is the cell text after separator and line-end replacement, not the quoted
  // or cut form written to the line.
  if (settings.sqlite_on) values.set_field(cell.flags, cell.number, cell.text);
}

void render_unix_time(std::ostream& text, int& i, variant_row& row, const cmd_params& settings, generic_hdr& values) {
  qz_variant_lite& cell = row.cells[static_cast<size_t>(i)];
  const bool right = (cell.flags & cell_flag_right_aligned) != 0;
  const u64 w = field_width(settings, template_width(settings, i));
  std::string date;
  std::string time_text;
  // Unix times are always formatted without fraction digits. Type 16 is one date-and-time field,
  // 25 the date followed by a separator, 26 the time alone.
  time_texts(date, time_text, qz::time(cell.number, time_kind_unix), render_spec(settings, true), settings);
  if (settings.sqlite_on) values.set_field(cell.flags, cell.number, cell.text);
  switch (cell.type) {
    case 16:
      write_spaced_mark(text, settings);
      put_padded(text, date + " " + time_text, w, right);
      break;
    case 15:
      put_padded(text, date, w, right);
      text << settings.separator_text;
      // Stepping the caller's index puts the time half in the next template column, and the
      // caller's loop does not render that cell again.
      ++i;
      // The time half is written even when the row has no next column (then without a
      // width): only the FILETIME family stops at the row's end.
      write_spaced_mark(text, settings);
      put_padded(text, time_text, field_width(settings, template_width(settings, i)), right);
      break;
    case 25:
      put_padded(text, date, w, right);
      text << settings.separator_text;
      break;
    default:  // 26
      write_spaced_mark(text, settings);
      put_padded(text, time_text, w, right);
      break;
  }
}

void render_time_list(std::ostream& text, const qz_variant_lite& cell, u64 w, const cmd_params& settings) {
  // A cell of a two-cell time type writes nothing here, not even padding.
  if (is_two_cell_time_type(cell.type)) return;
  const bool right = (cell.flags & cell_flag_right_aligned) != 0;
  const time_format_spec spec = render_spec(settings, (cell.flags & cell_flag_no_fraction) != 0);
  std::string list;
  // Each time is formatted with the cell's kind and joined with "; ", e.g. two times give "d1 t1;
  // d2 t2"; an invalid time adds its blank texts.
  for (size_t k = 0; k < cell.times.size(); ++k) {
    std::string date;
    std::string time_text;
    time_texts(date, time_text, qz::time(cell.times[k], cell_time_kind(cell.type)), spec, settings);
    list += date + " " + time_text;
    if (k + 1 < cell.times.size()) list += "; ";
  }
  write_spaced_mark(text, settings);
  put_padded(text, list, w, right);
}

void render_bytes(std::ostream& text, const qz_variant_lite& cell, u64 template_w, u64 w, const cmd_params& settings,
                  generic_hdr& values) {
  const bool right = (cell.flags & cell_flag_right_aligned) != 0;
  std::string shown;
  if (cell.type == variant_guid) {
    // Fewer than 16 bytes cannot form a GUID and show the blank text.
    shown = cell.bytes.size() >= 16 ? guid_to_string(guid_t(cell.bytes)) : blank_text(settings);
  } else if (cell.bytes.empty()) {
    shown = blank_text(settings);
  } else if (cell.type == variant_hex_bytes + 1) {
    shown = byte_vector_to_hex(cell.bytes, "");
  } else {
    // Spaced bytes are cut with "..." so that they fit the column: at most k + 1 bytes.
    const u32 limit = template_w == 0 ? 16u : static_cast<u32>(template_w / 3 - 2);
    for (size_t j = 0; j < cell.bytes.size(); ++j) {
      shown += hex_text(cell.bytes[j], 2);
      if (j + 1 == cell.bytes.size()) break;
      shown += ' ';
      if (j == limit) {
        shown += "...";
        break;
      }
    }
  }
  put_padded(text, shown, w, right);
  // A text field takes the cell's own rendering; a number field gets 0.
  if (settings.sqlite_on) values.set_field(cell.flags, 0, shown);
}

// The template's names with ":" and one common width, for the name-list layout.
void make_name_list_template(cmd_params& settings) {
  size_t longest = 0;
  for (qz_variant_lite& column : settings.source_columns) {
    // Hidden-text columns keep their name and width; every other name gets ":" and all share the
    // longest name plus one, e.g. "date:", "name:" and "path data:" all get width 11.
    if (column.type == variant_hidden_text) continue;
    column.text += ':';
    if (column.text.size() > longest) longest = column.text.size();
  }
  for (qz_variant_lite& column : settings.source_columns) {
    if (column.type != variant_hidden_text) column.aux = longest + 1;
  }
}

void write_name_line(std::ostream& line, const std::vector<qz_variant_lite>& cells, const std::string& separator,
                     name_line_form form) {
  const bool no_widths = form.no_widths;
  for (size_t k = 0; k < cells.size(); ++k) {
    const qz_variant_lite& column = cells[k];
    // Columns of types 13, 18 and 24 get one blank before their name, the same blank
    // write_spaced_mark puts before their values.
    if (form.blank_before_time && (column.type == 13 || column.type == 18 || column.type == 24)) line << ' ';
    const u64 width = no_widths ? 0 : column.aux;
    // Centred names use the same rounding as render_text: half the spare width before, the rest
    // after.
    if ((column.flags & cell_flag_centred) != 0 && !no_widths && width > column.text.size()) {
      const u64 p = (width - column.text.size()) / 2;
      write_padding(line, static_cast<u32>(p));
      put_padded(line, column.text, width - p, false);
    } else {
      put_padded(line, column.text, width, false);
    }
    if (k + 1 < cells.size()) line << separator;
  }
}

}  // namespace

sqlite3_artifact* variant_row_database(const cmd_params& settings) {
  // Only the SQLite switch picks the database route; the store may still be closed, which the
  // callers check before writing.
  return settings.sqlite_on ? settings.sqlite_params : nullptr;
}

void write_time_cell(std::ostream& text, int& index, variant_row& row, cmd_params& settings, generic_hdr& values) {
  if (row.valid != 1 || index < 0 || index >= row.count || static_cast<size_t>(index) >= row.cells.size()) return;
  qz_variant_lite& cell = row.cells[static_cast<size_t>(index)];
  const bool right = (cell.flags & cell_flag_right_aligned) != 0;
  const u64 w = field_width(settings, template_width(settings, index));
  const time_format_spec spec = render_spec(settings, (cell.flags & cell_flag_no_fraction) != 0);
  std::string date;
  std::string time_text;
  const u32 kind = cell_time_kind(cell.type);
  // Types 21 and 22 with the double-bits flag hold seconds as a double's bit pattern; negative
  // seconds are formatted even when not valid, other invalid values give blank texts.
  if ((cell.type == 21 || cell.type == 22) && (cell.flags & cell_flag_double_bits) != 0) {
    const double seconds = std::bit_cast<double>(cell.number);
    const qz::time t(seconds, kind);
    if (seconds < 0 || t.valid) {
      format_time_text(date, time_text, t, spec);
    } else {
      date = blank_text(settings);
      time_text = blank_text(settings);
    }
  } else {
    time_texts(date, time_text, qz::time(cell.number, kind), spec, settings);
  }
  // The recorded value is the cell's own number and text, not the formatted date.
  if (settings.sqlite_on) values.set_field(cell.flags, cell.number, cell.text);
  switch (cell.type) {
    // Two-column types: date, separator, then the time in the next template column with that
    // column's width; when the row ends at the date the time half is left out and the separator is
    // written last.
    case 12: case 17: case 19: case 21:
      put_padded(text, date, w, right);
      text << settings.separator_text;
      ++index;
      if (index >= row.count) return;
      write_spaced_mark(text, settings);
      put_padded(text, time_text, field_width(settings, template_width(settings, index)), right);
      return;
    case 13: case 18: case 20: case 22:
      // Under trim_fields the one-column form gets no leading blank even with spaced_separator,
      // unlike the time-only form below.
      if (!settings.trim_fields) write_spaced_mark(text, settings);
      put_padded(text, date + " " + time_text, w, right);
      return;
    case 23:
      put_padded(text, date, w, right);
      text << settings.separator_text;
      return;
    default:  // 24
      write_spaced_mark(text, settings);
      put_padded(text, time_text, w, right);
      return;
  }
}

bool write_variant_header(std::ostream& out, cmd_params& settings) {
  // Clearing non_xml_output first means write_variant_row never writes the header again, even when
  // this call fails.
  settings.non_xml_output = 0;
  std::ostringstream line;
  write_name_line(line, settings.source_columns, settings.separator_text,
                  {.blank_before_time = settings.spaced_separator != 0, .no_widths = settings.trim_fields != 0});
  // With a store the name line becomes the store's column headers and a new run starts; nothing
  // goes to the stream, and a closed database reports failure.
  if (sqlite3_artifact* store = variant_row_database(settings)) {
    if (!store->db_open) return false;
    store->set_artifact_type(settings.artifact_type_text.c_str());
    store->set_col_hdrs(line.str().c_str());
    store->start_new_run(false);
    return true;
  }
  line << '\n';
  out << line.str();
  // True only while the stream is still good after the write.
  return static_cast<bool>(out);
}

void write_aligned_cells(std::ostream& out, const std::vector<qz_variant_lite>& cells, const std::string& separator,
                         name_line_form form) {
  std::ostringstream line;
  write_name_line(line, cells, separator, form);
  line << '\n';
  out << line.str();
}

bool write_variant_row(std::ostream& out, variant_row& row, cmd_params& settings) {
  out << std::dec << std::setfill(' ') << std::left;
  bool header_delivered = true;
  // The header comes with the first row: the multiline layout builds the name-list template
  // instead, other layouts write or register the header line. A failed header only changes the
  // result; the row is still written.
  if (settings.non_xml_output) {
    if (settings.kind_multiline) {
      settings.non_xml_output = 0;
      make_name_list_template(settings);
    } else {
      header_delivered = write_variant_header(out, settings);
    }
  }
  std::ostringstream text;
  generic_hdr values;
  const bool valid = row.valid == 1;
  // An invalid row renders no cells; otherwise the smaller of row.count and the stored cells
  // bounds the loop.
  const int cell_count = valid ? std::min<int>(row.count, static_cast<int>(row.cells.size())) : 0;
  for (int i = 0; i < cell_count; ++i) {
    // In the multiline layout each value line begins with its column name padded to the common
    // width from make_name_list_template; raw-text columns get no name.
    if (settings.kind_multiline && static_cast<size_t>(i) < settings.source_columns.size()) {
      const qz_variant_lite& column = settings.source_columns[static_cast<size_t>(i)];
      if (column.type != variant_raw_text) put_padded(text, column.text, column.aux, false);
    }
    qz_variant_lite& cell = row.cells[static_cast<size_t>(i)];
    u64 e = 0;
    // Prefix characters add to e, which the renderers take from the width so the field keeps the
    // template width, e.g. "->" in width 10 leaves 8 for the value.
    if ((cell.flags & cell_flag_arrow_prefix) != 0) {
      text << "->";
      e += 2;
    }
    if ((cell.flags & cell_flag_blank_prefix) != 0) {
      text << ' ';
      e += 1;
    }
    const u64 template_w = template_width(settings, i);
    const u64 w = field_width(settings, template_w);
    switch (cell.type) {
      case 1: case 2: case 3: case 4: case 8:
        render_integer(text, cell, w, e, settings, values);
        break;
      case variant_text:
        render_text(text, cell, w, e, settings, values);
        break;
      case variant_raw_text:
        text << cell.text;
        break;
      case variant_hex64: {
        write_spaced_mark(text, settings);
        char digits[24];
        // Flags equal to exactly hex_to_width also force 16 hex digits, e.g. 255 gives
        // 0x00000000000000ff.
        if (settings.hex_numbers || cell.flags == cell_flag_hex_to_width) {
          std::snprintf(digits, sizeof digits, "0x%016llx", static_cast<unsigned long long>(cell.number));
        } else {
          std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(cell.number));
        }
        put_padded(text, digits, w, false);
        break;
      }
      case 15: case 16: case 25: case 26:
        render_unix_time(text, i, row, settings, values);
        break;
      case 12: case 13: case 17: case 18: case 19: case 20: case 21: case 22: case 23: case 24:
        // A time cell is written as a list only when its flags are exactly whole_list and it holds
        // times.
        if (cell.flags != cell_flag_whole_list || cell.times.empty()) {
          write_time_cell(text, i, row, settings, values);
        } else {
          render_time_list(text, cell, w, settings);
        }
        break;
      case variant_guid: case variant_hex_bytes: case variant_hex_bytes + 1:
        render_bytes(text, cell, template_w, w, settings, values);
        break;
      default:
        break;
    }
    if (settings.kind_multiline) {
      // A two-column time may have moved i past the row's last cell; the bound check keeps the
      // lookup inside the row. Raw-text cells get no line end.
      const bool raw = i < cell_count && row.cells[static_cast<size_t>(i)].type == variant_raw_text;
      if (!raw) text << '\n';
    } else if (i + 1 < row.count) {
      text << settings.separator_text;
    }
  }
  // The final line end depends on sqlite_off; write_variant_row_as_lines clears it, leaving only
  // the per-cell line ends.
  if (valid && settings.sqlite_off) text << '\n';
  if (sqlite3_artifact* store = variant_row_database(settings)) {
    // A database that is not open takes nothing: the row is dropped.
    if (!store->db_open) return false;
    store->add_generic_hdr_row(text, values);
    // Into the store the result is the header's result alone; no stream state is checked.
    return header_delivered;
  }
  out << text.str();
  return header_delivered && static_cast<bool>(out);
}

bool print_variant_row(std::ostream& out, variant_row& row, cmd_params& settings) {
  return write_variant_row(out, row, settings);
}

bool write_variant_rows(std::ostream& out, std::vector<variant_row>& rows, cmd_params& settings) {
  bool delivered = true;
  for (variant_row& row : rows) {
    // Invalid rows are skipped without changing the result; a failed row does not stop the rest.
    if (row.valid == 1 && !write_variant_row(out, row, settings)) delivered = false;
  }
  return delivered;
}

bool write_variant_row_as_lines(std::ostream& out, variant_row& row, cmd_params& settings) {
  // These settings are changed in the caller's parameter set and are not restored, so later rows
  // written with it also use the multiline layout, no padding, no separator replacement and no
  // final line end.
  settings.kind_multiline = 1;
  settings.trim_fields = 1;
  settings.separator_char = 0;
  settings.separator_replacement = 0;
  settings.sqlite_off = 0;
  return write_variant_row(out, row, settings);
}
