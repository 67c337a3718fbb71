#include "tool/split_batches.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "framework/text/qz_byte_scan.h"
#include "framework/time/qz_clock.h"
#include "tool/line_cells.h"
#include "tool/split_files.h"
#include "tool/split_lines.h"

namespace csv_split {

namespace {

// Rows waiting beyond either bound are written at once: the count holds for ordinary rows, the
// bytes for sources whose rows are long.
constexpr size_t flush_rows = 20000;
constexpr u64 flush_bytes = u64(8) << 20;
constexpr u64 cell_overhead = sizeof(std::string);
// A smaller batch that is not queued behind batches in hand (a small source's rows, a group's
// first rows, a small group after small groups) is written by the reading thread itself:
// handing it to the writer thread and waiting for it costs more than it saves.
constexpr u64 thread_batch_bytes = u64(1) << 20;

void drop_pending(split_metadata& state) {
  state.pending.whole.rows = 0;
  state.pending.row.clear();
  state.pending.rows.clear();
  state.pending.cells.clear();
  state.pending.bytes = 0;
}

// The pending rows go unwritten: once the source stopped they leave their file short, before
// that they are rows of a file that failed.
void drop_pending_rows(const csv_writer_input& in, split_metadata& state) {
  if (!state.pending.rows.empty()) {
    if (source_stopped(state)) {
      note_short_file(in, state);
    } else {
      state.losses.dropped += state.pending.rows.size();
    }
  }
  drop_pending(state);
}

// Room for the rows and cells of a whole batch, made once for the pending rows and once for
// the batch written meanwhile (they swap): grown a row at a time, the rows and cells would be
// moved again and again, each time into memory the system must map anew. Room that no batch
// fills is never touched, and costs nothing.
void make_batch_room(split_metadata& state) {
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
int pend_packed_row(const csv_writer_input& in, split_metadata& state, u64 metaref, size_t packed,
                    u64 weight, size_t plain) {
  state.pending.rows.push_back({metaref, 1 + packed, plain});
  state.pending.bytes += weight;
  if (state.pending.rows.size() > flush_rows || state.pending.bytes > flush_bytes) {
    if (flush_pending(in, state) == hook_output_failed) return hook_output_failed;
  }
  return 1;
}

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

// The group's extra values' bytes, and what a line kept whole takes from the group, the
// provenance values and the separator rules: its line end and its comma inside quotes.
void make_line_end(const csv_writer_input& in, const csv_group_state& group, split_metadata& state) {
  whole_lines& whole = state.pending.whole;
  whole.extra_bytes = 0;
  for (const auto& [name, value] : group.extra_columns) whole.extra_bytes += value.size();
  const split_value_rules rules = value_rules_for(in, state);
  whole.line_end = whole.group_keeps ? line_end_of(group, state, rules, in.options.raw != 0) : "";
  whole.comma_in_quotes = comma_in_quotes(rules);
  whole.made = true;
  whole.batch_end_current = false;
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
bool keep_line_whole(padded_line line, size_t fields, whole_lines& whole, char* room, size_t* ends,
                     taken_line& taken) {
  if (!whole.may_keep()) return false;
  char* at = run_line_in_chosen_form<whole_line_form>(line, room, fields, whole.comma_in_quotes);
  if (at == nullptr) return false;
  taken.cell_bytes = static_cast<size_t>(at - room) + 1 - fields;
  *at++ = '\n';
  ends[0] = static_cast<size_t>(at - room);
  taken.cells = 1;
  taken.plain = pending_row::line_kept_whole;
  whole.note_kept();
  return true;
}

// The line's fields cut apart in room, the group's extra values after them. False for a line
// the cut must take.
bool cut_line_cells(padded_line line, const csv_group_state& group, const whole_lines& whole, char* room,
                    size_t* ends, taken_line& taken) {
  const size_t fields = group.layout.source_fields;
  const kept_cells_row row{room, ends};
  char* at = run_line_in_chosen_form<line_row_form<kept_cells_row>>(line, room, fields, &row);
  if (at == nullptr) return false;
  taken.cell_bytes = static_cast<size_t>(at - room);
  // The cut cells of a line without quotes hold no quote, comma or control byte; a line that
  // could not be kept whole but was cut holds a quote.
  const bool unquoted = whole.line_end.empty() && std::memchr(line.text().data(), '"', line.text().size()) == nullptr;
  taken.plain = unquoted ? fields : 0;
  taken.cells = fields;
  for (const auto& [name, value] : group.extra_columns) {
    at = put_text(at, value);
    ends[taken.cells++] = static_cast<size_t>(at - room);
  }
  return true;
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
batch_path path_of_batch(const csv_writer_input& in, const split_metadata& state) {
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
uni::fileio* batch_file(const csv_writer_input& in, split_metadata& state, batch_path path, bool& is_new) {
  if (folder_lost(in, state)) return nullptr;
  if (path == batch_path::queued) {
    // It joins the batches in hand: the oldest are waited for until there is room for it.
    return finish_writing(in, state, batch_ring::capacity - 1) ? open_group_file(in, state) : nullptr;
  }
  if (!finish_writing(in, state) || source_stopped(state)) return nullptr;
  return group_file_of(in, state, is_new);
}

// How the pending rows are written as a batch into file, by path.
batch_job job_of_batch(const csv_writer_input& in, split_metadata& state, uni::fileio& file, bool is_new,
                       batch_path path) {
  const pending_batch& pending = state.pending;
  batch_job job{&file, value_rules_for(in, state), {}, {}, state.column_list.size(), pending.bytes, is_new,
                in.options.raw != 0, std::move(state.pending.whole.batch_line_end),
                pending.whole.rows == pending.rows.size()};
  if (!job.raw) job.tail = provenance_tail(state, job.rules);
  if (is_new) job.header = state.column_list;
  job.on_writer_thread = path != batch_path::in_place;
  return job;
}

// The pending rows leave as a batch by path: written in place, or handed to the writer thread
// in the ring's next room, whose emptied rows and cells they take in exchange (the next rows are
// read meanwhile into the room of a batch written before). False when a batch written in place
// failed (recorded, the source stopped), or the ring had no room (the source stopped: batch_file
// waits for one, so this is never met).
bool send_batch(const csv_writer_input& in, split_metadata& state, batch_job job, batch_path path) {
  const u64 first_row = first_pending_row(state);
  std::string file_path = split_file_path(in, state.group_file);
  if (path == batch_path::in_place) {
    batch_failure failure;
    const bool written =
        write_batch(job, state.pending.rows, state.pending.cells, state.ring.idle_lines(), failure);
    drop_pending(state);
    if (!written) record_batch_failure(in, state, file_path, first_row, failure);
    return written;
  }
  handed_batch* const batch = state.ring.next_room();
  if (batch == nullptr) {
    stop_source(state, first_row);
    drop_pending_rows(in, state);
    return false;
  }
  batch->first_row = first_row;
  batch->path = std::move(file_path);
  batch->text_bytes = state.pending.cells.text_bytes();
  std::swap(state.pending.rows, batch->rows);
  std::swap(state.pending.cells, batch->cells);
  drop_pending(state);
  return state.ring.hand_over(
      [job = std::move(job)](handed_batch& handed, std::string& lines) {
        return write_batch(job, handed.rows, handed.cells, lines, handed.failure);
      },
      path == batch_path::queued);
}

}  // namespace

bool group_takes_lines(const csv_writer_input& in, const csv_group_state& group,
                       const split_metadata& state) {
  const group_layout& layout = group.layout;
  return in.banner.separator == "," && layout.source_fields != 0 &&
         group.extra_columns.size() == layout.extra_fields &&
         state.column_list.size() == layout.source_fields + layout.extra_fields;
}

int split_take_line(padded_line line, const csv_group_state& group, csv_writer_shared& shared,
                    const csv_writer_input& in, split_metadata& state) {
  const size_t fields = group.layout.source_fields;
  const size_t extras = group.extra_columns.size();
  if (line.text().size() > straight_line_bytes || source_stopped(state) || state.column_list.size() != fields + extras) {
    return hook_row_not_written;
  }
  pending_batch& pending = state.pending;
  if (!pending.whole.made) make_line_end(in, group, state);
  if (pending.rows.capacity() <= flush_rows) make_batch_room(state);
  if (pending.cell_ends.size() < state.column_list.size()) pending.cell_ends.resize(state.column_list.size());
  size_t* const ends = pending.cell_ends.data();
  // Room for the whole blocks the scan stores past the line.
  char* const room = pending.cells.room(line.text().size() + pending.whole.extra_bytes + 64);
  taken_line taken;
  if (!keep_line_whole(line, fields, pending.whole, room, ends, taken) &&
      !cut_line_cells(line, group, pending.whole, room, ends, taken)) {
    return hook_row_not_written;
  }
  ++shared.data_rows_taken;
  ++state.losses.rows;
  const size_t packed = pending.cells.add_filled(std::span<const size_t>(ends, taken.cells));
  return pend_packed_row(in, state, state.run_stamp, packed,
                         row_weight(taken.cell_bytes + pending.whole.extra_bytes, fields + extras), taken.plain);
}

int flush_pending(const csv_writer_input& in, split_metadata& state) {
  if (state.pending.rows.empty() || state.group_file.empty()) return 0;
  if (state.run_stamp == 0) state.run_stamp = current_time().filetime;
  if (state.column_list.empty()) return 0;

  const batch_path path = path_of_batch(in, state);
  bool is_new = false;
  uni::fileio* file = batch_file(in, state, path, is_new);
  if (source_stopped(state)) {
    drop_pending_rows(in, state);
    return hook_output_failed;
  }
  if (file == nullptr) {
    drop_pending_rows(in, state);
    return 0;
  }
  // A row whose packed cells were emptied from under it cannot be written: the file is
  // entered as failed rather than left short in silence.
  const u64 rows_lost = rows_without_cells(state);
  const bool written = send_batch(in, state, job_of_batch(in, state, *file, is_new, path), path);
  if (rows_lost != 0) {
    record_failure(in, state, split_file_path(in, state.group_file), "");
    if (!source_stopped(state)) state.losses.dropped += rows_lost;
  }
  if (!written) return hook_output_failed;
  return rows_lost != 0 ? 0 : 1;
}

int buffer_row(u64 metaref, const std::vector<std::string_view>& cells, const csv_writer_input& in,
               split_metadata& state) {
  ++state.losses.rows;
  // A stopped source takes no row more: the one in hand leaves its file short.
  if (source_stopped(state)) {
    note_short_file(in, state);
    return hook_output_failed;
  }
  // The cells are copied into the packed text, not into strings of their own; a long row gets
  // strings of its own instead.
  if (state.pending.rows.capacity() <= flush_rows) make_batch_room(state);
  const size_t text_before = state.pending.cells.text_bytes();
  const size_t packed = state.pending.cells.add(cells);
  return pend_packed_row(in, state, metaref, packed,
                         row_weight(state.pending.cells.text_bytes() - text_before, cells.size()), 0);
}

}  // namespace csv_split
