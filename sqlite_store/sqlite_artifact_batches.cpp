// The writer's batches: each written whole or not at all (a transaction of its own, or a
// savepoint of the open series), handed to the write-behind thread in a series that has one,
// and the rows a failed batch lost named on standard error.
#include "sqlite_store/sqlite_artifact.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "framework/cmdline/qz_refusal_reason.h"
#include "framework/text/qz_split.h"
#include "framework/text/uni_unicode.h"
#include "sqlite_store/sql_results.h"
#include "sqlite_store/sqlite_file_watch.h"
#include "sqlite_store/sqlite_generic_data.h"
#include "sqlite_store/sqlite_write_behind.h"

namespace {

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
    split_text_bytes(row.desired_output, '|', split_cells, {.trim = true, .keep_empty = true});
    cells = row_cells(split_cells);
  }
  return bind_row_cells(insert, first, batch, cells, column_count, !split, last_cell);
}

// Binds row index of rows from parameter first on under runtime batch: into generic_data (a
// column_count of 0) by its values, into a data table of column_count columns by bind_data_row,
// or for a packed row after the rows by bind_row_cells of its cells; the texts made for it go
// into split_cells and last_cell.
bool bind_batch_row(sql_statement& statement, int first, u64 batch, const store_batch_rows& rows, size_t index,
                    size_t column_count, std::vector<std::string>& split_cells, std::string& last_cell) {
  const i64 batch_value = static_cast<i64>(batch);
  const size_t own_rows = rows.rows.size();
  if (column_count == 0) {
    // A packed row after the rows has no values of generic_data's: it stores them empty.
    static const sqlite_generic_data_row no_values;
    const sqlite_generic_data_row& row = index < own_rows ? rows.rows[index] : no_values;
    return bind_generic_data_row(statement, batch, row.val1, row.val2, row.val3, row.val4, row.val5, row.str1,
                                 row.str2, row.desired_output);
  }
  if (index < own_rows) {
    return bind_data_row(statement, first, batch_value, rows.rows[index], rows.packed, column_count, split_cells,
                         last_cell);
  }
  // A row whose cells are gone (the packed rows were emptied without it) is refused, as
  // bind_data_row refuses one.
  const size_t packed_row = rows.tail_first + (index - own_rows);
  return rows.packed.holds(packed_row) &&
         bind_row_cells(statement, first, batch_value, row_cells(rows.packed, packed_row), column_count, true,
                        last_cell);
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

}  // namespace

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
    if (transaction.begin(db, true) && write_batch(run, record, rows) && transaction.end()) {
      // Committed into a file that may no longer be the one at the database's name.
      failure = moved_database_text(db, place_not_known_);
      if (failure.empty()) return true;
    } else {
      // The library's reason goes with the rollback.
      failure = library_failure_text(db);
      transaction.rollback();
      ref_ready = ref_was_ready;
      metadata_ready = metadata_was_ready;
    }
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

bool sqlite3_artifact::step_held(bool done) const { return done && sql_in_transaction(db); }

bool sqlite3_artifact::write_batch(u64 run, sqlite_metadata_row& record, const batch_rows& rows) {
  // A failed statement (a read or write the disk refused) may make the library roll the whole
  // transaction back; every statement after it would then commit on its own, leaving rows
  // without their run record or a record without its rows. So each step is checked, and the
  // batch stops at the first that failed or found its transaction gone (step_held).
  const u64 batch = record_batch(run, record);
  if (batch == 0) return false;
  const std::string table = record.data_tbl_name;
  if (!step_held(insert_batch_rows(batch, table, record, rows))) return false;
  const u64 batch_end = static_cast<u64>(sqlite_functions.last_insert_rowid(db));
  return step_held(update_ref_row(table, batch_end)) && step_held(update_row_data_end(batch, batch_end, false));
}

u64 sqlite3_artifact::record_batch(u64 run, sqlite_metadata_row& record) {
  // Group titles that differ only in case ("services", "Services") name one table to the
  // library: their rows go into the table made first, and the run record names it.
  std::string stored;
  if (!step_held(stored_table_name(record.data_tbl_name, stored) != sql_lookup::failed)) return 0;
  record.data_tbl_name = stored;
  const std::string table = record.data_tbl_name;
  u64 last_rowid = 0;
  sql_lookup registered = find_last_rowid(&last_rowid, table);
  if (!step_held(registered != sql_lookup::failed)) return 0;
  if (run == 0) {
    // A record of the batch's own, stamped once its table is there.
    if (registered == sql_lookup::absent) {
      sqlite_metadata_row table_row = record;
      if (!step_held(create_table_of(table_row, record))) return 0;
      registered = find_last_rowid(&last_rowid, table);
      if (!step_held(registered == sql_lookup::found)) return 0;
    }
    const u64 batch = next_batch_runtime();
    if (!step_held(batch != 0)) return 0;
    record.runtime = batch;
    record.row_data_start = last_rowid + 1;
    sqlite_metadata_row first = record;
    first.row_data_end = 0;
    return step_held(insert_record(first)) ? batch : 0;
  }
  const sql_lookup recorded = runtime_exists(run);
  if (!step_held(recorded != sql_lookup::failed)) return 0;
  if (recorded == sql_lookup::absent) {
    sqlite_metadata_row first = record;
    first.runtime = run;
    first.row_data_start = last_rowid + 1;
    first.row_data_end = 0;
    if (!step_held(insert_record(first))) return 0;
  }
  if (registered == sql_lookup::absent) {
    sqlite_metadata_row table_row = record;
    table_row.runtime = run;
    if (!step_held(create_table_of(table_row, record))) return 0;
    record.runtime = run;
    if (!step_held(update_metadata_row(run, run, record))) return 0;
  }
  return run;
}

bool sqlite3_artifact::insert_record(sqlite_metadata_row& record) {
  if (insert_metadata_row(record)) return true;
  // The library saw no failure: the database kept no row of the insert.
  if (library_failure_text(db).empty()) table_refusal_ = metadata_table + " did not keep the batch's run record";
  return false;
}

bool sqlite3_artifact::insert_batch_rows(u64 batch, const std::string& table, sqlite_metadata_row& record,
                                         const batch_rows& rows) {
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
  kept_inserts::lease kept = kept_inserts_.take(key, rows.size(), [&](sql_grouped_insert& insert) {
    if (generic) return insert.prepare(db, generic_data_insert_statement(), std::string(), 1, 9, rows.size());
    std::vector<std::string> columns;
    columns.reserve(names->size() + 1);
    columns.push_back("[metaref]");
    columns.insert(columns.end(), names->begin(), names->end());
    return insert.prepare_table(db, quoted_table, columns, rows.size());
  });
  if (!step_held(static_cast<bool>(kept))) return false;
  const size_t column_count = generic ? 0 : names->size();
  if (!kept.insert().insert_all(
          rows.size(),
          [&](sql_statement& statement, size_t index, size_t slot, int first) {
            return bind_batch_row(statement, first, batch, rows, index, column_count, kept.split_cells(slot),
                                  kept.last_cell(slot));
          },
          /*binds_every_parameter=*/true)) {
    return false;
  }
  // Every step may end well while the database keeps fewer rows than were bound: a rule of its
  // own that drops a row says nothing of it.
  const u64 inserted = kept.insert().inserted_rows();
  if (inserted == rows.size()) return true;
  table_refusal_ = escape_invalid_utf8(table) + " took " + std::to_string(inserted) + " of the batch's " +
                   std::to_string(rows.size()) + " rows";
  return false;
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
  // A later source of the same export is stored again: its note says so.
  if (waiting_rows() != 0 && stored_runs_.read_done() && source_export_known_) stored_runs_.add(source_export_, sqlite_now());
  if (write_behind_) return hand_over_pending();
  if (waiting_rows() == 0) return false;
  const bool written = write_rows(runtime, waiting_batch());
  drop_pending();
  // Batches fail mid-conversion, while the progress line may be showing.
  return report_failures(written ? 0 : 1, take_losses());
}

bool sqlite3_artifact::begin_bulk_writes(bool write_behind) {
  if (!db_open || read_only) return false;
  bulk_ = 1;
  if (!write_behind || write_behind_) return true;
  // Two full batches' rows may be in flight.
  auto queue = std::make_unique<write_behind_queue>(2 * (size_t(flush_threshold) + 1));
  // Signals stay with the thread that reads the source. Without a thread the batches are
  // written in the caller's, as they would be anyway.
  write_behind_queue& started = *queue;
  if (!started.start([this, &started](write_behind_queue::batch& next) { return write_queued(next, started); }))
    return true;
  // Without it the commits only wait longer. Through the library's own descriptor of the
  // database: its name may lead elsewhere by now (a FIFO there would hold an open for ever).
  if (const file_watch* watch = watch_of(db); watch != nullptr && !writeback_.is_held())
    writeback_.borrow(watch->database_descriptor());
  write_behind_ = std::move(queue);
  return true;
}

bool sqlite3_artifact::write_queued(write_behind_queue::batch& next, write_behind_queue& queue) {
  try {
    const bool written = write_rows_of(next.run, next.record, next.view(), next.origin);
    if (!losses_.empty()) queue.note_lost(losses_);
    return written;
  } catch (...) {
    // Noting where would allocate: the exception ends the run, which says so.
    stopped_ = true;
    finalize_kept_inserts();
    throw;
  }
}

bool sqlite3_artifact::wait_for_write_behind() {
  if (!write_behind_) return true;
  return report_failures(write_behind_->settle(), true);
}

bool sqlite3_artifact::hand_over_pending() {
  if (waiting_rows() == 0) return false;
  const size_t rows = waiting_rows();
  const size_t bytes = pending_bytes();
  write_behind_queue::outcome settled;
  std::unique_ptr<write_behind_queue::batch> next = write_behind_->wait_for_room(rows, bytes, settled);
  // A batch before ran out of memory: the rows stay where they are, and the run ends.
  if (settled.failure) return report_failures(settled, true);
  // A batch before failed: these rows would stand behind it.
  if (settled.failed != 0) {
    settled.lost.push_back(take_origin(rows));
    drop_pending();
    return report_failures(settled.failed + 1, settled.lost);
  }
  if (!next) next = std::make_unique<write_behind_queue::batch>();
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
  write_behind_->queue(std::move(next), rows, bytes);
  // The pages the batches before wrote start on their way to the disk while this one is
  // written, so that the next commit's sync waits for less. Only the kernel is asked: the
  // connection stays the thread's.
  writeback_.start();
  return true;
}

bool sqlite3_artifact::stop_write_behind(bool hand_back) {
  if (!write_behind_) return true;
  const write_behind_queue::outcome settled = write_behind_->stop();
  write_behind_.reset();
  writeback_.forget();
  return report_failures(settled, hand_back);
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

bool sqlite3_artifact::report_failures(const write_behind_queue::outcome& settled, bool hand_back) {
  if (!settled.failure) return report_failures(settled.failed, settled.lost);
  // No batch is written after the one that ended in the exception: the others that failed
  // were lost to it. The caller that gets it says that memory ran out.
  if (is_out_of_memory(settled.failure)) out_of_memory_ = true;
  if (!hand_back) return report_failures(settled.failed + 1, settled.lost);
  report_failures(settled.failed, settled.lost);
  writes_stopped_ = true;
  std::rethrow_exception(settled.failure);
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

void sqlite3_artifact::look_up_stored_runs(const std::string& source, const std::string& notes, bool other_sources) {
  source_export_ = stored_export();
  source_export_.source = source;
  source_export_.notes = notes;
  source_export_known_ = false;
  if (!db_open || read_only || stored_runs_.read_done()) return;
  // Between flushes the connection is the write-behind thread's while it has batches.
  if (!wait_for_write_behind()) return;
  const bool batches_open = series_.active() || sql_in_transaction(db);
  stored_runs_.read(batches_open ? nullptr : db, metadata_table,
                    other_sources ? std::string() : stored_run_file_name(source));
}

bool sqlite3_artifact::note_stored_before(const std::vector<std::string_view>& first_row) {
  if (!db_open || read_only || source_export_known_) return false;
  source_export_.command_line = meta_row.cmdline;
  source_export_.data_table = meta_row.data_tbl_name;
  source_export_.first_row = stored_row_digest(first_row);
  source_export_known_ = true;
  stored_run stored;
  if (!stored_runs_.first_stored(source_export_, stored)) return false;
  report("note: %s already holds the rows of %s from a run at %s; they are stored again\n",
         escape_invalid_utf8(db_path).c_str(), escape_invalid_utf8(stored.source).c_str(),
         stored_run_time_text(stored.runtime).c_str());
  return true;
}

bool sqlite3_artifact::commit_series() {
  const u64 memory_failures = sql_memory_failures();
  const bool open = series_.active();
  const bool committed = !open || series_.commit();
  // The library looks whether the database moved before it writes, never after its commit: the
  // series may have gone into a file no longer at the database's name.
  const std::string moved = open && committed ? moved_database_text(db, place_not_known_) : std::string();
  if (committed && moved.empty()) {
    series_origins_.clear();
    return true;
  }
  if (!committed) {
    if (sql_memory_failures() != memory_failures) out_of_memory_ = true;
    finalize_kept_inserts();
    // The rolled-back batches took the tables they made and their registration with them.
    ref_ready = 0;
    metadata_ready = 0;
  }
  stopped_ = true;
  for (row_origin& origin : series_origins_) origin.reason = committed ? moved : series_.failure();
  losses_.insert(losses_.end(), series_origins_.begin(), series_origins_.end());
  series_origins_.clear();
  return false;
}

bool sqlite3_artifact::finish_bulk_writes() { return end_bulk_writes(true); }

bool sqlite3_artifact::end_bulk_writes(bool hand_back) {
  if (!bulk_) return report_place_not_known();
  if (waiting_rows() != 0) flush();
  const bool written = stop_write_behind(hand_back);
  bulk_ = 0;
  if (commit_series()) return report_place_not_known() && written;
  report_failures(1, take_losses());
  report_place_not_known();
  return false;
}

bool sqlite3_artifact::report_place_not_known() {
  if (place_not_known_.empty()) return true;
  // The rows went into the file the library holds; a later look that found it at its name would
  // have vouched for every commit before it.
  report("prob writing rows into %s: the file its rows went into may no longer be at its name: %s\n",
         escape_invalid_utf8(db_path).c_str(), place_not_known_.c_str());
  place_not_known_.clear();
  ++failed_batches;
  writes_stopped_ = true;
  return false;
}
