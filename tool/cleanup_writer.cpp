#include "tool/cleanup_writer.h"

#include <algorithm>
#include <string_view>

#include "framework/text/qz_split.h"
#include "framework/text/qz_string.h"
#include "framework/text/uni_unicode.h"
#include "tool/output_separator.h"

namespace {

// The line a bodyfile's own header row begins with; a bodyfile group opens at its title line,
// so this line is where its rebuilt header belongs.
constexpr std::string_view bodyfile_header_start = "md5|name";
constexpr char line_end = '\n';
// A line goes out whenever this many of its bytes are ready, a longer text in pieces of this
// size: a line of long cells never stands in memory a second time.
constexpr size_t line_piece_bytes = size_t(1) << 20;

// How the texts of one line are written: the separator between them and the character that
// stands in for a separator character inside a text. Under the source's own separator a text
// holds it only inside the quotes that keep it whole: nothing stands in for it.
output_separator cleanup_line_separator(const csv_writer_input& in) {
  if (!in.options.change_separator) return {in.banner.separator, {}};
  return output_separator_for(in.options.new_separator, in.params);
}

// Swaps the separator's character in text from from_index on, past the quoted part that opens
// it there when quoted parts are kept.
void replace_in(std::string& text, size_t from_index, const output_separator& line_separator) {
  if (line_separator.in_cell.from == 0) return;
  from_index += unswapped_prefix(std::string_view(text).substr(from_index), line_separator);
  swap_chars(text.data() + from_index, text.data() + text.size(), line_separator.in_cell);
}

// trim_whitespace, without a call for the usual text that has nothing to trim.
void trim_text(std::string& text) {
  if (!text.empty() && (is_trim_whitespace(text.front()) || is_trim_whitespace(text.back()))) {
    trim_whitespace(text);
  }
}

void trim_copy_into(std::string& out, const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return;
  const size_t last = text.find_last_not_of(" \t\r\n");
  out.append(text, first, last - first + 1);
}

// The column that takes column k's text, or -1 when k keeps its own column; only a partner
// inside the texts at hand counts.
int receiver_of(const std::vector<csv_formating>& formats, size_t k, size_t bound) {
  if (k >= formats.size()) return -1;
  const csv_formating& record = formats[k];
  if (!record.paired || !record.skip || record.partner < 0) return -1;
  const size_t partner = static_cast<size_t>(record.partner);
  return partner != k && partner < bound ? record.partner : -1;
}

// Every skipped column names, as its partner, the kept column its text ends in. A pair that
// names no column of the group, names a column as its own partner, or runs in a circle would
// leave a text with nowhere to go: such a column keeps its own place.
void settle_pairs(std::vector<csv_formating>& formats) {
  const int count = static_cast<int>(formats.size());
  for (csv_formating& record : formats) {
    if (!record.skip) continue;
    if (!record.paired || record.partner < 0 || record.partner >= count ||
        record.partner == record.column) {
      record.skip = false;
      record.partner = record.column;
    }
  }
  for (int k = 0; k < count; ++k) {
    csv_formating& record = formats[static_cast<size_t>(k)];
    if (!record.skip) continue;
    int root = record.partner;
    int steps = 0;
    while (formats[static_cast<size_t>(root)].skip && root != k && steps++ < count) {
      root = formats[static_cast<size_t>(root)].partner;
    }
    if (formats[static_cast<size_t>(root)].skip) {
      record.skip = false;
      record.partner = k;
    } else {
      record.partner = root;
    }
  }
}

// Trims (under trim_fields) and merges every paired text into its partner, within bound.
void pair_texts(std::vector<std::string>& texts, size_t bound,
                const std::vector<csv_formating>& formats, const cmd_params& params,
                const output_separator& line_separator) {
  bound = std::min(bound, texts.size());
  if (params.trim_fields) {
    for (size_t i = 0; i < bound; ++i) trim_text(texts[i]);
  }
  const size_t paired_bound = std::min(bound, formats.size());
  for (size_t i = 0; i < paired_bound; ++i) {
    const int partner = receiver_of(formats, i, bound);
    if (partner < 0) continue;
    std::string& receiver = texts[static_cast<size_t>(partner)];
    if (!params.trim_fields) trim_text(receiver);
    // The blank goes only between two texts: an empty side adds no blank at either end.
    const size_t start = receiver.size();
    if (start != 0) receiver += ' ';
    if (params.trim_fields) {
      receiver += texts[i];
    } else {
      trim_copy_into(receiver, texts[i]);
    }
    if (start != 0 && receiver.size() == start + 1) receiver.pop_back();
    replace_in(receiver, start, line_separator);
  }
}

void write_text(std::ostream& out, const std::string& text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Appends text to line with the separator's stand-in swapped in (not in the quoted part that
// opens it when quoted parts are kept); what is ready goes out a piece at a time.
void append_text(std::ostream& out, std::string& line, std::string_view text, const output_separator& line_separator) {
  size_t kept = line_separator.in_cell.from != 0 ? unswapped_prefix(text, line_separator) : 0;
  for (;;) {
    const std::string_view piece = text.substr(0, line_piece_bytes);
    const size_t start = line.size();
    line += piece;
    const size_t piece_kept = std::min(kept, piece.size());
    swap_chars(line.data() + start + piece_kept, line.data() + line.size(), line_separator.in_cell);
    kept -= piece_kept;
    text.remove_prefix(piece.size());
    if (line.size() < line_piece_bytes) return;
    write_text(out, line);
    line.clear();
    if (text.empty()) return;
  }
}

// Every line the writer writes is whole: a banner line, a header line or a row. Its end is
// where a failed output is cut back to.
void mark_line_end(const cleanup_writer_parts& conv) {
  if (conv.group.out_buffer != nullptr) conv.group.out_buffer->mark_row_end();
}

// One output line, built in the conversion's line: every text within bound that keeps its own
// column, the separator between them, aligned texts padded with blanks to their width.
void write_line(std::ostream& out, const cleanup_writer_parts& conv, const std::vector<std::string>& texts, size_t bound,
                const output_separator& line_separator) {
  std::string& line = conv.own.line;
  const std::vector<csv_formating>& formats = conv.own.formats;
  line.clear();
  bool first = true;
  bound = std::min(bound, texts.size());
  for (size_t k = 0; k < bound; ++k) {
    if (receiver_of(formats, k, bound) >= 0) continue;
    if (!first) line.append(line_separator.text);
    first = false;
    append_text(out, line, texts[k], line_separator);
    if (k < formats.size() && formats[k].aligned) {
      const size_t chars = utf8_char_count(texts[k]);
      const size_t width = static_cast<size_t>(std::max(formats[k].width, 0));
      if (chars < width) line.append(width - chars, ' ');
    }
  }
  line += line_end;
  write_text(out, line);
  mark_line_end(conv);
}

void write_text_line(std::ostream& out, const std::string& text, const cleanup_writer_parts& conv) {
  write_text(out, text);
  out.put(line_end);
  mark_line_end(conv);
}

// A header row has opened a group of the source that takes rows (as the dispatcher has it).
bool group_takes_rows(const parsed_banner& banner, const cleanup_writer_parts& conv) {
  return !conv.group.first_header_pending() && !banner.separator.empty() &&
         conv.group.layout.width() >= static_cast<size_t>(std::max(banner.min_columns, 1));
}

bool header_waiting(const cleanup_writer_parts& conv) {
  return !conv.group.first_header_pending() && !conv.own.header_written;
}

// Writes the kept header line of the group; the kept names are used up.
void write_kept_header(std::ostream& out, const cleanup_writer_parts& conv, const output_separator& line_separator) {
  conv.own.header_written = true;
  std::vector<std::string> names;
  names.reserve(conv.own.formats.size());
  for (csv_formating& record : conv.own.formats) names.push_back(std::move(record.header_text));
  for (csv_formating& record : conv.own.formats) record.header_text.clear();
  write_line(out, conv, names, names.size(), line_separator);
}

// A header line still waiting for its group's first data row goes out before any other line.
void flush_waiting_header(std::ostream& out, const cleanup_writer_parts& conv, const output_separator& line_separator) {
  if (header_waiting(conv)) write_kept_header(out, conv, line_separator);
}

// Formats for the names of a new group, and the names paired. Under "-align_cols" every column
// is aligned, its width starting from its name as the source gives it (the group's first row
// widens it; a name that pairing made longer is written whole), and the names are kept for the
// header line.
void build_group(std::vector<std::string>& names, const csv_writer_input& in, const cleanup_writer_parts& conv,
                 const output_separator& line_separator) {
  const size_t count = names.size();
  conv.own.formats.assign(count, csv_formating());
  for (size_t k = 0; k < count; ++k) conv.own.formats[k].column = static_cast<int>(k);
  conv.own.header_written = false;
  for (const auto& [column, record] : in.options.pair_map) {
    if (column < 0 || static_cast<size_t>(column) >= count) continue;
    conv.own.formats[static_cast<size_t>(column)] = record;
    conv.own.formats[static_cast<size_t>(column)].column = column;
  }
  settle_pairs(conv.own.formats);
  if (in.options.align_cols) {
    for (size_t k = 0; k < count; ++k) {
      conv.own.formats[k].aligned = true;
      conv.own.formats[k].width = static_cast<int>(utf8_char_count(names[k]));
    }
  }
  pair_texts(names, count, conv.own.formats, in.params, line_separator);
  if (!in.options.align_cols) return;
  for (size_t k = 0; k < count; ++k) {
    replace_in(names[k], 0, line_separator);
    conv.own.formats[k].header_text = names[k];
  }
}

// Opens a group and writes its header line, or under "-align_cols" keeps it for the group's
// first data row.
void open_group(std::ostream& out, std::vector<std::string>& names, const csv_writer_input& in,
                const cleanup_writer_parts& conv, const output_separator& line_separator) {
  build_group(names, in, conv, line_separator);
  if (in.options.align_cols) return;
  conv.own.header_written = true;
  write_line(out, conv, names, names.size(), line_separator);
}

// The surplus cell that merge_surplus_fields appended goes into the last regular cell, its
// fields separated by ";".
void fold_surplus(std::vector<std::string>& cells, size_t columns, char source_separator) {
  while (cells.size() > columns && cells.size() >= 2) {
    std::string& into = cells[cells.size() - 2];
    into += ';';
    const size_t start = into.size();
    trim_copy_into(into, cells.back());
    std::replace(into.begin() + static_cast<std::ptrdiff_t>(start), into.end(), source_separator, ';');
    cells.pop_back();
  }
}

// A header row still waiting is written when the source ends, unless interrupted.
int cleanup_end_of_source(std::ostream& out, std::ostringstream&, const csv_writer_input& in,
                          const cleanup_writer_parts& conv, bool interrupted) {
  return interrupted ? 0 : cleanup_end_source(out, in, conv);
}

}  // namespace

const csv_writer_hooks cleanup_writer_hooks = {
    writer_hook<cleanup_write_head>,   writer_hook<cleanup_banner_begin>,            writer_hook<cleanup_banner_line>,
    writer_hook<cleanup_write_header>, writer_hook<cleanup_short_line>, writer_hook<cleanup_write_row>,
    nullptr,                           writer_hook<cleanup_end_of_source>,
    /*trims_lines=*/false, /*pads_short_rows=*/false, /*overflow_cell=*/false, /*copies_lines=*/true,
    /*write_line=*/nullptr,
};

int cleanup_write_head(std::ostringstream&, const csv_writer_input&, const cleanup_writer_parts&) {
  return 1;
}

int cleanup_banner_begin(const csv_writer_input&, const cleanup_writer_parts&) { return 1; }

int cleanup_banner_line(const std::string& line, const tag_instr&, const csv_writer_input& in,
                        const cleanup_writer_parts& conv) {
  if (conv.group.out == nullptr) return 0;
  const output_separator line_separator = cleanup_line_separator(in);
  flush_waiting_header(*conv.group.out, conv, line_separator);
  if (in.banner.is_bodyfile && !conv.group.first_header_pending() && !in.banner.separator.empty() &&
      std::string_view(line).starts_with(bodyfile_header_start)) {
    std::vector<std::string> names;
    split_text_bytes(line, in.banner.separator[0], names, {.trim = in.params.trim_fields != 0, .keep_empty = true});
    if (!names.empty() && names.back().empty()) names.pop_back();
    open_group(*conv.group.out, names, in, conv, line_separator);
    return 1;
  }
  write_text_line(*conv.group.out, line, conv);
  return 1;
}

group_opening cleanup_write_header(std::ostream& out, std::ostringstream&, const std::vector<std::string>& columns,
                         const csv_writer_input& in, const cleanup_writer_parts& conv) {
  const output_separator line_separator = cleanup_line_separator(in);
  flush_waiting_header(out, conv, line_separator);
  std::vector<std::string> names = columns;
  if (in.banner.is_bodyfile) {
    // A bodyfile's group opens at its title line: the rows get their formats now, and the
    // header line is rebuilt where the source's own header row stands.
    build_group(names, in, conv, line_separator);
    conv.own.header_written = true;
    return {};
  }
  open_group(out, names, in, conv, line_separator);
  return {};
}

int cleanup_short_line(const std::string& line, const csv_writer_input& in, const cleanup_writer_parts& conv) {
  if (conv.group.out == nullptr) return 0;
  flush_waiting_header(*conv.group.out, conv, cleanup_line_separator(in));
  // A row of the group that lacks its last fields is still a row: under a separator of the
  // user's choice it is written as every row is, not with the source's separators among the
  // new ones.
  if (in.options.change_separator && group_takes_rows(in.banner, conv)) {
    std::vector<std::string_view>& cells = conv.own.short_cells;
    split_csv_row_views(line, in.banner.separator[0], cells, {.trim = in.params.trim_fields != 0, .keep_empty = true});
    if (cells.size() >= 2 && cells.size() < conv.group.layout.width()) {
      return cleanup_write_row(*conv.group.out, cells, in, conv);
    }
  }
  write_text_line(*conv.group.out, line, conv);
  return 1;
}

int cleanup_write_row(std::ostream& out, std::vector<std::string_view>& fields, const csv_writer_input& in,
                      const cleanup_writer_parts& conv) {
  if (conv.group.first_header_pending() && !fields.empty()) {
    // No header row has opened a group in this source: the line is copied as it came.
    std::string& line = conv.own.line;
    line.clear();
    for (size_t k = 0; k < fields.size(); ++k) {
      if (k > 0) line.append(in.banner.separator);
      line += fields[k];
    }
    write_text_line(out, line, conv);
    return 1;
  }
  const bool merged = merge_surplus_fields(fields, conv.group.layout, in.banner.separator, false, conv.shared.surplus_text);
  if (fields.empty()) return 0;
  // The cells are rewritten in place below (folded, paired, padded): they become texts of their own.
  std::vector<std::string>& cells = conv.own.cells;
  cells.resize(fields.size());
  for (size_t k = 0; k < fields.size(); ++k) cells[k].assign(fields[k]);
  if (merged && !in.banner.separator.empty()) fold_surplus(cells, conv.group.layout.width(), in.banner.separator[0]);
  const output_separator line_separator = cleanup_line_separator(in);
  const size_t count = cells.size();
  pair_texts(cells, count, conv.own.formats, in.params, line_separator);
  if (header_waiting(conv)) {
    // The group's first row fixes the widths: the longer of the name and this row's cell.
    const size_t bound = std::min(count, conv.own.formats.size());
    for (size_t k = 0; k < bound; ++k) {
      csv_formating& record = conv.own.formats[k];
      if (!record.aligned || record.skip) continue;
      record.width = std::max(record.width, static_cast<int>(utf8_char_count(cells[k])));
    }
    write_kept_header(out, conv, line_separator);
  }
  write_line(out, conv, cells, count, line_separator);
  for (std::string& cell : cells) forget_long_cell(cell);
  return 1;
}

int cleanup_end_source(std::ostream& out, const csv_writer_input& in, const cleanup_writer_parts& conv) {
  if (!header_waiting(conv)) return 0;
  write_kept_header(out, conv, cleanup_line_separator(in));
  return 1;
}
