#include "tool/split_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "framework/cmdline/qz_refusal_reason.h"
#include "framework/io/qz_output_file.h"
#include "framework/io/qz_platform.h"
#include "framework/io/qz_portable_dir.h"
#include "framework/io/uni_output.h"
#include "framework/text/qz_byte_scan.h"
#include "framework/text/qz_join.h"
#include "framework/text/qz_split.h"
#include "framework/text/qz_string.h"
#include "framework/text/uni_unicode.h"
#include "framework/time/qz_clock.h"
#include "sqlite_store/sqlite_adt.h"
#include "tool/csv_quoted_rows.h"
#include "tool/csv_split_state.h"
#include "tool/line_cells.h"
#include "tool/output_separator.h"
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

// Rows waiting beyond either bound are written at once: the count holds for ordinary rows, the
// bytes for sources whose rows are long.
constexpr size_t flush_rows = 20000;
constexpr u64 flush_bytes = u64(8) << 20;
constexpr u64 cell_overhead = sizeof(std::string);
// A smaller batch that is not queued behind batches in hand (a small source's rows, a group's
// first rows, a small group after small groups) is written by the reading thread itself:
// handing it to the writer thread and waiting for it costs more than it saves.
constexpr u64 thread_batch_bytes = u64(1) << 20;
// A longer cell goes into a batch's lines in pieces of this size: a batch of long cells never
// stands in memory whole.
constexpr size_t write_piece_bytes = size_t(4) << 20;
// A batch's lines go to the file whenever this many bytes of them are ready: a piece that fits
// the processor's cache is still there when the kernel copies it, and the lines' buffer stays
// small.
constexpr size_t write_out_bytes = size_t(256) << 10;

// The longest file name the file systems take; a longer group name loses the end of its title.
constexpr size_t max_file_name = 255;
constexpr std::string_view file_extension = ".csv";
constexpr group_name_rule file_name_rule{title_column_bit, artifact_type_column_bit, 0, std::string::npos,
                                         max_file_name - file_extension.size()};
// Every open split file holds a descriptor and an output buffer; beyond this many they are all
// closed, and a group that comes back appends to its file again.
constexpr size_t max_open_files = 64;

constexpr size_t run_time_prefix_length = 9;  // "Runtime: "

// How the values of one batch are written: the separator between them, the characters swapped
// in names and cells (after a cell's quoted part when quoted parts are kept), and the one
// swapped in the provenance values.
struct split_value_rules {
  std::string separator;
  char_swap cells[2];
  char_swap values;
  bool keeps_quoted_parts = false;
};

split_value_rules value_rules_for(const csv_writer_input& in, const csv_split::split_metadata& state) {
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

// The four provenance values, with the separators between them.
std::string provenance_tail(const csv_split::split_metadata& state, const split_value_rules& rules) {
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

char* put_text(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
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

// Whether the cells of a line go out joined by commas, the line as it stands but for the commas
// inside its quoted cells: the cells' swaps swap nothing but the comma, which a cell holds only
// inside quotes.
bool writes_lines_whole(const split_value_rules& rules) {
  if (rules.separator != ",") return false;
  for (const char_swap& swap : rules.cells) {
    if (swap.from != 0 && swap.from != ',') return false;
  }
  return true;
}

// What a comma inside quotes becomes in a line kept whole: the cells' swap of the comma, which
// a quoted part that is kept does not take; 0 for none.
char comma_in_quotes(const split_value_rules& rules) {
  if (rules.keeps_quoted_parts) return 0;
  for (const char_swap& swap : rules.cells) {
    if (swap.from == ',') return swap.to;
  }
  return 0;
}

// The longest end of a line kept whole (its extra values and provenance values): a row kept
// whole takes more room than the cut cells it is weighed as, by its end at most.
constexpr size_t max_line_end_bytes = 512;

// The end of the split file's line of a row kept whole (after the line's cells): the separator
// and each extra value of group with the cells' swaps, the separator and the provenance values
// unless raw, and the line end, as append_row writes them. Empty when a value would be written
// otherwise (unclosed, or so long that it goes in pieces) or the end is longer than
// max_line_end_bytes: the group's lines are then cut.
std::string line_end_of(const csv_group_state& group, const csv_split::split_metadata& state,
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

std::string file_name(const std::string& group_file) { return group_file + std::string(file_extension); }

std::string split_file_path(const csv_writer_input& in, const std::string& group_file) {
  std::string path = in.options.dst;
  if (path.empty() || path.back() != '/') path += '/';
  path += file_name(group_file);
  return path;
}

bool listed(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

bool entered_as_failed(const csv_split::split_metadata& state, const std::string& path) {
  return listed(state.failed_files, path);
}

// Enters path as failed and says so, once in the run, with why when that is known.
void record_failure(const csv_writer_input& in, csv_split::split_metadata& state, const std::string& path,
                    const std::string& reason) {
  if (entered_as_failed(state, path)) return;
  state.failed_files.push_back(path);
  report(in.params, "prob writing %s%s\n", escape_invalid_utf8(path).c_str(), reason_suffix(reason).c_str());
}

// A file or folder that another run holds, entered as failed and said so as every output of
// the run says it, once.
void record_busy(const csv_writer_input& in, csv_split::split_metadata& state, const std::string& path) {
  if (entered_as_failed(state, path)) return;
  state.failed_files.push_back(path);
  report(in.params, "prob opening %s for writing: another run is writing it\n", escape_invalid_utf8(path).c_str());
}

// The source stops: no row of it from first_row on reaches a file.
void stop_source(csv_split::split_metadata& state, u64 first_row) {
  if (state.losses.stopped_at == 0) state.losses.stopped_at = std::max<u64>(first_row, 1);
}

bool source_stopped(const csv_split::split_metadata& state) { return state.losses.stopped_at != 0; }

// The source's data row that the first pending row is.
u64 first_pending_row(const csv_split::split_metadata& state) {
  return state.losses.rows - state.pending.rows.size() + 1;
}

// Whether the run may write into the "-dst" folder. The folder is opened once in the run, at its
// first source when it exists, else made (with make) before the run's first file there; every
// split file is then opened in the folder held open, never by its path, so that a folder that is
// renamed keeps the run's files together and one that is removed is never made again
// (look_at_folder). Its lock is taken through it and held to the run's end, over all the run's
// sources, so that two split runs never write one folder at once: the run that is refused writes
// nothing there (reported once, the folder entered as failed). A folder whose file system keeps
// no locks is written under the files' own locks alone; one that cannot be made or opened is
// tried again at the next file, the files opened by their paths (each failure said with its file).
bool folder_writable(const csv_writer_input& in, csv_split::split_metadata& state, bool make) {
  if (!state.folder.handle.is_open()) {
    if (make) {
      open_folder_made(in.options.dst, state.folder.handle);
    } else {
      state.folder.handle.open_path(in.options.dst, true);
    }
  }
  // A file loop hands the folder it opened as the run was set up; its lock is taken here all the
  // same, once.
  if (state.folder.handle.is_open() && state.folder.lock_state == folder_lock::outcome::missing) {
    state.folder.lock_state = state.folder.lock.take(state.folder.handle);
    if (state.folder.lock_state == folder_lock::outcome::held_elsewhere) {
      record_busy(in, state, in.options.dst);
      state.losses.folder_refused = true;
    }
  }
  return state.folder.lock_state != folder_lock::outcome::held_elsewhere;
}

// What a look at the folder held open found.
enum class folder_look : u8 {
  stands,      // it is there (or not opened yet)
  removed,     // its last link is gone: the files in it went with it
  unreadable,  // its status could not be read: the rows written stay as they were written
};

// Looks at the folder held open: removed only when its status shows no link left. Removed and
// unreadable are said once in the run, the folder entered as failed, and stay so: no row more
// reaches it.
folder_look look_at_folder(const csv_writer_input& in, csv_split::split_metadata& state) {
  if (state.folder.removed) return folder_look::removed;
  if (state.folder.unreadable) return folder_look::unreadable;
  if (!state.folder.handle.is_open()) return folder_look::stands;
  qz_platform::file_status status;
  if (state.folder.handle.status(status)) {
    if (status.link_count != 0) return folder_look::stands;
    state.folder.removed = true;
    state.failed_files.push_back(in.options.dst);
    report(in.params,
           "prob writing rows into %s: the folder was removed while the run wrote into it; the rows it held are "
           "gone, and no more are written\n",
           escape_invalid_utf8(in.options.dst).c_str());
    return folder_look::removed;
  }
  const std::string why = uni::fileio::error_text(errno);
  state.folder.unreadable = true;
  state.failed_files.push_back(in.options.dst);
  report(in.params,
         "prob writing rows into %s: its status could not be read, and no more rows are written into it: %s\n",
         escape_invalid_utf8(in.options.dst).c_str(), why.c_str());
  return folder_look::unreadable;
}

// The folder was removed: the current source stops as one of which no data row was written,
// whatever it wrote there before.
void rows_gone_with_folder(csv_split::split_metadata& state) {
  const u64 rows = state.losses.rows;
  state.losses = csv_split::source_losses();
  state.losses.rows = rows;
  state.losses.stopped_at = 1;
}

bool finish_writing(const csv_writer_input& in, csv_split::split_metadata& state, size_t keep = 0);

// Whether the current source stops at the folder, before rows still to be written: a folder
// removed took every row of the source with it (rows_gone_with_folder); one whose status could
// not be read keeps the rows written, and the source stops at its first row not written, once
// the batches in hand are taken back.
bool folder_lost(const csv_writer_input& in, csv_split::split_metadata& state) {
  switch (look_at_folder(in, state)) {
    case folder_look::stands:
      return false;
    case folder_look::removed:
      rows_gone_with_folder(state);
      return true;
    case folder_look::unreadable:
      break;
  }
  finish_writing(in, state);
  stop_source(state, first_pending_row(state));
  return true;
}

void drop_pending(csv_split::split_metadata& state) {
  state.pending.whole_rows = 0;
  state.pending.row.clear();
  state.pending.rows.clear();
  state.pending.cells.clear();
  state.pending.bytes = 0;
}

// A file that rows of a stopped source, taken already, never reach.
void note_short_file(csv_split::split_metadata& state, const std::string& path) {
  if (!listed(state.losses.short_files, path)) state.losses.short_files.push_back(path);
}

// The current group's file, which the rows of a stopped source, taken already, never reach.
void note_short_file(const csv_writer_input& in, csv_split::split_metadata& state) {
  note_short_file(state, split_file_path(in, state.group_file));
}

// The pending rows go unwritten: once the source stopped they leave their file short, before
// that they are rows of a file that failed.
void drop_pending_rows(const csv_writer_input& in, csv_split::split_metadata& state) {
  if (!state.pending.rows.empty()) {
    if (source_stopped(state)) {
      note_short_file(in, state);
    } else {
      state.losses.dropped += state.pending.rows.size();
    }
  }
  drop_pending(state);
}

// A batch whose rows did not all reach its file: the file is entered as failed, and the source
// stops at the batch's first row; what of the batch could not be cut off again leaves the
// source's rows in doubt.
void record_batch_failure(const csv_writer_input& in, csv_split::split_metadata& state, const std::string& path,
                          u64 first_row, const csv_split::batch_failure& failure) {
  record_failure(in, state, path, uni::fileio::error_text(failure.error));
  stop_source(state, first_row);
  if (failure.kept) state.losses.in_doubt = true;
}

// Takes back the batches written on the writer thread, all but the keep handed over last; false
// when a write of one failed (recorded, the source stopped at the batch's first row, and every
// batch taken back). A batch queued behind one that failed never ran: its rows come after the
// row the source stopped at, and leave their file short.
bool finish_writing(const csv_writer_input& in, csv_split::split_metadata& state, size_t keep) {
  bool written = true;
  state.ring.take_back(keep, [&](const csv_split::handed_batch& batch) {
    if (!written) {
      note_short_file(state, batch.path);
    } else if (batch.failure.failed) {
      record_batch_failure(in, state, batch.path, batch.first_row, batch.failure);
      written = false;
    }
  });
  return written;
}

// The current group's file when it is open already and not entered as failed; else null.
uni::fileio* open_group_file(const csv_writer_input& in, const csv_split::split_metadata& state) {
  const auto found = state.folder.file_index.find(state.group_file);
  if (found == state.folder.file_index.end() || found->second >= state.folder.files.size()) return nullptr;
  uni::fileio* file = state.folder.files[found->second].get();
  if (file == nullptr || !file->is_open() || entered_as_failed(state, split_file_path(in, state.group_file))) {
    return nullptr;
  }
  return file;
}

// Closes every split file; a file whose bytes did not all reach the disk is entered as failed.
bool close_split_files(const csv_writer_input& in, csv_split::split_metadata& state) {
  bool all_closed = finish_writing(in, state);
  for (const auto& [name, index] : state.folder.file_index) {
    if (index >= state.folder.files.size() || !state.folder.files[index] || !state.folder.files[index]->is_open()) continue;
    if (!state.folder.files[index]->close()) {
      record_failure(in, state, split_file_path(in, name), uni::fileio::error_text(state.folder.files[index]->error));
      all_closed = false;
    }
  }
  return state.close_output_files() && all_closed;
}

// "a", "a and b", "a, b and c".
std::string name_list(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// Whether the split file at path may stand in the folder (a link there counts, wherever it
// leads, and so does one that cannot be looked at): a file that was never made is not one that
// lacks rows.
bool file_exists(const csv_split::split_metadata& state, const std::string& path) {
  qz_platform::file_status status;
  if (state.folder.handle.is_open()) {
    return state.folder.handle.entry_status(path.substr(path.rfind('/') + 1), status) || errno != ENOENT;
  }
  return qz_platform::link_status(path, status) || errno != ENOENT;
}

// Names the current source once when some of its data rows did not reach their files: from
// which row on it stopped, how many before were lost, and the files its stop left short that
// no message of the run named before. A source that met the folder's refusal is named by it.
void report_source_losses(const csv_writer_input& in, csv_split::split_metadata& state) {
  const csv_split::source_losses& lost = state.losses;
  // The folder's refusal said it: no row of the run reaches it.
  if (lost.folder_refused || (!source_stopped(state) && lost.dropped == 0)) return;
  const std::string source = escape_invalid_utf8(in.banner.source_path);
  const bool none_written =
      !lost.in_doubt && (source_stopped(state) ? lost.dropped + 1 == lost.stopped_at : lost.dropped == lost.rows);
  std::string text;
  if (none_written) {
    text = "no data row of " + source + " was written";
  } else if (source_stopped(state)) {
    text = "the rows of " + source + " from data row " + std::to_string(lost.stopped_at) + " on";
    if (lost.dropped > 0) text += ", and " + std::to_string(lost.dropped) + " before it,";
    text += lost.in_doubt ? " were not all written" : " were not written";
  } else {
    text = std::to_string(lost.dropped) + (lost.dropped == 1 ? " data row of " : " data rows of ") + source +
           (lost.dropped == 1 ? " was not written" : " were not written");
  }
  std::vector<std::string> incomplete;
  for (const std::string& path : lost.short_files) {
    if (entered_as_failed(state, path) || listed(state.incomplete_files, path) || !file_exists(state, path)) continue;
    state.incomplete_files.push_back(path);
    incomplete.push_back(escape_invalid_utf8(path));
  }
  if (!incomplete.empty()) text += "; " + name_list(incomplete) + (incomplete.size() == 1 ? " is" : " are") + " incomplete";
  report(in.params, "prob writing rows into %s: %s\n", escape_invalid_utf8(in.options.dst).c_str(), text.c_str());
}

// The character a reader of the split files cuts their rows' cells at: the separator's first
// other than a blank (0: none).
char cell_separator_char(std::string_view separator) {
  const size_t at = separator.find_first_not_of(' ');
  return at != std::string_view::npos ? separator[at] : separator.empty() ? '\0' : separator[0];
}

// A file appended to that does not end in a line end holds bytes that are not a whole row (the
// remains of a row that a run was cut off in while it wrote, or whatever another program left):
// they are cut off back to its last whole row, and said, so that the rows appended now never
// continue them. False when that failed: the file is entered as failed. The file is a regular
// one, as its open judged it, of the size that open found.
bool cut_unfinished_row(const csv_writer_input& in, csv_split::split_metadata& state, uni::fileio& file,
                        const std::string& path) {
  const u64 size = file.get_size();
  if (size == 0) return true;
  std::string last;
  if (file.read_into_string(last, 1, size - 1) && last == "\n") return true;
  u64 whole = 0;
  if (last.size() != 1 ||
      !csv_split_whole_rows_length(file, size, cell_separator_char(value_rules_for(in, state).separator), whole,
                                   write_piece_bytes) ||
      !uni::cut_file_back(file, whole)) {
    const std::string why = uni::fileio::error_text(file.error);
    record_failure(in, state, path, "it ends in part of a row that could not be cut off" + (why.empty() ? "" : ": " + why));
    return false;
  }
  report(in.params, "note: %s ended in %llu bytes that are not a whole row; they were cut off\n",
         escape_invalid_utf8(path).c_str(), static_cast<unsigned long long>(size - whole));
  return true;
}

// Opens the current group's file at path in the folder held open (by its path while none is):
// appended to when it exists, created when it does not, locked while it is open so that no
// other program appends to it meanwhile (their rows would overwrite each other's), and its
// unfinished last row cut off. Null when it cannot be opened, another program holds it or its
// end cannot be cut (entered as failed), or the folder was removed.
std::unique_ptr<uni::fileio> open_split_file(const csv_writer_input& in, csv_split::split_metadata& state,
                                             const std::string& path) {
  std::unique_ptr<uni::fileio> file(new (std::nothrow) uni::fileio());
  // Never emptied: a file of earlier runs is appended to. Opened as every output is, never
  // through a link at its name.
  const output_file_rules rules{.inputs = &in.params.own_files, .empty = false};
  output_outcome opened;
  if (file) {
    opened = state.folder.handle.is_open()
                 ? open_output_file_at(*file, state.folder.handle, file_name(state.group_file), rules)
                 : open_output_file(*file, path, rules);
  }
  if (!file || opened.how != output_open::opened) {
    if (file) file->close();
    // A folder removed says it for every file; one whose status cannot be read leaves this
    // file's failure to be said as well.
    if (look_at_folder(in, state) == folder_look::removed) {
      rows_gone_with_folder(state);
      return nullptr;
    }
    if (opened.how == output_open::busy) {
      record_busy(in, state, path);
    } else {
      record_failure(in, state, path, file ? output_open_reason(opened) : uni::fileio::error_text(ENOMEM));
    }
    return nullptr;
  }
  if (!cut_unfinished_row(in, state, *file, path)) {
    file->close();
    return nullptr;
  }
  return file;
}

// The current group's open file, opened on its first batch (open_split_file); is_new says the
// file has no header line yet. Null when the folder is refused, or the file was entered as
// failed before or now: a file is never tried again in the run, where its group's later rows
// would follow a hole.
uni::fileio* group_file_of(const csv_writer_input& in, csv_split::split_metadata& state, bool& is_new) {
  is_new = false;
  const std::string path = split_file_path(in, state.group_file);
  if (entered_as_failed(state, path)) return nullptr;
  const auto found = state.folder.file_index.find(state.group_file);
  if (found != state.folder.file_index.end()) {
    return found->second < state.folder.files.size() ? state.folder.files[found->second].get() : nullptr;
  }
  if (state.folder.files.size() >= max_open_files) close_split_files(in, state);

  if (!folder_writable(in, state, true)) {
    stop_source(state, first_pending_row(state));
    return nullptr;
  }
  std::unique_ptr<uni::fileio> file = open_split_file(in, state, path);
  if (!file) return nullptr;
  // A file left empty has no header line either.
  is_new = file->get_size() == 0;
  // Rows that stood in the file before the run gets them: a second run of the same sources
  // into one folder would hold every row twice.
  if (state.files_met.insert(state.group_file).second && !is_new) ++state.files_held_before;
  state.folder.file_index[state.group_file] = state.folder.files.size();
  state.folder.files.push_back(std::move(file));
  return state.folder.files.back().get();
}

const std::vector<std::string> no_cells;

// cells = the cells of row, held by packed (none for a row of no cells); false when they are no
// longer held.
bool cells_of_row(const csv_split::pending_row& row, const packed_cell_rows& packed, row_cells& cells) {
  if (row.packed_row == 0) {
    cells = row_cells(no_cells);
    return true;
  }
  if (!packed.holds(static_cast<size_t>(row.packed_row - 1))) return false;
  cells = row_cells(packed, static_cast<size_t>(row.packed_row - 1));
  return true;
}

// The pending rows whose cells are no longer held. Rows are packed one after another and the
// packed rows hold a run of numbers, so when the first and the last pending row are held with
// the numbers between them, every row is, and the rows need no look one by one.
u64 rows_without_cells(const csv_split::split_metadata& state) {
  const csv_split::pending_row& first = state.pending.rows.front();
  const csv_split::pending_row& last = state.pending.rows.back();
  const auto held = [&state](const csv_split::pending_row& row) {
    return row.packed_row != 0 && state.pending.cells.holds(static_cast<size_t>(row.packed_row - 1));
  };
  if (held(first) && held(last) && last.packed_row - first.packed_row + 1 == state.pending.rows.size()) return 0;
  u64 rows_lost = 0;
  row_cells cells(no_cells);
  for (const csv_split::pending_row& row : state.pending.rows) {
    if (!cells_of_row(row, state.pending.cells, cells)) ++rows_lost;
  }
  return rows_lost;
}

// What writing one batch needs besides its rows: its file, how its values are written and
// what its lines end with. Made by the reading thread; a copy goes to the writer thread.
struct batch_job {
  uni::fileio* file;
  split_value_rules rules;
  std::string tail;                 // the provenance values, unless raw
  std::vector<std::string> header;  // the header line's names, for a file that has none yet
  size_t named;                     // the group's named columns
  u64 cell_bytes;
  bool is_new;
  bool raw;
  std::string line_end;  // of the rows kept whole
  bool all_whole;        // every row of the batch is kept whole
  bool on_writer_thread = false;  // not written in place by the reading thread
};

// A row kept whole: its line, as its cell holds it, up to the line end that ends the cell, then
// the batch's line end.
void append_whole_row(batch_lines& out, std::string_view line, const std::string& line_end) {
  out.text().append(line.data(), line.size() - 1);
  out.text().append(line_end);
  out.row_done();
}

// The lines of a batch's rows, after the header line of a file that has none.
void append_batch(batch_lines& lines, const batch_job& job, const std::vector<csv_split::pending_row>& rows,
                  const packed_cell_rows& cells) {
  if (job.is_new) append_header(lines, job.header, job.rules, job.raw);
  if (job.all_whole) {
    // Rows kept whole alone are read as the packed text holds them, line after line, without a
    // look at the rows' records.
    const std::string_view whole_lines = cells.packed_text();
    for (size_t at = 0; at < whole_lines.size();) {
      const size_t line_end = whole_lines.find('\n', at);
      const size_t next = line_end == std::string_view::npos ? whole_lines.size() : line_end + 1;
      append_whole_row(lines, whole_lines.substr(at, next - at), job.line_end);
      at = next;
    }
    return;
  }
  row_cells row_values(no_cells);
  const bool plain_cut_cells = spares_cut_cells(job.rules);
  const std::string* const tail = job.raw ? nullptr : &job.tail;
  for (const csv_split::pending_row& row : rows) {
    if (!cells_of_row(row, cells, row_values) || row_values.size() == 0) continue;
    if (row.plain_cells == csv_split::pending_row::line_kept_whole) {
      append_whole_row(lines, row_values[0], job.line_end);
      continue;
    }
    const size_t plain = plain_cut_cells ? std::min(static_cast<size_t>(row.plain_cells), row_values.size()) : 0;
    append_row(lines, row_values, job.named, tail, job.rules, plain);
  }
}

// The lines of a batch's rows into job.file, built in text; rows and cells are emptied, their
// room kept. False when some of the rows did not reach the file: failure says why.
bool write_batch(const batch_job& job, std::vector<csv_split::pending_row>& rows, packed_cell_rows& cells,
                 std::string& text, csv_split::batch_failure& failure) {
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

// At a group's first data row: its title from the base title and the title columns, and the
// name of its file. The rows of the previous group are written first: the flush's result.
int start_group(const csv_writer_input& in, csv_writer_shared& shared, csv_split::split_metadata& state,
                const std::vector<std::string_view>& cells) {
  name_group(in.banner, shared, cells, file_name_rule, state.column_text, state.artifact_type, nullptr);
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

// Room for the rows and cells of a whole batch, made once for the pending rows and once for
// the batch written meanwhile (they swap): grown a row at a time, the rows and cells would be
// moved again and again, each time into memory the system must map anew. Room that no batch
// fills is never touched, and costs nothing.
void make_batch_room(csv_split::split_metadata& state) {
  state.pending.rows.reserve(flush_rows + 1);
  // A batch is written once its cells pass flush_bytes with their overhead; its last row adds
  // at most a packed row's bytes.
  state.pending.cells.reserve(static_cast<size_t>(flush_bytes) + packed_cell_rows::own_row_bytes,
                             static_cast<size_t>(flush_bytes / cell_overhead), flush_rows + 1);
}

// What a row of count cells of cell_bytes bytes in all weighs against flush_bytes.
u64 row_weight(size_t cell_bytes, size_t count) { return cell_bytes + count * cell_overhead; }

// The row numbered packed, of the weight row_weight gives (plain as pending_row has it), joins
// the pending rows as the source's next data row; the pending rows are written once they pass
// either bound. 1; hook_output_failed when that write failed.
int pend_packed_row(const csv_writer_input& in, csv_split::split_metadata& state, u64 metaref, size_t packed,
                    u64 weight, size_t plain) {
  state.pending.rows.push_back({metaref, 1 + packed, plain});
  state.pending.bytes += weight;
  if (state.pending.rows.size() > flush_rows || state.pending.bytes > flush_bytes) {
    if (csv_split_flush_files(in, &state) == hook_output_failed) return hook_output_failed;
  }
  return 1;
}

// ---- Rows straight from their lines ----

// A line longer than this is cut as any other: the room it takes in the packed text is made
// before the line is read.
constexpr size_t straight_line_bytes = size_t(64) << 10;

// A field's bytes as the cut gives them, for put_line_cells: kept as they are; a control byte
// is left to the cut, which knows whether it is a blank to trim or a CR.
struct kept_cell_bytes {
  template <class Blocks>
  [[gnu::always_inline]] static void copy(const unsigned char* bytes, std::size_t& pos, std::size_t length,
                                          char*& dst) {
    copy_to_first_of<Blocks, 0x20, '"', ','>(bytes, pos, length, false, dst);
  }
  static char* put_quote(char* dst) {
    *dst++ = '"';
    return dst;
  }
  [[gnu::always_inline]] static bool put_special(const unsigned char* bytes, std::size_t& pos, std::size_t,
                                                 char*& dst) {
    if (bytes[pos] < 0x80) return false;
    *dst++ = static_cast<char>(bytes[pos++]);
    return true;
  }
};

// The markup of a row's cells kept back to back (line_row_form): nothing around a cell, and
// each cell's end, counted from start, noted in ends.
struct kept_cells_row {
  using escape = kept_cell_bytes;
  char* start;
  size_t* ends;
  mutable size_t cell = 0;

  char* open_record(char* dst) const { return dst; }
  char* open(char* dst, std::size_t) const { return dst; }
  char* close(char* dst) const {
    ends[cell++] = static_cast<size_t>(dst - start);
    return dst;
  }
};

// Whether the rows of the group that just began may be taken straight from their lines: comma
// separated, every row's cells the group's named columns (its fields, then the extra values).
bool group_takes_lines(const csv_writer_input& in, const csv_group_state& group,
                       const csv_split::split_metadata& state) {
  const group_layout& layout = group.layout;
  return in.banner.separator == "," && layout.source_fields != 0 &&
         group.extra_columns.size() == layout.extra_fields &&
         state.column_list.size() == layout.source_fields + layout.extra_fields;
}

// The group's extra values' bytes, and what a line kept whole takes from the group, the
// provenance values and the separator rules: its line end and its comma inside quotes.
void make_line_end(const csv_writer_input& in, const csv_group_state& group, csv_split::split_metadata& state) {
  state.pending.extra_bytes = 0;
  for (const auto& [name, value] : group.extra_columns) state.pending.extra_bytes += value.size();
  const split_value_rules rules = value_rules_for(in, state);
  state.pending.line_end = state.pending.lines_kept_whole ? line_end_of(group, state, rules, in.options.raw != 0) : "";
  state.pending.comma_in_quotes = comma_in_quotes(rules);
  state.pending.line_end_made = true;
  state.pending.line_end_of_batch = false;
}

// What a line became in the packed text's room: its cells' ends noted, the bytes of its cells
// as the cut gives them, and how many of its first cells are plain (pending_row::plain_cells).
struct taken_line {
  size_t cells = 0;
  size_t cell_bytes = 0;
  size_t plain = 0;
};

// The line kept whole in room: one cell, the line up to its end and a '\n', which the writer
// replaces by the batch's line end. False, nothing kept, when the group keeps no line whole,
// the batch's rows kept whole end otherwise (the flushes before a group's and a banner's values
// change make this rare), or the pass refuses the line.
bool keep_line_whole(padded_line line, size_t fields, csv_split::pending_batch& pending, char* room, size_t* ends,
                     taken_line& taken) {
  if (pending.line_end.empty() || (pending.whole_rows != 0 && !pending.line_end_of_batch)) return false;
  char* at = run_line_in_chosen_form<whole_line_form>(line, room, fields, pending.comma_in_quotes);
  if (at == nullptr) return false;
  taken.cell_bytes = static_cast<size_t>(at - room) + 1 - fields;
  *at++ = '\n';
  ends[0] = static_cast<size_t>(at - room);
  taken.cells = 1;
  taken.plain = csv_split::pending_row::line_kept_whole;
  if (pending.whole_rows++ == 0) {
    pending.batch_line_end = pending.line_end;
    pending.line_end_of_batch = true;
  }
  return true;
}

// The line's fields cut apart in room, the group's extra values after them. False for a line
// the cut must take.
bool cut_line_cells(padded_line line, const csv_group_state& group, const csv_split::pending_batch& pending,
                    char* room, size_t* ends, taken_line& taken) {
  const size_t fields = group.layout.source_fields;
  const kept_cells_row row{room, ends};
  char* at = run_line_in_chosen_form<line_row_form<kept_cells_row>>(line, room, fields, &row);
  if (at == nullptr) return false;
  taken.cell_bytes = static_cast<size_t>(at - room);
  // The cut cells of a line without quotes hold no quote, comma or control byte; a line that
  // could not be kept whole but was cut holds a quote.
  const bool unquoted = pending.line_end.empty() && std::memchr(line.text().data(), '"', line.text().size()) == nullptr;
  taken.plain = unquoted ? fields : 0;
  taken.cells = fields;
  for (const auto& [name, value] : group.extra_columns) {
    at = put_text(at, value);
    ends[taken.cells++] = static_cast<size_t>(at - room);
  }
  return true;
}

// A later data row of the current group (the dispatcher offers no first one) taken straight
// from its line, as csv_split_write_row would take the cut row: kept whole (its line as it
// stands in the split file), else as the line's fields and the group's extra values, in one
// pass over the line into the packed text; either weighs as the cut cells do.
// hook_row_not_written, nothing taken, for a stopped source and a line the cut must take.
int split_take_line(padded_line line, const split_writer_parts& conv,
                    const csv_writer_input& in, csv_split::split_metadata& state) {
  const csv_group_state& group = conv.group;
  const size_t fields = group.layout.source_fields;
  const size_t extras = group.extra_columns.size();
  if (line.text().size() > straight_line_bytes || source_stopped(state) || state.column_list.size() != fields + extras) {
    return hook_row_not_written;
  }
  csv_split::pending_batch& pending = state.pending;
  if (!pending.line_end_made) make_line_end(in, group, state);
  if (pending.rows.capacity() <= flush_rows) make_batch_room(state);
  if (pending.cell_ends.size() < state.column_list.size()) pending.cell_ends.resize(state.column_list.size());
  size_t* const ends = pending.cell_ends.data();
  // Room for the whole blocks the scan stores past the line.
  char* const room = pending.cells.room(line.text().size() + pending.extra_bytes + 64);
  taken_line taken;
  if (!keep_line_whole(line, fields, pending, room, ends, taken) &&
      !cut_line_cells(line, group, pending, room, ends, taken)) {
    return hook_row_not_written;
  }
  ++conv.shared.data_rows_taken;
  ++state.losses.rows;
  const size_t packed = pending.cells.add_filled(std::span<const size_t>(ends, taken.cells));
  return pend_packed_row(in, state, state.run_stamp, packed,
                         row_weight(taken.cell_bytes + pending.extra_bytes, fields + extras), taken.plain);
}

int csv_split_write_line(std::ostream&, padded_line line, const csv_writer_input& in,
                         const split_writer_parts& conv) {
  return split_take_line(line, conv, in, conv.own);
}

// Files of an earlier source are closed before this one's rows come. A folder that exists is
// locked here already, so that a run refused it reads no row.
int csv_split_begin_source(std::ostream&, const csv_writer_input& in, const split_writer_parts& conv) {
  csv_split::split_metadata& state = conv.own;
  const bool closed = csv_split_close(in, &state);
  state.losses = csv_split::source_losses();
  if (folder_lost(in, state)) return hook_output_failed;
  if (!folder_writable(in, state, false)) {
    stop_source(state, 1);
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
  if (look_at_folder(in, state) == folder_look::removed) rows_gone_with_folder(state);
  report_source_losses(in, state);
  return source_stopped(state) ? hook_output_failed : flushed;
}

// Before every banner line: the rows of the group so far go to its file.
int csv_split_banner_begin(const csv_writer_input& in, const split_writer_parts& conv) {
  return csv_split_flush_files(in, &conv.own);
}

// The three ways a batch of the pending rows leaves.
enum class batch_path : u8 {
  in_place,   // written by the reading thread, once the batches in hand are written
  to_thread,  // handed to the writer thread, once the batches in hand are written
  queued,     // handed to the writer thread behind the batches in hand
};

// The one place that decides how the pending rows leave. Behind the batches in hand (queued),
// without waiting for them, when their file is open already and they and it hold at most a
// batch's bytes of cells: a batch of long rows queued would take a room mapped anew, and one
// that must make its file waits, so that no file is made before the batches in hand are known
// to be written. Else, once every batch in hand is written: in place when it weighs less than
// thread_batch_bytes (handing it over and waiting for it would cost more than it saves), on the
// writer thread when not.
batch_path path_of_batch(const csv_writer_input& in, const csv_split::split_metadata& state) {
  if (state.ring.in_hand() != 0 && !source_stopped(state) && open_group_file(in, state) != nullptr &&
      state.ring.text_in_hand() + state.pending.cells.text_bytes() <= flush_bytes) {
    return batch_path::queued;
  }
  return state.pending.bytes < thread_batch_bytes ? batch_path::in_place : batch_path::to_thread;
}

// The file the pending rows go to by path (null: none), once the batches in hand that they may
// not pass are written: a batch that failed on the writer thread leaves the disk in doubt, no
// later row could be trusted to it, and the source stops. So does a folder another run holds,
// and one that was removed. is_new: the file was made or found empty just now.
uni::fileio* batch_file(const csv_writer_input& in, csv_split::split_metadata& state, batch_path path, bool& is_new) {
  if (folder_lost(in, state)) return nullptr;
  if (path == batch_path::queued) {
    // It joins the batches in hand: the oldest are waited for until there is room for it.
    return finish_writing(in, state, csv_split::batch_ring::capacity - 1) ? open_group_file(in, state) : nullptr;
  }
  if (!finish_writing(in, state) || source_stopped(state)) return nullptr;
  return group_file_of(in, state, is_new);
}

// How the pending rows are written as a batch into file, by path.
batch_job job_of_batch(const csv_writer_input& in, csv_split::split_metadata& state, uni::fileio& file, bool is_new,
                       batch_path path) {
  const csv_split::pending_batch& pending = state.pending;
  batch_job job{&file, value_rules_for(in, state), {}, {}, state.column_list.size(), pending.bytes, is_new,
                in.options.raw != 0, std::move(state.pending.batch_line_end), pending.whole_rows == pending.rows.size()};
  if (!job.raw) job.tail = provenance_tail(state, job.rules);
  if (is_new) job.header = state.column_list;
  job.on_writer_thread = path != batch_path::in_place;
  return job;
}

// The pending rows leave as a batch by path: written in place, or handed to the writer thread
// in the ring's next room, whose emptied rows and cells they take in exchange (the next rows are
// read meanwhile into the room of a batch written before). False when a batch written in place
// failed (recorded, the source stopped).
bool send_batch(const csv_writer_input& in, csv_split::split_metadata& state, batch_job job, batch_path path) {
  const u64 first_row = first_pending_row(state);
  std::string file_path = split_file_path(in, state.group_file);
  if (path == batch_path::in_place) {
    csv_split::batch_failure failure;
    const bool written =
        write_batch(job, state.pending.rows, state.pending.cells, state.ring.idle_lines(), failure);
    drop_pending(state);
    if (!written) record_batch_failure(in, state, file_path, first_row, failure);
    return written;
  }
  csv_split::handed_batch& batch = state.ring.next_room();
  batch.first_row = first_row;
  batch.path = std::move(file_path);
  batch.text_bytes = state.pending.cells.text_bytes();
  std::swap(state.pending.rows, batch.rows);
  std::swap(state.pending.cells, batch.cells);
  drop_pending(state);
  state.ring.hand_over(
      [job = std::move(job)](csv_split::handed_batch& handed, std::string& lines) {
        return write_batch(job, handed.rows, handed.cells, lines, handed.failure);
      },
      path == batch_path::queued);
  return true;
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
  // tool, run time or artifact type on its rows.
  const bool banner = in.banner.banner_found != 0;
  state.tool_label = banner ? in.banner.tool_name + " v" + in.banner.tool_version : std::string();
  state.run_time = banner ? "Runtime: " + in.banner.run_time_text : std::string();
  state.csv_source = in.banner.source_path;
  state.artifact_type = in.banner.artifact_type;
  state.group_file.clear();
  state.pending.line_end_made = false;
  return banner ? 1 : 0;
}

int csv_split_flush_files(const csv_writer_input& in, csv_split::split_metadata* state) {
  if (state == nullptr || state->pending.rows.empty() || state->group_file.empty()) return 0;
  if (state->run_stamp == 0) state->run_stamp = current_time().filetime;
  if (state->column_list.empty()) return 0;

  const batch_path path = path_of_batch(in, *state);
  bool is_new = false;
  uni::fileio* file = batch_file(in, *state, path, is_new);
  if (source_stopped(*state)) {
    drop_pending_rows(in, *state);
    return hook_output_failed;
  }
  if (file == nullptr) {
    drop_pending_rows(in, *state);
    return 0;
  }
  // A row whose packed cells were emptied from under it cannot be written: the file is
  // entered as failed rather than left short in silence.
  const u64 rows_lost = rows_without_cells(*state);
  const bool written = send_batch(in, *state, job_of_batch(in, *state, *file, is_new, path), path);
  if (rows_lost != 0) {
    record_failure(in, *state, split_file_path(in, state->group_file), "");
    if (!source_stopped(*state)) state->losses.dropped += rows_lost;
  }
  if (!written) return hook_output_failed;
  return rows_lost != 0 ? 0 : 1;
}

int csv_split_parse_banner_line(const std::string& line, const tag_instr& tag, const csv_writer_input&,
                                const split_writer_parts& conv) {
  csv_split::split_metadata& state = conv.own;
  int result = store_banner_value(line, tag, conv.shared, title_field_bit, extra_column_bit);
  if (tag.line_flags & artifact_type_line_bit) {
    state.artifact_type = banner_value(line, tag);
    state.pending.line_end_made = false;
    result = 1;
  }
  // The source line is taken (its value names no column of the split files).
  if (tag.line_flags & source_line_bit) result = 1;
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
  const bool takes_lines = group_takes_lines(in, conv.group, state);
  state.pending.lines_kept_whole = takes_lines && writes_lines_whole(value_rules_for(in, state));
  state.pending.line_end_made = false;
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
  if (state == nullptr) return 0;
  ++state->losses.rows;
  // A stopped source takes no row more: the one in hand leaves its file short.
  if (source_stopped(*state)) {
    note_short_file(in, *state);
    return hook_output_failed;
  }
  // The cells are copied into the packed text, not into strings of their own; a long row gets
  // strings of its own instead.
  if (state->pending.rows.capacity() <= flush_rows) make_batch_room(*state);
  const size_t text_before = state->pending.cells.text_bytes();
  const size_t packed = state->pending.cells.add(cells);
  return pend_packed_row(in, *state, metaref, packed,
                         row_weight(state->pending.cells.text_bytes() - text_before, cells.size()), 0);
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
  return close_split_files(in, *state) && flushed;
}

bool csv_split_whole_rows_length(uni::fileio& file, u64 length, char separator, u64& whole, size_t piece_bytes) {
  whole = 0;
  quote_scan scan;
  std::string piece;
  std::string text;  // what is scanned next: the quotes that ended the piece before, then this one
  for (u64 at = 0; at < length;) {
    const u64 count = std::min<u64>(length - at, std::max<size_t>(piece_bytes, 1));
    if (!file.read_into_string(piece, count, at) || piece.size() != count) return false;
    const u64 text_at = at - text.size();
    text += piece;
    at += count;
    // A piece that ends in quotes leaves them to the next one: a doubled quote is never read as
    // two quotes of its own.
    const size_t scanned = at < length ? text.find_last_not_of('"') + 1 : text.size();
    std::string_view view(text.data(), scanned);
    for (size_t from = 0; from < view.size();) {
      const size_t line_end = view.find('\n', from);
      const size_t next = line_end == std::string_view::npos ? view.size() : line_end + 1;
      scan = scan_quotes(view.substr(from, next - from), separator, scan);
      if (line_end != std::string_view::npos && !scan.in_quotes) {
        whole = text_at + next;
        scan = quote_scan();
      }
      from = next;
    }
    text.erase(0, scanned);
  }
  return true;
}
