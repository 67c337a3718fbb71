#include "sqlite_store/sqlite_artifact.h"

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <utility>

#include "framework/cmdline/qz_cmd_params.h"
#include "framework/cmdline/qz_console.h"
#include "framework/cmdline/qz_refusal_reason.h"
#include "framework/io/qz_interrupt.h"
#include "framework/io/qz_platform.h"
#include "framework/text/qz_number_parse.h"
#include "framework/text/qz_split.h"
#include "framework/text/qz_string.h"
#include "framework/text/uni_unicode.h"
#include "sqlite_store/sql_results.h"
#include "sqlite_store/sqlite_generic_data.h"

namespace {

// Keeps the first max_chars UTF-8 characters of name; a character is never cut in half.
void keep_first_chars(std::string& name, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const bool starts_char = (static_cast<unsigned char>(name[i]) & 0xC0) != 0x80;
    if (starts_char && chars++ == max_chars) {
      name.resize(i);
      return;
    }
  }
}

// Cut to 8 characters (unless keep_long), "[", "]" and "#" removed, trimmed, blanks made "_".
std::string clean_column_name(std::string name, u8 keep_long) {
  if (!keep_long && utf8_char_count(name) >= 9) keep_first_chars(name, 8);
  std::string cleaned;
  cleaned.reserve(name.size());
  for (const char c : name) {
    if (c != '[' && c != ']' && c != '#') cleaned += c;
  }
  trim_whitespace(cleaned);
  for (char& c : cleaned) {
    if (c == ' ') c = '_';
  }
  return cleaned;
}

// A name that is one bracketed identifier already ("[x]", no "]" inside) is safe as it stands.
bool is_single_bracketed(const std::string& name) {
  return name.size() >= 2 && name.front() == '[' && name.back() == ']' &&
         name.find(']') == name.size() - 1;
}

std::string folded(const std::string& name) {
  std::string key = name;
  return to_lower(key);
}

// Gives every bracketed name that repeats an earlier one (the library compares column names
// without regard to ASCII case) "_<position>" before its closing bracket; [metaref] is taken.
void make_names_unique(std::vector<std::string>& names) {
  std::set<std::string> used = {"[metaref]"};
  for (size_t i = 0; i < names.size(); ++i) {
    std::string& name = names[i];
    while (!used.insert(folded(name)).second) {
      std::string suffix(1, '_');
      suffix += std::to_string(i + 1);
      name.insert(name.size() - 1, suffix);
    }
  }
}

// Binds one data-table row of cells from parameter first on: the batch's runtime, then one cell
// per column, the integer 0 for a column the row has no cell for. Cells beyond the last column
// are kept with it rather than dropped, joined by "|" in last_cell. The texts bound must outlive
// the step: the cells and last_cell. Cells that stay alive and unchanged for the whole batch
// (batch_cells: its packed text, its rows' fields) and the runtime are bound only where the
// parameter does not hold the same value from a row before: a batch's rows share their runtime
// and often cells (a group's extra columns, an empty overflow, a date).
bool bind_row_cells(sql_statement& insert, int first, i64 batch, const row_cells& cells, size_t column_count,
                    bool batch_cells, std::string& last_cell) {
  bool bound = insert.bind_kept_int64(first, batch);
  const size_t cell_count = cells.size();
  const auto cell = [&cells](size_t i) { return cells[i]; };
  // A row with a cell for every column, as a conversion's rows come: one loop of bindings.
  if (cell_count == column_count && batch_cells) return bound && insert.bind_kept_texts(first + 1, cell_count, cell);
  for (size_t i = 0; bound && i < column_count; ++i) {
    const int parameter = first + static_cast<int>(i) + 1;
    if (i >= cell_count) {
      bound = insert.bind_int64(parameter, 0);
    } else if (i + 1 == column_count && cell_count > column_count) {
      last_cell = cells[i];
      for (size_t extra = i + 1; extra < cell_count; ++extra) {
        last_cell += '|';
        last_cell += cells[extra];
      }
      bound = insert.bind_text(parameter, last_cell);
    } else if (batch_cells) {
      bound = insert.bind_kept_texts(parameter, 1, [&cells, i](size_t) { return cells[i]; });
    } else {
      bound = insert.bind_text(parameter, sql_static_text::kept_view(cells[i]));
    }
  }
  return bound;
}

// bind_row_cells of row: its fields, its cells in packed (when it was packed there), or else
// desired_output cut into split_cells, which must outlive the step too.
bool bind_data_row(sql_statement& insert, int first, i64 batch, const sqlite_generic_data_row& row,
                   const packed_cell_rows& packed, size_t column_count, std::vector<std::string>& split_cells,
                   std::string& last_cell) {
  row_cells cells(row.fields);
  // A row whose cells are gone (the packed rows were emptied without it) is refused, never
  // stored with other rows' cells.
  if (!cells_of_row(row, packed, cells)) return false;
  // The cells cut here are cut again for the next row of the slot.
  const bool split = row.packed_row == 0 && row.fields.empty();
  if (split) {
    split_string(row.desired_output, '|', split_cells, {.trim = true, .keep_empty = true});
    cells = row_cells(split_cells);
  }
  return bind_row_cells(insert, first, batch, cells, column_count, !split, last_cell);
}

void sleep_one_millisecond() {
  timespec pause{0, 1000000};
  nanosleep(&pause, nullptr);
}

void assign_if_set(std::string& field, const char* text, bool open) {
  if (open && text != nullptr) field = text;
}

bool is_out_of_memory(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

// A line naming the journal a failed write left beside db_file, when it may hold that write (every
// reader refuses the database until a read-write open rolls it back); empty otherwise.
std::string left_journal_line(const std::string& db_file) {
  if (db_file.empty() || !journal_may_be_hot(qz_platform::final_path(db_file) + "-journal")) return std::string();
  const std::string name = escape_invalid_utf8(db_file);
  return "prob writing into " + name + ": " + name + "-journal holds the failed write; the next conversion into " +
         name + " rolls it back\n";
}

// The names of the first column of rows, escaped for a message and joined by ", ".
std::string joined_names(const std::vector<std::vector<std::string>>& rows) {
  std::string joined;
  for (const std::vector<std::string>& row : rows) {
    if (!joined.empty()) joined += ", ";
    joined += escape_invalid_utf8(row.at(0));
  }
  return joined;
}

// Why the schema of a database made elsewhere keeps the store from writing into it, in words
// for a message; empty when nothing does. A trigger runs at every row stored or record written
// and may drop, change or add rows unseen, and a view or any other object that stands where the
// store keeps `metadata`, `ref` or a data table `ref` lists takes the rows in its own way. Tables
// and indexes of an analyst's own change nothing the store writes. False when the schema cannot
// be read.
bool foreign_schema(sqlite3* db, std::string& refusal) {
  refusal.clear();
  std::vector<std::vector<std::string>> triggers;
  std::vector<std::vector<std::string>> others;
  // A virtual table is a table only in name: its module decides what it keeps.
  const std::string not_a_table = "(type <> 'table' or lower(sql) like 'create virtual%')";
  const std::string kind = "(case type when 'table' then 'virtual table' else type end)";
  if (!sql_select_rows(triggers, db, "select name from sqlite_master where type = 'trigger' order by name;") ||
      !sql_select_rows(others, db,
                       "select name, " + kind + " from sqlite_master where lower(name) in ('metadata', 'ref') and " +
                           not_a_table + " order by name;")) {
    return false;
  }
  std::vector<std::vector<std::string>> ref_table;
  if (!sql_select_rows(ref_table, db,
                       "select 1 from sqlite_master where lower(name) = 'ref' and type = 'table' and "
                       "lower(sql) not like 'create virtual%';")) {
    return false;
  }
  // The data tables are the ones `ref` lists, read only when it is a plain table.
  std::vector<std::vector<std::string>> data_tables;
  if (!ref_table.empty() &&
      !sql_select_rows(data_tables, db,
                       "select name, " + kind + " from sqlite_master where " + not_a_table +
                           " and lower(name) not in ('metadata', 'ref') and lower(name) in "
                           "(select lower(table_name) from ref) order by name;")) {
    return false;
  }
  others.insert(others.end(), data_tables.begin(), data_tables.end());
  if (!triggers.empty()) {
    refusal = "it holds triggers (" + joined_names(triggers) + "), which would change the rows telvar stores";
  }
  if (!others.empty()) {
    std::string named;
    for (const std::vector<std::string>& row : others) {
      if (!named.empty()) named += ", ";
      named += escape_invalid_utf8(row.at(0)) + ": " + row.at(1);
    }
    if (!refusal.empty()) refusal += "; ";
    refusal += "it holds something other than a table where telvar keeps a table (" + named +
               "), which would change the rows telvar stores";
  }
  return true;
}

}  // namespace

// ---- sqlite3_artifact ----

// The write-behind thread's queue of batches. A batch queued or being written belongs to the
// thread, as does the connection while any is in flight; spare batches keep their storage for
// the next ones, so that no more than max_batches_in_flight ever exist. A batch whose writing
// ends in an exception (out of memory) hands it back to the caller's thread, whose next wait
// throws it. mutex guards everything but thread.
struct sqlite3_artifact::write_behind_state {
  struct batch {
    u64 run = 0;
    sqlite_metadata_row record;
    std::vector<sqlite_generic_data_row> rows;
    packed_cell_rows packed;
    size_t tail_first = 0;  // the packed rows after rows, as in batch_rows
    size_t tail_rows = 0;
    row_origin origin;
  };
  // A batch is queued only while fewer batches than this are in flight and it fits beside them
  // (rows, bytes of cells); otherwise the caller waits. A group's few rows are queued behind a
  // full batch instead of waiting for it, and memory stays bounded whatever the cells.
  static constexpr size_t max_batches_in_flight = 2;
  static constexpr size_t max_rows_in_flight = 2 * (flush_threshold + 1);
  static constexpr size_t max_bytes_in_flight = 64u << 20;

  std::thread thread;
  std::mutex mutex;
  std::condition_variable handed;   // a batch was queued, or stop was set
  std::condition_variable written;  // a batch was written
  std::deque<std::unique_ptr<batch>> queue;
  std::vector<std::unique_ptr<batch>> spare;
  bool writing = false;        // the thread is writing a batch taken from the queue
  size_t rows_in_flight = 0;   // rows of the queued batches and of the one being written
  size_t bytes_in_flight = 0;  // their cells' text
  u64 failed = 0;              // batches that failed and were not yet reported
  std::vector<row_origin> lost;  // the origins of the rows they lost
  std::exception_ptr failure;  // the exception a batch's writing ended in, not yet handed back
  bool stop = false;
};

sqlite3_artifact::sqlite3_artifact() : failed_batches(0) { clear(); }

sqlite3_artifact::~sqlite3_artifact() {
  if (std::uncaught_exceptions() > 0) {
    // An exception (out of memory) is ending the run: the rows still collected are let go,
    // since writing them would allocate; the batches written are committed whole.
    drop_pending();
    end_bulk_writes(false);
  } else {
    const bool memory_named = out_of_memory_;
    // Rows collected but not yet written are stored before the database closes (unless a
    // batch failed before them). An exception handed back here (a batch of the write-behind
    // thread that ran out of memory) would end the process: it counts as a failed batch, and
    // the rows waiting are still tried once.
    for (int attempt = 0; attempt < 2 && waiting_rows() != 0; ++attempt) {
      try {
        flush();
      } catch (const std::bad_alloc&) {
        ++failed_batches;
        out_of_memory_ = true;
      } catch (...) {
        ++failed_batches;
      }
    }
    drop_pending();
    end_bulk_writes(false);
    // Memory that ran out before was named by the caller; now none is left to do it.
    if (!memory_named && out_of_memory_) report("prob out of memory\n");
  }
  // The connection closes before the write-out's descriptor does, not after as the members and
  // bases would have it.
  close();
  writeback_.close();
}

bool sqlite3_artifact::begin_bulk_writes(bool write_behind) {
  if (!db_open || read_only) return false;
  bulk_ = 1;
  if (!write_behind || write_behind_) return true;
  auto state = std::make_unique<write_behind_state>();
  // The thread puts a batch written back among the spare ones without allocating: it has
  // nowhere to throw to there.
  state->spare.reserve(write_behind_state::max_batches_in_flight);
  // Signals stay with the thread that reads the source. Without a thread the batches are
  // written in the caller's, as they would be anyway.
  write_behind_state& started = *state;
  if (!start_thread_without_signals(state->thread, [this, &started] { write_behind_loop(started); })) return true;
  // Without it the commits only wait longer. Opened once for the connection: closing it would
  // let go of the connection's locks.
  if (!writeback_.is_open()) writeback_.open(db_path);
  write_behind_ = std::move(state);
  return true;
}

void sqlite3_artifact::write_behind_loop(write_behind_state& state) {
  std::unique_lock lock(state.mutex);
  for (;;) {
    state.handed.wait(lock, [&state] { return !state.queue.empty() || state.stop; });
    if (state.queue.empty()) return;
    std::unique_ptr<write_behind_state::batch> next = std::move(state.queue.front());
    state.queue.pop_front();
    state.writing = true;
    lock.unlock();
    bool written = false;
    std::exception_ptr failure;
    try {
      written = write_rows_of(next->run, next->record,
                              batch_rows{next->rows, next->packed, next->tail_first, next->tail_rows}, next->origin);
      if (!losses_.empty()) {
        std::lock_guard noting(state.mutex);
        state.lost.insert(state.lost.end(), losses_.begin(), losses_.end());
        losses_.clear();
      }
    } catch (...) {
      failure = std::current_exception();
      // Noting where would allocate: the exception ends the run, which says so.
      stopped_ = true;
      finalize_kept_inserts();
    }
    const size_t rows = next->rows.size() + next->tail_rows;
    const size_t bytes = next->packed.text_bytes();
    // The rows are let go here, not in the thread that collects the next batch.
    next->rows.clear();
    next->packed.clear();
    lock.lock();
    state.spare.push_back(std::move(next));
    state.rows_in_flight -= rows;
    state.bytes_in_flight -= bytes;
    // The first exception is handed back; a batch that ends in another fails like any other.
    if (failure && !state.failure) {
      state.failure = failure;
    } else if (!written) {
      ++state.failed;
    }
    state.writing = false;
    state.written.notify_one();
  }
}

bool sqlite3_artifact::report_failures(u64 failed, const std::vector<row_origin>& lost) {
  if (failed == 0) return true;
  failed_batches += failed;
  writes_stopped_ = true;
  // The rows lost once memory ran out are lost to it: the caller says so, once.
  if (out_of_memory_) return false;
  // A failed batch and the series rolled back with it lose rows of one source from several
  // places: the first of them is where the database's rows of it end.
  std::vector<row_origin> first_lost;
  for (const row_origin& origin : lost) {
    auto known = std::find_if(first_lost.begin(), first_lost.end(),
                              [&origin](const row_origin& first) { return first.source == origin.source; });
    // The reason is the one of the first rows lost: a series rolled back with a refused batch
    // lost its earlier rows for the failed commit, not for the refusal.
    if (known == first_lost.end()) {
      first_lost.push_back(origin);
    } else if (origin.first_row < known->first_row ||
               (origin.first_row == known->first_row && known->reason.empty())) {
      *known = origin;
    }
  }
  const bool named_before = !named_sources_.empty();
  const std::string database = escape_invalid_utf8(db_path);
  for (const row_origin& origin : first_lost) {
    // The losses come settled (a failed batch settles its series at once): what comes later
    // of a source named already are the rows after it, dropped.
    if (std::find(named_sources_.begin(), named_sources_.end(), origin.source) != named_sources_.end()) continue;
    named_sources_.push_back(origin.source);
    const std::string source = escape_invalid_utf8(origin.source);
    const std::string reason = reason_suffix(origin.reason);
    if (origin.source.empty() && origin.first_row <= 1) {
      report("prob writing rows into %s: none of its rows was stored%s\n", database.c_str(), reason.c_str());
    } else if (origin.source.empty()) {
      report("prob writing rows into %s: the rows from data row %llu on were not stored%s\n", database.c_str(),
             static_cast<unsigned long long>(origin.first_row), reason.c_str());
    } else if (origin.first_row <= 1) {
      report("prob writing rows into %s: no data row of %s was stored%s\n", database.c_str(), source.c_str(),
             reason.c_str());
    } else {
      report("prob writing rows into %s: the rows of %s from data row %llu on were not stored%s\n",
             database.c_str(), source.c_str(), static_cast<unsigned long long>(origin.first_row), reason.c_str());
    }
  }
  // A failure that noted no rows still fails the run aloud.
  if (!named_before && named_sources_.empty()) report("prob writing rows into %s\n", database.c_str());
  // A write the library could not roll back stays in its journal, and every reader refuses the
  // database until a read-write open rolls it back.
  const std::string journal_line = journal_named_ ? std::string() : left_journal_line(db_path);
  if (!journal_line.empty()) {
    journal_named_ = true;
    report("%s", journal_line.c_str());
  }
  return false;
}

bool sqlite3_artifact::report_failures(u64 failed, const std::vector<row_origin>& lost, std::exception_ptr failure,
                                       bool hand_back) {
  if (!failure) return report_failures(failed, lost);
  // No batch is written after the one that ended in the exception: the others that failed
  // were lost to it. The caller that gets it says that memory ran out.
  if (is_out_of_memory(failure)) out_of_memory_ = true;
  if (!hand_back) return report_failures(failed + 1, lost);
  report_failures(failed, lost);
  writes_stopped_ = true;
  std::rethrow_exception(failure);
}

std::vector<sqlite3_artifact::row_origin> sqlite3_artifact::take_losses() {
  std::vector<row_origin> taken;
  taken.swap(losses_);
  return taken;
}

sqlite3_artifact::row_origin sqlite3_artifact::take_origin(size_t count) {
  row_origin origin{counted_source_, counted_rows_ + 1, std::string()};
  counted_rows_ += count;
  return origin;
}

void sqlite3_artifact::count_rows_of(const std::string& source) {
  counted_source_ = source;
  counted_rows_ = 0;
}

bool sqlite3_artifact::note_stored_before(const std::string& source, const std::string& notes) {
  if (!db_open || read_only) return false;
  if (!stored_runs_.read_done()) {
    // Between flushes the connection is the write-behind thread's while it has batches.
    if (!wait_for_write_behind()) return false;
    const bool batches_open = series_.active() || sql_in_transaction(db);
    stored_runs_.read(batches_open ? nullptr : db, metadata_table);
  }
  u64 first = 0;
  if (!stored_runs_.first_stored(source, notes, first)) return false;
  report("note: %s already holds the rows of %s from a run at %s; they are stored again\n",
         escape_invalid_utf8(db_path).c_str(), escape_invalid_utf8(source).c_str(), stored_run_time_text(first).c_str());
  return true;
}

u64 sqlite3_artifact::settle_write_behind(std::exception_ptr& failure, std::vector<row_origin>& lost) {
  write_behind_state& state = *write_behind_;
  std::unique_lock lock(state.mutex);
  state.written.wait(lock, [&state] { return state.queue.empty() && !state.writing; });
  failure = std::exchange(state.failure, nullptr);
  lost.swap(state.lost);
  state.lost.clear();
  return std::exchange(state.failed, 0);
}

bool sqlite3_artifact::wait_for_write_behind() {
  if (!write_behind_) return true;
  std::exception_ptr failure;
  std::vector<row_origin> lost;
  const u64 failed = settle_write_behind(failure, lost);
  return report_failures(failed, lost, failure, true);
}

bool sqlite3_artifact::hand_over_pending() {
  if (waiting_rows() == 0) return false;
  write_behind_state& state = *write_behind_;
  const size_t rows = waiting_rows();
  const size_t bytes = pending_bytes();
  std::unique_ptr<write_behind_state::batch> next;
  u64 failed = 0;
  std::vector<row_origin> lost;
  std::exception_ptr failure;
  {
    std::unique_lock lock(state.mutex);
    state.written.wait(lock, [&] {
      const size_t batches = state.queue.size() + (state.writing ? 1 : 0);
      // The batches in flight behind one that failed are lost with it: they are waited for, so
      // that the rows named now are every row the database lacks.
      if (state.failed != 0 || state.failure) return batches == 0;
      return batches == 0 || (batches < state.max_batches_in_flight &&
                              state.rows_in_flight + rows <= state.max_rows_in_flight &&
                              state.bytes_in_flight + bytes <= state.max_bytes_in_flight);
    });
    failed = state.failed;
    state.failed = 0;
    failure = std::exchange(state.failure, nullptr);
    // The thread notes a batch's lost rows before it counts the batch as failed: rows noted
    // without a failure yet are left for the report of that failure.
    if (failed != 0 || failure) {
      lost.swap(state.lost);
      state.lost.clear();
    }
    if (!failure && failed == 0 && !state.spare.empty()) {
      next = std::move(state.spare.back());
      state.spare.pop_back();
    }
  }
  // A batch before ran out of memory: the rows stay where they are, and the run ends.
  if (failure) return report_failures(failed, lost, failure, true);
  // A batch before failed: these rows would stand behind it.
  if (failed != 0) {
    lost.push_back(take_origin(rows));
    drop_pending();
    return report_failures(failed + 1, lost);
  }
  if (!next) next = std::make_unique<write_behind_state::batch>();
  // The batch is written as it stands now: later changes of meta_row belong to later batches.
  next->run = runtime;
  next->record = meta_row;
  next->origin = take_origin(rows);
  next->rows.swap(pending);
  next->packed.take_rows_of(packed_cells);
  next->tail_first = std::exchange(packed_tail_first, 0);
  next->tail_rows = std::exchange(packed_tail_rows, 0);
  pending.clear();
  // Room for a full batch at once, rather than the half again that growing by doubling leaves;
  // none for a batch of packed rows alone, which keep no row here.
  if (!next->rows.empty()) pending.reserve(flush_threshold + 1);
  current.clear();
  {
    std::lock_guard lock(state.mutex);
    state.queue.push_back(std::move(next));
    state.rows_in_flight += rows;
    state.bytes_in_flight += bytes;
  }
  state.handed.notify_one();
  // The pages the batches before wrote start on their way to the disk while this one is
  // written, so that the next commit's sync waits for less. Only the kernel is asked: the
  // connection stays the thread's.
  writeback_.start();
  return true;
}

bool sqlite3_artifact::stop_write_behind(bool hand_back) {
  if (!write_behind_) return true;
  std::exception_ptr failure;
  std::vector<row_origin> lost;
  const u64 failed = settle_write_behind(failure, lost);
  {
    std::lock_guard lock(write_behind_->mutex);
    write_behind_->stop = true;
  }
  write_behind_->handed.notify_one();
  write_behind_->thread.join();
  write_behind_.reset();
  return report_failures(failed, lost, failure, hand_back);
}

bool sqlite3_artifact::commit_series() {
  const u64 memory_failures = sql_memory_failures();
  if (!series_.active() || series_.commit()) {
    series_origins_.clear();
    return true;
  }
  if (sql_memory_failures() != memory_failures) out_of_memory_ = true;
  finalize_kept_inserts();
  // The rolled-back batches took the tables they made and their registration with them.
  ref_ready = 0;
  metadata_ready = 0;
  stopped_ = true;
  for (row_origin& origin : series_origins_) origin.reason = series_.failure();
  losses_.insert(losses_.end(), series_origins_.begin(), series_origins_.end());
  series_origins_.clear();
  return false;
}

bool sqlite3_artifact::finish_bulk_writes() { return end_bulk_writes(true); }

bool sqlite3_artifact::end_bulk_writes(bool hand_back) {
  if (!bulk_) return true;
  if (waiting_rows() != 0) flush();
  const bool written = stop_write_behind(hand_back);
  bulk_ = 0;
  if (commit_series()) return written;
  report_failures(1, take_losses());
  return false;
}

void sqlite3_artifact::clear() {
  finish_bulk_writes();
  reset();
  init();
  // The connection is closed now: the descriptor may go.
  writeback_.close();
  static_cast<sqlite_artifact_fields&>(*this) = sqlite_artifact_fields();
  out_of_memory_ = false;
}

step_outcome sqlite3_artifact::init_from_cmdline(const std::vector<std::string>&, const std::string& generic_headers,
                                                 cmd_params& tool) {
  status_shown_ = tool.status_display;
  if (!tool.sqlite_on) return step_outcome::success();
  if (tool.sqlite_path.empty()) return step_outcome::failure("Issue with initializing SQLite, aborting\n");
  std::string bar = "|";
  tool.set_csv_separator(bar, false);
  tool.trim_fields = 1;
  tool.spaced_separator = 0;

  const bool writes = !tool.sqlite_read_only &&
                      (tool.csv_to_sqlite_on || tool.kind_bodyfile || tool.kind_csvl2t || tool.kind_csv);
  if (!writes) {
    // A database reader: no output kind makes its source a database to write into.
    if (open_db_readonly(tool.sqlite_path)) return step_outcome::success();
    const std::string name = escape_invalid_utf8(tool.sqlite_path);
    switch (open_fault) {
      case db_open_fault::hot_journal:
        return step_outcome::failure("prob reading " + name + ": " + name +
                                     "-journal holds an interrupted write; one read-write open of the database "
                                     "rolls it back (open a copy of both files to keep them as they are), aborting\n");
      case db_open_fault::side_file:
        return step_outcome::failure("prob reading " + name + ": " + escape_invalid_utf8(refused_file) +
                                     " is not a regular file, aborting\n");
      case db_open_fault::private_copy:
        return step_outcome::failure("prob copying " + name + " and its " + name +
                                     "-wal into a private temporary folder to read them, aborting\n");
      default:
        return step_outcome::failure("Issue opening db for read, aborting" + reason_suffix(open_error) + "\n");
    }
  }
  sqlite_metadata_row row;
  row.set_from_tool(tool);
  row.data_tbl_name = generic_data_table_name();
  bool generic = true;
  std::ostringstream columns;
  if (tool.csv_to_sqlite_on) {
    tool.non_xml_output = 1;
    row.col_hdrs.clear();
    row.data_tbl_name = "unk";
    generic = false;
  } else if (tool.kind_bodyfile) {
    tool.non_xml_output = 1;
    write_bodyfile_col_hdrs(columns);
    row.col_hdrs = columns.str();
    row.gen_hdrs = generic_headers;
  } else if (tool.kind_csvl2t) {
    tool.non_xml_output = 1;
    write_l2t_header(columns, tool.separator_text, {.extended = false, .one_datetime_column = tool.pair_datetime != 0});
    row.col_hdrs = columns.str();
    row.gen_hdrs = generic_headers;
  } else {
    tool.non_xml_output = 1;
    row.gen_hdrs = generic_headers;
  }
  if (open_for_write(nullptr, tool.sqlite_path, row, std::string(), generic)) return step_outcome::success();
  if (open_fault == db_open_fault::foreign_schema) {
    return step_outcome::failure("prob opening " + escape_invalid_utf8(tool.sqlite_path) + " for writing: " +
                                 open_error + "\n");
  }
  if (open_fault == db_open_fault::side_file) {
    return step_outcome::failure("prob opening " + escape_invalid_utf8(tool.sqlite_path) + " as the database: " +
                                 escape_invalid_utf8(refused_file) + " is not a regular file, aborting\n");
  }
  return step_outcome::failure("Issue with initializing SQLite, aborting" + reason_suffix(open_error) + "\n" +
                               left_journal_line(tool.sqlite_path));
}

bool sqlite3_artifact::open_for_write(u64*, const std::string& db_file, sqlite_metadata_row& row, const std::string&,
                                      bool generic) {
  if (db_open) close_db();
  clear();
  if (!open_db(nullptr, db_file)) return false;
  // Nothing is written into a database whose schema would change what is stored: it is looked
  // at before the first write, and left as it was.
  std::string refusal;
  if (!foreign_schema(db, refusal) || !refusal.empty()) {
    note_open_error();
    close();
    if (!refusal.empty()) {
      open_fault = db_open_fault::foreign_schema;
      open_error = refusal;
    }
    return false;
  }
  // The library writes a database one page per call: pages of 16 KiB cost a quarter of the
  // calls of its default 4 KiB. The size holds only for a new, empty file (an existing database
  // keeps its own), and the rows, their order and the commits are the same at any size.
  sql_exec(db, "PRAGMA page_size = 16384;");
  meta_row = row;
  if (generic) {
    row.data_tbl_name = generic_data_table_name();
  } else if (row.data_tbl_name.empty()) {
    row.data_tbl_name = "data";
  }
  db_open = 1;
  if (!set_up_tables(row, generic)) {
    close();
    return false;
  }
  return true;
}

bool sqlite3_artifact::set_up_tables(sqlite_metadata_row& row, bool generic) {
  // The tables are made together or not at all: a set-up that a failed read or write cuts
  // short leaves nothing half-made for a later run to take for whole (a `metadata` that `ref`
  // does not list, a table without its register row), and stops at that failure, the one it
  // names: every statement after it would fail only for want of what it did not make.
  sql_write_transaction set_up;
  if (!set_up.begin(db)) {
    note_open_error();
    return false;
  }
  const bool table_made = create_data_table(nullptr, row);
  // A store without its register and run records cannot record anything it writes. A failed
  // read or write may have made the library roll the set-up back on its own.
  if (!ref_ready || !metadata_ready || (generic && !table_made) || !sql_in_transaction(db) || !set_up.end()) {
    note_open_error();
    ref_ready = 0;
    metadata_ready = 0;
    return false;
  }
  return true;
}

std::vector<std::string> sqlite3_artifact::build_column_names(const std::string& col_hdrs, u8 number_columns,
                                                              u8 keep_long_names) {
  std::vector<std::string> raw;
  std::vector<std::string> names;
  split_string(col_hdrs, '|', raw, {.trim = true, .keep_empty = true});
  if (raw.empty()) return names;
  // A zero byte would end the statement text inside the name.
  for (std::string& name : raw) std::erase(name, '\0');
  names.reserve(raw.size());
  if (raw[0].find('[') != std::string::npos) {
    // A list given bracketed (as built here) is kept; only a name that could end its bracket
    // early is quoted anew.
    for (const std::string& name : raw) names.push_back(is_single_bracketed(name) ? name : quote_brackets(name));
  } else {
    for (size_t i = 0; i < raw.size(); ++i) {
      const std::string name = clean_column_name(clean_column_name(raw[i], keep_long_names), keep_long_names);
      names.push_back(number_columns ? "[" + std::to_string(i + 1) + "-" + name + "]" : "[" + name + "]");
    }
  }
  make_names_unique(names);
  return names;
}

const std::vector<std::string>& sqlite3_artifact::column_names_for(sqlite_metadata_row& names_cache,
                                                                   const std::string& col_hdrs) {
  if (names_cache.column_names.empty()) {
    names_cache.column_names =
        build_column_names(col_hdrs, names_cache.number_columns, names_cache.keep_long_names);
  }
  return names_cache.column_names;
}

bool sqlite3_artifact::create_data_table(void*, sqlite_metadata_row& row) {
  wait_for_write_behind();
  return create_table_of(row, meta_row);
}

bool sqlite3_artifact::create_table_of(sqlite_metadata_row& row, sqlite_metadata_row& names_cache) {
  if (!db_open) return false;
  // A statement prepared before the schema changes would be prepared again at its next step.
  finalize_kept_inserts();
  // Tables made back to back get distinct creation times.
  sleep_one_millisecond();
  // `metadata` is registered in `ref`: without it, it is not begun.
  if (!ref_ready) ref_ready = create_ref_table();
  if (ref_ready && !metadata_ready) metadata_ready = create_metadata_table();
  const std::string& table = row.data_tbl_name;
  if (!ref_ready || !metadata_ready || table.empty()) return false;
  const sql_lookup registered = table_in_ref(table);
  if (registered != sql_lookup::absent) return registered == sql_lookup::found;
  std::string create;
  if (table == generic_data_table_name()) {
    create = generic_data_create_statement();
  } else {
    if (row.col_hdrs.empty()) return false;
    const std::vector<std::string>& names = column_names_for(names_cache, row.col_hdrs);
    // The library would refuse the statement with a text that names neither number.
    const size_t columns = names.size() + 1;
    const int most_columns = sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1);
    if (most_columns > 0 && columns > static_cast<size_t>(most_columns)) {
      table_refusal_ = "its table would have " + std::to_string(columns) + " columns, more than the " +
                       std::to_string(most_columns) + " a table of the database can hold";
      return false;
    }
    create = "create table " + quote_brackets(table) + " ([metaref] integer";
    for (const std::string& name : names) {
      create += ", ";
      create += name;
      create += " varchar";
    }
    create += ");";
  }
  sql_results results;
  if (!sql_transaction(&results, this, {create}, &sql_results::sql_results_cb)) return false;
  sqlite_ref_row register_row;
  register_row.table_name = table;
  return insert_ref_row(register_row);
}

template <class prepare_fn>
sql_grouped_insert* sqlite3_artifact::kept_insert_for(const std::string& key, size_t row_count, prepare_fn prepare) {
  auto found = std::find_if(kept_inserts_.begin(), kept_inserts_.end(),
                            [&key](const std::unique_ptr<kept_insert>& kept) { return kept->key == key; });
  if (found != kept_inserts_.end() && (*found)->insert.serves(row_count)) return &(*found)->insert;
  if (found != kept_inserts_.end()) {
    kept_inserts_.erase(found);
  } else if (kept_inserts_.size() >= max_kept_inserts) {
    // The table written longest ago makes room.
    kept_inserts_.erase(kept_inserts_.begin());
  }
  auto made = std::make_unique<kept_insert>();
  made->key = key;
  if (!prepare(made->insert)) return nullptr;
  kept_inserts_.push_back(std::move(made));
  return &kept_inserts_.back()->insert;
}

u64 sqlite3_artifact::next_batch_runtime() {
  u64 stamp = sqlite_now();
  // Two batches within one clock tick, or a clock set back, must not share a run record.
  if (stamp <= last_batch_runtime_) stamp = last_batch_runtime_ + 1;
  sql_lookup taken = sql_lookup::found;
  while ((taken = runtime_exists(stamp)) == sql_lookup::found) ++stamp;
  if (taken == sql_lookup::failed) return 0;
  last_batch_runtime_ = stamp;
  return stamp;
}

bool sqlite3_artifact::write_rows_in_series(u64 run, sqlite_metadata_row& record, const batch_rows& rows,
                                            const row_origin& origin) {
  const u8 ref_was_ready = ref_ready;
  const u8 metadata_was_ready = metadata_ready;
  if (series_.write(db, [&] { return write_batch(run, record, rows); })) {
    // A failed commit loses the series from the first batch of each of its sources on.
    const bool source_in_series =
        std::any_of(series_origins_.begin(), series_origins_.end(),
                    [&origin](const row_origin& first) { return first.source == origin.source; });
    if (!source_in_series) series_origins_.push_back(origin);
    return !series_.commit_due() || commit_series();
  }
  ref_ready = ref_was_ready;
  metadata_ready = metadata_was_ready;
  return false;
}

bool sqlite3_artifact::write_rows(u64 run, std::vector<sqlite_generic_data_row>& rows) {
  return write_rows(run, batch_rows{rows, packed_cells});
}

bool sqlite3_artifact::write_rows(u64 run, const batch_rows& rows) {
  // The batches handed over before these rows come first.
  wait_for_write_behind();
  if (!db_open || rows.size() == 0) return false;
  return write_rows_of(run, meta_row, rows, take_origin(rows.size()));
}

bool sqlite3_artifact::write_rows_of(u64 run, sqlite_metadata_row& record, const batch_rows& rows,
                                     const row_origin& origin) {
  if (!db_open || rows.size() == 0) return false;
  // A batch after a hole would pass for a whole run's.
  if (stopped_) {
    losses_.push_back(origin);
    return false;
  }
  table_refusal_.clear();
  const u64 memory_failures = sql_memory_failures();
  forget_file_failures(db);
  std::string failure;
  if (bulk_) {
    if (write_rows_in_series(run, record, rows, origin)) return true;
    failure = series_.failure();
  } else {
    // The run record, a table made for the batch, the rows and the register commit as one: a
    // batch that fails leaves nothing of itself behind, and a batch costs one commit. The
    // single-row writes inside see the open transaction and join it. The write lock is taken
    // first, waiting for another writer: a batch that has read first is refused the lock at
    // once.
    sql_write_transaction transaction;
    const u8 ref_was_ready = ref_ready;
    const u8 metadata_was_ready = metadata_ready;
    if (transaction.begin(db, true) && write_batch(run, record, rows) && transaction.end()) return true;
    // The library's reason goes with the rollback.
    failure = library_failure_text(db);
    transaction.rollback();
    ref_ready = ref_was_ready;
    metadata_ready = metadata_was_ready;
  }
  if (sql_memory_failures() != memory_failures) out_of_memory_ = true;
  // A rollback may have taken tables with it: no statement outlives a failed batch.
  finalize_kept_inserts();
  // The batches of the series before this one are settled at once, committed or gone with the
  // series (a write that failed may have made the library roll the whole transaction back): the
  // rows then named as not stored are the rows the database lacks, which no later rollback
  // changes. Short of memory the commit waits for the end of the series, when memory may be
  // back; no rows are named then.
  if (bulk_ && !out_of_memory_) commit_series();
  stopped_ = true;
  losses_.push_back(origin);
  losses_.back().reason = table_refusal_.empty() ? failure : std::exchange(table_refusal_, std::string());
  return false;
}

bool sqlite3_artifact::write_batch(u64 run, sqlite_metadata_row& record, const batch_rows& rows) {
  // A failed statement (a read or write the disk refused) may make the library roll the whole
  // transaction back; every statement after it would then commit on its own, leaving rows
  // without their run record or a record without its rows. So each step is checked, and the
  // batch stops at the first that failed or found its transaction gone.
  const auto holds = [this](bool done) { return done && sql_in_transaction(db); };
  // Group titles that differ only in case ("services", "Services") name one table to the
  // library: their rows go into the table made first, and the run record names it.
  std::string stored;
  if (!holds(stored_table_name(record.data_tbl_name, stored) != sql_lookup::failed)) return false;
  record.data_tbl_name = stored;
  const std::string table = record.data_tbl_name;
  u64 last_rowid = 0;
  sql_lookup registered = find_last_rowid(&last_rowid, table);
  if (!holds(registered != sql_lookup::failed)) return false;
  u64 batch = run;
  if (run == 0) {
    // A record of the batch's own, stamped once its table is there.
    if (registered == sql_lookup::absent) {
      sqlite_metadata_row table_row = record;
      if (!holds(create_table_of(table_row, record))) return false;
      registered = find_last_rowid(&last_rowid, table);
      if (!holds(registered == sql_lookup::found)) return false;
    }
    batch = next_batch_runtime();
    if (!holds(batch != 0)) return false;
    record.runtime = batch;
    record.row_data_start = last_rowid + 1;
    sqlite_metadata_row first = record;
    first.row_data_end = 0;
    if (!holds(insert_metadata_row(first))) return false;
  } else {
    const sql_lookup recorded = runtime_exists(run);
    if (!holds(recorded != sql_lookup::failed)) return false;
    if (recorded == sql_lookup::absent) {
      sqlite_metadata_row first = record;
      first.runtime = run;
      first.row_data_start = last_rowid + 1;
      first.row_data_end = 0;
      if (!holds(insert_metadata_row(first))) return false;
    }
    if (registered == sql_lookup::absent) {
      sqlite_metadata_row table_row = record;
      table_row.runtime = run;
      if (!holds(create_table_of(table_row, record))) return false;
      record.runtime = run;
      if (!holds(update_metadata_row(run, run, record))) return false;
    }
  }

  const bool generic = table == generic_data_table_name();
  const std::vector<std::string>* names = nullptr;
  if (!generic) {
    if (record.col_hdrs.empty()) return false;
    names = &column_names_for(record, record.col_hdrs);
    if (names->empty()) return false;
  }
  const std::string quoted_table = quote_backticks(table);
  std::string key = quoted_table;
  if (!generic) {
    for (const std::string& name : *names) {
      key += '\n';
      key += name;
    }
  }
  sql_grouped_insert* const kept = kept_insert_for(key, rows.size(), [&](sql_grouped_insert& insert) {
    if (generic) return insert.prepare(db, generic_data_insert_statement(), std::string(), 1, 9, rows.size());
    std::vector<std::string> columns;
    columns.reserve(names->size() + 1);
    columns.push_back("[metaref]");
    columns.insert(columns.end(), names->begin(), names->end());
    return insert.prepare_table(db, quoted_table, columns, rows.size());
  });
  if (!holds(kept != nullptr)) return false;
  sql_grouped_insert& insert = *kept;
  // The texts bound live in this batch, which the statement outlives: they are let go however
  // the batch ends, also in an exception, so that a later batch neither reads them as values it
  // holds already nor steps with them.
  struct bindings_release {
    sql_grouped_insert& insert;
    ~bindings_release() { insert.clear_bindings(); }
  } release{insert};
  // Texts made here outlive the step that reads them (texts are bound without copying): one
  // slot for each row of a group.
  const size_t slots = insert.group_rows();
  std::vector<std::vector<std::string>> split_cells(slots);
  std::vector<std::string> last_cells(slots);
  const i64 batch_value = static_cast<i64>(batch);
  const packed_cell_rows& packed = rows.packed;
  const size_t own_rows = rows.rows.size();
  // A packed row after the rows has no values of generic_data's: it stores them empty.
  const sqlite_generic_data_row no_values;
  const bool written =
      insert.insert_all(rows.size(), [&](sql_statement& statement, size_t index, size_t slot, int first) {
        const sqlite_generic_data_row& row = index < own_rows ? rows.rows[index] : no_values;
        if (generic) {
          return bind_generic_data_row(statement, batch, row.val1, row.val2, row.val3, row.val4, row.val5, row.str1,
                                       row.str2, row.desired_output);
        }
        if (index < own_rows) {
          return bind_data_row(statement, first, batch_value, row, packed, names->size(), split_cells[slot],
                               last_cells[slot]);
        }
        // A row whose cells are gone (the packed rows were emptied without it) is refused, as
        // bind_data_row refuses one.
        const size_t packed_row = rows.tail_first + (index - own_rows);
        return packed.holds(packed_row) && bind_row_cells(statement, first, batch_value, row_cells(packed, packed_row),
                                                          names->size(), true, last_cells[slot]);
      },
      /*binds_every_parameter=*/true);
  if (!holds(written)) return false;
  const u64 batch_end = static_cast<u64>(sqlite_functions.last_insert_rowid(db));
  return holds(update_ref_row(table, batch_end)) && holds(update_row_data_end(batch, batch_end, false));
}

bool sqlite3_artifact::flush() {
  if (!db_open) return false;
  // Rows after a batch that failed would stand behind a hole: they are let go at once. So is a
  // source taken up after it, which stops at its first flush: none of its rows from there on is
  // stored, and it is named too.
  if (writes_stopped_) {
    const std::vector<row_origin> lost = {take_origin(waiting_rows())};
    drop_pending();
    return report_failures(1, lost);
  }
  // A later source of the same name and run time is stored again: its note says so.
  if (waiting_rows() != 0 && stored_runs_.read_done()) stored_runs_.add(meta_row.file_other, meta_row.notes, sqlite_now());
  if (write_behind_) return hand_over_pending();
  if (waiting_rows() == 0) return false;
  const bool written = write_rows(runtime, waiting_batch());
  drop_pending();
  // Batches fail mid-conversion, while the progress line may be showing.
  return report_failures(written ? 0 : 1, take_losses());
}

void sqlite3_artifact::report(const char* format, ...) const {
  const store_message_fn sink = message_sink_ != nullptr ? message_sink_ : console_vprintf;
  va_list args;
  va_start(args, format);
  sink(status_shown_ != 0, format, args);
  va_end(args);
}

bool sqlite3_artifact::flush_if(int minimum) {
  if (!db_open || pending_count() < minimum) return false;
  return flush();
}

int sqlite3_artifact::pending_count() const { return static_cast<int>(waiting_rows()); }

void sqlite3_artifact::drop_pending() {
  pending.clear();
  packed_cells.clear();
  packed_tail_first = 0;
  packed_tail_rows = 0;
  current.clear();
}

void sqlite3_artifact::queue_packed_row(size_t number) {
  // Rows are numbered one after the other: only rows of packed_cells emptied from under the
  // tail break the run, and the tail then keeps the numbers it has.
  if (packed_tail_rows != 0 && number != packed_tail_first + packed_tail_rows) place_packed_tail();
  if (packed_tail_rows == 0) packed_tail_first = number;
  ++packed_tail_rows;
}

void sqlite3_artifact::place_packed_tail() {
  for (size_t i = 0; i < packed_tail_rows; ++i) pending.emplace_back().packed_row = 1 + packed_tail_first + i;
  packed_tail_rows = 0;
}

template <class pack_fn>
bool sqlite3_artifact::append_packed_row(const cmd_params& run, pack_fn pack) {
  if (!run.sqlite_on || !db_open) return false;
  current.clear();
  queue_packed_row(pack(packed_cells));
  return true;
}

bool sqlite3_artifact::add_fields_row(u64, const std::vector<std::string>& cells, const cmd_params& run) {
  return append_packed_row(run, [&cells](packed_cell_rows& packed) { return packed.add(cells); });
}

bool sqlite3_artifact::add_fields_row(u64, std::span<const std::string_view> cells, const cmd_params& run) {
  return append_packed_row(run, [&cells](packed_cell_rows& packed) { return packed.add(cells); });
}

void sqlite3_artifact::add_row(const sqlite_generic_data_row& row) {
  place_packed_tail();
  pending.push_back(row);
}

int sqlite3_artifact::add_generic_row(std::ostringstream& text, u64 val1, u64 val2, std::string str1,
                                      std::string str2, u64 val3, u64 val4, u64 val5) {
  current.clear();
  current.val1 = val1;
  current.val2 = val2;
  current.val3 = val3;
  current.val4 = val4;
  current.val5 = val5;
  current.str1 = std::move(str1);
  current.str2 = std::move(str2);
  current.desired_output = text.str();
  add_row(current);
  return 0;
}

bool sqlite3_artifact::split_generic_rows(std::ostringstream& text, u64 val1, u64 val2, std::string str1) {
  const std::string block = text.str();
  std::vector<std::string> lines;
  if (block.empty() || block.size() > 0xFFFFFFFFu ||
      !split_text_lines(reinterpret_cast<const u8*>(block.data()), static_cast<u32>(block.size()), lines)) {
    return false;
  }
  for (std::string& line : lines) {
    current.clear();
    current.val1 = val1;
    current.val2 = val2;
    current.str1 = str1;
    current.desired_output = std::move(line);
    add_row(current);
  }
  return !lines.empty();
}

bool sqlite3_artifact::start_new_run(bool chain) {
  // Rows of the run that ends belong to it: they are written, not dropped.
  if (waiting_rows() != 0) flush();
  drop_pending();
  wait_for_write_behind();
  // A run after a hole would pass for whole.
  if (writes_stopped_) return false;
  return start_run(&runtime, runtime, meta_row, chain);
}

void sqlite3_artifact::set_col_hdrs(const char* text) {
  if (!db_open || text == nullptr) return;
  meta_row.col_hdrs = text;
  // The cleaned names belong to the old list.
  meta_row.column_names.clear();
}
void sqlite3_artifact::set_file_other(const char* text) { assign_if_set(meta_row.file_other, text, db_open); }
void sqlite3_artifact::set_file(const char* text) { assign_if_set(meta_row.file, text, db_open); }
void sqlite3_artifact::set_gen_hdrs(const char* text) { assign_if_set(meta_row.gen_hdrs, text, db_open); }
void sqlite3_artifact::set_notes(const char* text) { assign_if_set(meta_row.notes, text, db_open); }
void sqlite3_artifact::set_artifact_type(const char* text) { assign_if_set(meta_row.artifact_type, text, db_open); }

// ---- sqlite_cmd_params ----

sqlite_cmd_params::sqlite_cmd_params() { reset_run_state(); }

sqlite_cmd_params::~sqlite_cmd_params() = default;

void sqlite_cmd_params::reset_run_state() {
  if (!db_open) return;
  runtime = 0;
  meta_row.clear();
  drop_pending();
}
