#include "tool/split_lines.h"

#include <algorithm>
#include <cstring>

#include "framework/io/uni_output.h"
#include "framework/text/qz_split.h"
#include "sqlite_store/sqlite_adt.h"
#include "tool/csv_quoted_rows.h"

namespace csv_split {

namespace {

// A batch's lines go to the file whenever this many bytes of them are ready: a piece that fits
// the processor's cache is still there when the kernel copies it, and the lines' buffer stays
// small.
constexpr size_t write_out_bytes = size_t(256) << 10;

constexpr size_t run_time_prefix_length = 9;  // "Runtime: "

// Values shorter than this are searched eight bytes at a time: most cells are short and hold
// neither character, and a search call per cell would cost more than the cell.
constexpr size_t short_value_bytes = 64;

// Replaces first.from by first.to, else second.from by second.to, in every byte of [begin, end);
// a swap whose from is 0 does nothing.
void swap_two(char* begin, char* end, char_swap first, char_swap second) {
  if (second.from == 0) {
    if (first.from != 0) swap_chars(begin, end, first);
    return;
  }
  if (first.from == 0) {
    swap_chars(begin, end, second);
    return;
  }
  for (char* at = begin; at != end; ++at) {
    if (*at == first.from) {
      *at = first.to;
    } else if (*at == second.from) {
      *at = second.to;
    }
  }
}

// Whether value holds first.from or second.from (a from of 0 is none). A short value is read
// eight bytes at a time, without a call: a byte equal to a character is a zero byte of the word
// xor that character repeated.
bool holds_either(std::string_view value, char_swap first, char_swap second) {
  if (first.from == 0) first = second;
  if (first.from == 0) return false;
  if (second.from == 0) second = first;
  constexpr size_t word_bytes = sizeof(u64);
  if (value.size() >= short_value_bytes) {
    return value.find(first.from) != std::string_view::npos ||
           (second.from != first.from && value.find(second.from) != std::string_view::npos);
  }
  if (value.size() < word_bytes) {
    for (const char c : value) {
      if (c == first.from || c == second.from) return true;
    }
    return false;
  }
  constexpr u64 ones = 0x0101010101010101u;
  constexpr u64 highs = 0x8080808080808080u;
  const u64 first_bytes = ones * static_cast<u8>(first.from);
  const u64 second_bytes = ones * static_cast<u8>(second.from);
  const auto holds_one = [first_bytes, second_bytes](const char* at) {
    u64 word;
    std::memcpy(&word, at, word_bytes);
    const u64 x = word ^ first_bytes;
    const u64 y = word ^ second_bytes;
    return ((((x - ones) & ~x) | ((y - ones) & ~y)) & highs) != 0;
  };
  const char* at = value.data();
  const char* const end = at + value.size();
  for (; end - at > static_cast<std::ptrdiff_t>(word_bytes); at += word_bytes) {
    if (holds_one(at)) return true;
  }
  return holds_one(end - word_bytes);
}

// Copies value to to with the swaps (count of them) applied; returns the end of the copy. The
// value is searched where it lies, not in the copy just written: most values hold no character
// to swap, and reading back fresh writes stalls the processor.
char* put_swapped(char* to, std::string_view value, const char_swap* swaps, size_t count) {
  std::memcpy(to, value.data(), value.size());
  const char_swap first = count > 0 ? swaps[0] : char_swap();
  const char_swap second = count > 1 ? swaps[1] : char_swap();
  if (holds_either(value, first, second)) swap_two(to, to + value.size(), first, second);
  return to + value.size();
}

void append_value(std::string& out, std::string_view value, const char_swap* swaps, size_t count) {
  const size_t start = out.size();
  out.resize(start + value.size());
  put_swapped(out.data() + start, value, swaps, count);
}

// A cell whose quote never closed in the source (it was kept as the text it is) would run on
// into the following lines for any CSV reader: it is written quoted, its quotes doubled.
bool is_unclosed_cell(std::string_view cell) { return !cell.empty() && cell[0] == '"' && scan_quotes(cell, 0).in_quotes; }

void append_quotes_doubled(std::string& out, std::string_view text) {
  for (const char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
}

// The lines of one batch on their way to its file: what is ready goes out each time it reaches
// write_out_bytes, a long value a piece at a time. The lines go to the file as they are, by its
// own writes: a split file has no output stream, whose buffer would cost a second pass over
// every byte.
class batch_lines {
 public:
  batch_lines(std::string& text, uni::fileio& file) : text_(text), file_(file) { text_.clear(); }
  std::string& text() { return text_; }
  // Appends value with the swaps applied, written out a piece at a time.
  void write_value(std::string_view value, const char_swap* swaps, size_t count) {
    while (value.size() > write_piece_bytes) {
      append_value(text_, value.substr(0, write_piece_bytes), swaps, count);
      value.remove_prefix(write_piece_bytes);
      write_out();
    }
    append_value(text_, value, swaps, count);
    if (text_.size() >= write_out_bytes) write_out();
  }
  // A name or cell with the cells' swaps applied (an unclosed one quoted), a piece at a time.
  // A quoted part that is kept, and the quotes put around an unclosed cell when quoted parts
  // are kept, need no swap: a reader of quoted fields takes what they hold for text.
  void write_cell(std::string_view cell, const split_value_rules& rules) {
    if (!is_unclosed_cell(cell)) {
      const size_t kept = rules.keeps_quoted_parts ? quoted_prefix_length(cell, 0) : 0;
      if (kept > 0) write_value(cell.substr(0, kept), nullptr, 0);
      write_value(cell.substr(kept), rules.cells, 2);
      return;
    }
    const size_t swap_count = rules.keeps_quoted_parts ? 0 : 2;
    std::string quoted = "\"";
    for (size_t at = 0; at < cell.size(); at += write_piece_bytes) {
      append_quotes_doubled(quoted, cell.substr(at, write_piece_bytes));
      write_value(quoted, rules.cells, swap_count);
      quoted.clear();
    }
    write_value("\"", rules.cells, swap_count);
  }
  // Room for bytes more at the end of the lines, to be filled by the caller.
  char* extend(size_t bytes) {
    const size_t start = text_.size();
    text_.resize(start + bytes);
    return text_.data() + start;
  }
  // What is ready goes out once it reaches write_out_bytes.
  void row_done() {
    if (text_.size() >= write_out_bytes) write_out();
  }
  // Writes what is left; false when some write of the batch failed.
  bool finish() {
    write_out();
    return written_;
  }

 private:
  void write_out() {
    if (written_ && !text_.empty()) written_ = file_.write(text_.data(), static_cast<u32>(text_.size()));
    text_.clear();
  }

  std::string& text_;
  uni::fileio& file_;
  bool written_ = true;
};

void append_header(batch_lines& out, const std::vector<std::string>& names, const split_value_rules& rules, bool raw) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.text() += rules.separator;
    out.write_cell(names[i], rules);
  }
  if (!raw) append_run_record_column_names(out.text(), rules.separator, false, false);
  out.text() += '\n';
}

// Whether the cells' swaps leave alone every cell cut from a line without quotes: such a cell
// holds no comma, quote or control byte, so a swap of none but those finds nothing in it.
bool spares_cut_cells(const split_value_rules& rules) {
  for (const char_swap& swap : rules.cells) {
    if (swap.from != 0 && swap.from != ',' && swap.from != '"') return false;
  }
  return true;
}

// The bytes of a row's line when each of its values keeps its length (no cell of it is
// unclosed, and none is so long that it goes in pieces); 0 otherwise. Its first plain cells are
// written as they are.
size_t plain_row_bytes(const row_cells& fields, size_t named, const std::string* tail, const split_value_rules& rules,
                       size_t plain) {
  const size_t values = std::max(named, fields.size()) + (tail != nullptr ? 1 : 0);
  size_t bytes = (values > 0 ? values - 1 : 0) * rules.separator.size() + 1;
  if (tail != nullptr) bytes += tail->size();
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string_view cell = fields[i];
    if (i >= plain && (cell.size() > write_piece_bytes || is_unclosed_cell(cell))) return 0;
    bytes += cell.size();
  }
  return bytes <= write_piece_bytes ? bytes : 0;
}

// Copies a cell that is not unclosed to to, with the cells' swaps applied after the quoted part
// that is kept (as write_cell); returns the end of the copy.
char* put_plain_cell(char* to, std::string_view cell, const split_value_rules& rules) {
  const size_t kept = rules.keeps_quoted_parts ? quoted_prefix_length(cell, 0) : 0;
  if (kept > 0) to = put_text(to, cell.substr(0, kept));
  return put_swapped(to, cell.substr(kept), rules.cells, 2);
}

// append_row for a row of plain_row_bytes: its line is made in place, in one piece of room.
void append_plain_row(batch_lines& out, const row_cells& fields, size_t named, const std::string* tail,
                      const split_value_rules& rules, size_t bytes, size_t plain) {
  char* at = out.extend(bytes);
  for (size_t i = 0; i < named; ++i) {
    if (i > 0) at = put_text(at, rules.separator);
    if (i < plain) {
      at = put_text(at, fields[i]);
    } else if (i < fields.size()) {
      at = put_plain_cell(at, fields[i], rules);
    }
  }
  if (tail != nullptr) {
    at = put_text(at, rules.separator);
    at = put_text(at, *tail);
  }
  for (size_t i = named; i < fields.size(); ++i) {
    at = put_text(at, rules.separator);
    at = put_plain_cell(at, fields[i], rules);
  }
  *at = '\n';
  out.row_done();
}

// A row's named cells, the provenance tail, then its surplus fields: every named column keeps
// its value whatever the row carries beyond them. Its first plain cells (no more than it has)
// need no swap and are not unclosed.
void append_row(batch_lines& out, const row_cells& fields, size_t named, const std::string* tail,
                const split_value_rules& rules, size_t plain) {
  if (const size_t bytes = plain_row_bytes(fields, named, tail, rules, plain)) {
    append_plain_row(out, fields, named, tail, rules, bytes, plain);
    return;
  }
  for (size_t i = 0; i < named; ++i) {
    if (i > 0) out.text() += rules.separator;
    if (i < fields.size()) out.write_cell(fields[i], rules);
  }
  if (tail != nullptr) {
    out.text() += rules.separator;
    out.write_value(*tail, nullptr, 0);
  }
  for (size_t i = named; i < fields.size(); ++i) {
    out.text() += rules.separator;
    out.write_cell(fields[i], rules);
  }
  out.text() += '\n';
}

// The longest end of a line kept whole (its extra values and provenance values): a row kept
// whole takes more room than the cut cells it is weighed as, by its end at most.
constexpr size_t max_line_end_bytes = 512;

const std::vector<std::string> no_cells;

// cells = the cells of row, held by packed (none for a row of no cells); false when they are no
// longer held.
bool cells_of_row(const pending_row& row, const packed_cell_rows& packed, row_cells& cells) {
  if (row.packed_row == 0) {
    cells = row_cells(no_cells);
    return true;
  }
  if (!packed.holds(static_cast<size_t>(row.packed_row - 1))) return false;
  cells = row_cells(packed, static_cast<size_t>(row.packed_row - 1));
  return true;
}

// A row kept whole: its line, as its cell holds it, up to the line end that ends the cell, then
// the batch's line end.
void append_whole_row(batch_lines& out, std::string_view line, const std::string& line_end) {
  out.text().append(line.data(), line.size() - 1);
  out.text().append(line_end);
  out.row_done();
}

// The lines of a batch's rows, after the header line of a file that has none.
void append_batch(batch_lines& lines, const batch_job& job, const std::vector<pending_row>& rows,
                  const packed_cell_rows& cells) {
  if (job.is_new) append_header(lines, job.header, job.rules, job.raw);
  if (job.all_whole) {
    // Rows kept whole alone are read as the packed text holds them, line after line, without a
    // look at the rows' records.
    const std::string_view packed_lines = cells.packed_text();
    for (size_t at = 0; at < packed_lines.size();) {
      const size_t line_end = packed_lines.find('\n', at);
      const size_t next = line_end == std::string_view::npos ? packed_lines.size() : line_end + 1;
      append_whole_row(lines, packed_lines.substr(at, next - at), job.line_end);
      at = next;
    }
    return;
  }
  row_cells row_values(no_cells);
  const bool plain_cut_cells = spares_cut_cells(job.rules);
  const std::string* const tail = job.raw ? nullptr : &job.tail;
  for (const pending_row& row : rows) {
    if (!cells_of_row(row, cells, row_values) || row_values.size() == 0) continue;
    if (row.plain_cells == pending_row::line_kept_whole) {
      append_whole_row(lines, row_values[0], job.line_end);
      continue;
    }
    const size_t plain = plain_cut_cells ? std::min(static_cast<size_t>(row.plain_cells), row_values.size()) : 0;
    append_row(lines, row_values, job.named, tail, job.rules, plain);
  }
}

}  // namespace

split_value_rules value_rules_for(const csv_writer_input& in, const split_metadata& state) {
  const output_separator separator =
      output_separator_for(in.options.new_separator.empty() ? state.separator : in.options.new_separator, in.params);
  split_value_rules rules;
  rules.separator = separator.text;
  // A split file is read by readers that may not know quotes: the source's separator character
  // inside a cell takes its stand-in, and so does the character of a separator of the user's
  // choice. One rule whichever way the source came ("-src" or "-pipe").
  if (in.params.separator_char != 0 && in.params.separator_replacement != 0)
    rules.cells[0] = {in.params.separator_char, in.params.separator_replacement};
  if (separator.in_cell.from != in.params.separator_char) rules.cells[1] = separator.in_cell;
  rules.keeps_quoted_parts = separator.keeps_quoted_parts;
  // The provenance values (a source path, a banner's artifact type) come unquoted.
  rules.values = separator.in_cell;
  return rules;
}

char cell_separator_char(std::string_view separator) {
  const size_t at = separator.find_first_not_of(' ');
  return at != std::string_view::npos ? separator[at] : separator.empty() ? '\0' : separator[0];
}

std::string provenance_tail(const split_metadata& state, const split_value_rules& rules) {
  std::string tail;
  append_value(tail, state.tool_label, &rules.values, 1);
  tail += rules.separator;
  if (state.run_time.size() > run_time_prefix_length)
    append_value(tail, state.run_time.substr(run_time_prefix_length), &rules.values, 1);
  tail += rules.separator;
  append_value(tail, state.artifact_type, &rules.values, 1);
  tail += rules.separator;
  append_value(tail, state.csv_source, &rules.values, 1);
  return tail;
}

bool writes_lines_whole(const split_value_rules& rules) {
  if (rules.separator != ",") return false;
  for (const char_swap& swap : rules.cells) {
    if (swap.from != 0 && swap.from != ',') return false;
  }
  return true;
}

char comma_in_quotes(const split_value_rules& rules) {
  if (rules.keeps_quoted_parts) return 0;
  for (const char_swap& swap : rules.cells) {
    if (swap.from == ',') return swap.to;
  }
  return 0;
}

// Each value as append_row writes it; empty when one is not plain or the end passes
// max_line_end_bytes.
std::string line_end_of(const csv_group_state& group, const split_metadata& state,
                        const split_value_rules& rules, bool raw) {
  std::string text;
  for (const auto& [name, value] : group.extra_columns) {
    if (value.size() > max_line_end_bytes || is_unclosed_cell(value)) return {};
    text += rules.separator;
    const size_t start = text.size();
    text.resize(start + value.size());
    text.resize(static_cast<size_t>(put_plain_cell(text.data() + start, value, rules) - text.data()));
  }
  if (!raw) {
    text += rules.separator;
    text += provenance_tail(state, rules);
  }
  text += '\n';
  return text.size() <= max_line_end_bytes ? text : std::string();
}

// Rows are packed one after another and the packed rows hold a run of numbers, so when the
// first and the last pending row are held with the numbers between them, every row is, and the
// rows need no look one by one.
u64 rows_without_cells(const split_metadata& state) {
  const pending_row& first = state.pending.rows.front();
  const pending_row& last = state.pending.rows.back();
  const auto held = [&state](const pending_row& row) {
    return row.packed_row != 0 && state.pending.cells.holds(static_cast<size_t>(row.packed_row - 1));
  };
  if (held(first) && held(last) && last.packed_row - first.packed_row + 1 == state.pending.rows.size()) return 0;
  u64 rows_lost = 0;
  row_cells cells(no_cells);
  for (const pending_row& row : state.pending.rows) {
    if (!cells_of_row(row, state.pending.cells, cells)) ++rows_lost;
  }
  return rows_lost;
}

bool write_batch(const batch_job& job, std::vector<pending_row>& rows, packed_cell_rows& cells,
                 std::string& text, batch_failure& failure) {
  const u64 size_before = job.file->query_size();
  batch_lines lines(text, *job.file);
  lines.text().reserve(std::min<size_t>(static_cast<size_t>(job.cell_bytes) + rows.size() * 64, 2 * write_out_bytes));
  append_batch(lines, job, rows, cells);
  // The reading thread fills this room again later: from memory, its writes go faster than
  // when each line must first be taken back from the writer thread's caches. A batch written in
  // place leaves its lines where the reading thread wants them.
  if (job.on_writer_thread) cells.release_text_from_caches();
  rows.clear();
  cells.clear();
  if (lines.finish()) return true;
  failure.failed = true;
  failure.error = job.file->error;
  // What reached the file of a batch that failed goes again, so that the file ends with a whole
  // row (one that a later run appends to never has its first row glued to a piece), and no row
  // from the batch's first on stands in any file.
  failure.kept = !uni::cut_file_back(*job.file, size_before);
  return false;
}

}  // namespace csv_split
