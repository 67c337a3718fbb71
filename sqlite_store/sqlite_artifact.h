// The store's writer: rows are collected as sqlite_generic_data_row values and written in
// batches, one prepared statement and one transaction per batch, each batch with its own run
// record, into one data table per group of like records (or into generic_data). Column names
// that come from input are always cleaned and bracketed; cell values are always bound. A write
// that meets another connection's lock waits for it (busy_wait_ms). A batch that still cannot be
// written stops the writes: no later batch is written, which would stand behind a hole, and the
// rows that are not in the database are named on standard error (the source and the data row
// from which on), the batches counted in failed_batches. A batch that memory failed is only
// counted and noted (out_of_memory): the caller names the cause, once. The writer's set-up and
// row collecting are in sqlite_artifact.cpp, its batches, series and losses in
// sqlite_artifact_batches.cpp (with the queue and kept statements of sqlite_write_behind.h),
// the readers in sqlite_readers.cpp.
#pragma once

#include <atomic>
#include <cstdarg>
#include <exception>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/cmdline/qz_step_outcome.h"
#include "framework/io/qz_writeback.h"
#include "framework/text/qz_types.h"
#include "sqlite_store/sql_results.h"
#include "sqlite_store/sqlite_adt.h"
#include "sqlite_store/sqlite_generic_data.h"
#include "sqlite_store/sqlite_generic_data_row.h"
#include "sqlite_store/sqlite_reader_types.h"
#include "sqlite_store/sqlite_stored_runs.h"
#include "sqlite_store/sqlite_write_behind.h"

class cmd_params;

// Where the store's messages go: the printf-style message, after the status line is erased
// when erase_status is set. The console lives with the tool, which hands its printer in as it
// sets the run up (as the line reader is handed its status line); a store handed none prints
// the same text on standard error through the console's own printer.
using store_message_fn = int (*)(bool erase_status, const char* format, va_list args);

// What sqlite3_artifact::clear() sets back to its start in one assignment: the rows being
// collected with their run record, and what the writes lost and named. The connection, the
// database file's descriptor, the write-behind thread, the open series and the run's failure
// counts are no part of it.
struct sqlite_artifact_fields {
  using row_origin = store_row_origin;

  sqlite_metadata_row meta_row;  // run record of the rows being collected
  std::vector<sqlite_generic_data_row> pending;
  sqlite_generic_data_row current;
  packed_cell_rows packed_cells;  // cells of the rows add_fields_row added
  // The rows add_fields_row added after the rows of pending: packed_tail_rows rows of
  // packed_cells from number packed_tail_first on. They have no row in pending: a conversion's
  // rows are only their cells, and a row kept for each would cost its making and its memory.
  size_t packed_tail_first = 0;
  size_t packed_tail_rows = 0;

  // Kept by the thread that holds the connection (the write-behind thread while it runs).
  bool stopped_ = false;                    // a batch was not written: no later one is
  std::vector<row_origin> series_origins_;  // the first batch of each source in the open series
  std::vector<row_origin> losses_;          // origins of rows lost, not yet taken
  std::string table_refusal_;               // why the database last refused a batch's table or rows, not yet taken
  // Why it is not known whether the file the last commit went into is still at the database's
  // name (moved_database_text's not_known); empty when it is known.
  std::string place_not_known_;
  // Kept by the caller's thread.
  std::string counted_source_;               // count_rows_of's source
  u64 counted_rows_ = 0;                     // its rows flushed so far
  bool writes_stopped_ = false;              // a failure was reported
  std::vector<std::string> named_sources_;  // the sources named as having rows not stored
  bool journal_named_ = false;               // a journal left by a failed write was named
  stored_runs stored_runs_;                  // the sources whose rows the database holds
  // The export being converted, as look_up_stored_runs and note_stored_before saw it (empty
  // notes: it is not looked up); known once its first data row came.
  stored_export source_export_;
  bool source_export_known_ = false;
};

// The writer of one run. Write operations refuse on a closed connection, except the
// add_generic_* operations, which only append to pending.
class sqlite3_artifact : public sqlite3_adt, private sqlite_artifact_fields {
 public:
  // Rows more than this many waiting are written at once by the SQLite writer.
  static constexpr int flush_threshold = 20000;
  // Rows whose cells hold more than this many bytes waiting are written at once too: a source
  // of long cells keeps a few batches in memory, not 20000 rows of them.
  static constexpr size_t flush_bytes = size_t(16) << 20;
  // How long a write waits for the lock of another connection (a second run, a user's query)
  // before its batch fails.
  static constexpr int busy_wait_ms = database_busy_wait_ms;

  sqlite3_artifact();
  // Writes the rows still waiting (flush), then closes the database. While an exception unwinds
  // the rows still waiting are dropped instead (writing them would allocate) and the batches
  // written are committed; an exception of the write-behind thread is never thrown from here
  // (the batch counts as failed). Memory that runs out only here is named on standard error
  // ("prob out of memory"), since no caller is left to say it.
  ~sqlite3_artifact() override;

  // Every later message of the store goes to sink (null: back to the default, standard error).
  // clear() keeps it.
  void set_message_sink(store_message_fn sink) { message_sink_ = sink; }

  // Connection fields, ready flags and sqlite_artifact_fields (meta_row, pending, current, ...)
  // back to their start. A connection still open is closed first.
  void clear();

  // Sets SQLite up after option parsing. Without "-sqlite": success, nothing else. The separator becomes "|". With
  // "-csv_to_sqlite", "-bodyfile", "-csvl2t" or "-csv", unless tool.sqlite_read_only names the
  // database a source, it is opened for writing (failure "Issue with initializing SQLite,
  // aborting\n" when there is no path, the database cannot be opened, or its `ref` and
  // `metadata` tables can be neither made nor found; "prob opening <database> as the database:
  // <side file> is not a regular file, aborting\n" when a side file refused the open, "...: <side
  // file> is no file of its own (<why>), aborting\n" when one cannot be the database's; "prob
  // opening <database> as the database, aborting: another file was put in its place as it was
  // opened\n" when the library opened another file than judged_file).
  // Otherwise the database is opened read-only (a failure names a hot journal, a side file that
  // is no regular file or a failed private copy, else "Issue opening db for read, aborting\n").
  // The two "Issue" messages end with ": " and open_error when the open left one. Prints
  // nothing: the caller prints the failure's message. args is not read.
  step_outcome init_from_cmdline(const std::vector<std::string>& args, const std::string& generic_headers, cmd_params& tool);
  // Opens db_file for writing (closing an open connection first) with a wait of busy_wait_ms for
  // other connections' locks, meta_row = row, makes `ref`,
  // `metadata` and row's table when it can be made (generic_data with generic set; "data" names
  // a row without a table), all in one transaction. False when the database cannot be opened,
  // or the fixed tables or a generic_data table cannot be made: then none of them is, and
  // open_error names the first failure. runtime_unused and options are not read.
  bool open_for_write(u64* runtime_unused, const std::string& db_file, sqlite_metadata_row& row,
                      const std::string& options, bool generic);
  // Makes `ref` and `metadata` when not made yet, then row's table unless `ref` lists it:
  // generic_data by its fixed layout, any other from row.col_hdrs ([metaref] integer, then
  // one varchar column per name). True when the table is there and registered; false, without
  // trying, for more columns than the connection allows in a table.
  bool create_data_table(sqlite_metadata_row& row);
  // Writes rows as one batch into meta_row's table under run (0: a new run record per batch,
  // stamped with a fresh time). Rows shorter than the table store 0 in the missing columns; a
  // row longer than the table has its surplus cells joined by "|" into the last column. The
  // rows, their run record, a table made for them and their `ref` row commit together or not
  // at all, in a transaction that takes the write lock at once. False for a closed connection,
  // no rows, a batch that could not be written, or writes stopped by one before; nothing is
  // printed (the rows count as the source's next ones, and flush reports their loss with its
  // own).
  bool write_rows(u64 run, std::vector<sqlite_generic_data_row>& rows);
  // write_rows of pending under the connection's runtime; pending is emptied whatever the
  // result. A batch that fails stops the writes and adds 1 to failed_batches; so does every
  // flush after it, whose rows are dropped (the source being counted, from its next row on,
  // even with nothing waiting: it is stopped there). Each source that has rows not in the
  // database is named once on standard error: "prob writing rows into <database>: the rows of
  // <source> from data row <n> on were not stored\n" ("no data row of <source> was stored" when
  // n is 1; rows counted from count_rows_of), n the first of its rows the database lacks once
  // the failure is settled (a series that loses the batches before it included), followed by
  // ": <reason>" when the store knows it ("its table would have <c> columns, more than the <m>
  // a table of the database can hold", m the connection's limit); nothing once memory ran out
  // (out_of_memory). False on a closed connection, with nothing waiting, or on failure. In a
  // write-behind series (begin_bulk_writes) the rows are handed to the series' thread; false
  // also when a batch flushed before failed (reported now). Once note_stored_before has read the
  // run records, the rows flushed count among the sources the database holds.
  bool flush();
  // The rows flushed from now on are the rows of source, counted from 1, in the messages on rows
  // that are not in the database.
  void count_rows_of(const std::string& source);
  // Before the first batch of a source, named as its run records' file_other holds it, with
  // their notes (its banner's run time; empty when it has none, which nothing can be told by):
  // readies note_stored_before for it. The run records are read at the first call, which must
  // come before the run's first batch (a read that failed inside the batches' open transaction
  // could take them with it: then none are read), with the first row of each one's batch; only
  // those of sources of source's file name unless other_sources (later sources of the run may
  // have other names). Later calls look up what was read and what flush added.
  void look_up_stored_runs(const std::string& source, const std::string& notes, bool other_sources);
  // At the source's first data row, its cells as they are stored, before it is added (meta_row
  // names its table): when the database holds rows of an export of the same file name, notes and
  // command line whose first data row in that table holds the same values, stored by an earlier
  // run or earlier
  // in this one, says so on standard error: "note: <database> already holds the rows of <stored
  // source> from a run at <time>; they are stored again\n", <stored source> as the run that stored
  // them was given it, <time> the UTC "yyyy-mm-dd hh:mm:ss" of the runtime of the first of them.
  // True when the note was printed.
  bool note_stored_before(const std::vector<std::string_view>& first_row);
  // A batch could not be written (and was reported): every later one is dropped, and the run
  // must stop.
  bool writes_stopped() const { return writes_stopped_; }
  // A batch failed because memory ran out: the library's, or a std::bad_alloc of the
  // write-behind thread (handed back or not). The store then names no rows on standard error,
  // for that failure or any after it: the caller says once that memory ran out, and the
  // batches written before stay committed.
  bool out_of_memory() const { return out_of_memory_; }
  // Readies the open database for a long series of batches: batches then commit together, at
  // most once a second (commit_interval_ms), each still whole or not at all with its run record
  // and `ref` row (a savepoint per batch), so that a run pays a few syncs instead of several per
  // batch. A crash loses at most the batches since the last commit, never part of one. With
  // write_behind, a thread of the series writes the batches while the next ones are collected:
  // flush queues the waiting rows (their storage swapped, not copied), with a copy of meta_row
  // and runtime, for that thread and returns; it waits only while two batches, or two full
  // batches' rows (or 64 MiB of cells), are still to be written. Batches are written in the
  // order they were flushed, each as write_rows would, and a batch that failed is reported and
  // counted (as flush does) at the next flush or at finish_bulk_writes; a batch whose writing
  // ended in an exception (out of memory) is rolled back and the exception thrown there in the
  // caller's thread instead; no batch after a failed one is written. A batch that fails (other
  // than for memory) ends the open series at once: the batches before it are committed, or lost
  // with it when that fails (their sources named with it). The thread takes no signals. Until
  // finish_bulk_writes the connection belongs to that thread between flushes: the caller may
  // only collect rows (add_*, meta_row, runtime) and flush. False when the connection is
  // closed or read-only; a thread that cannot be started leaves the series writing in the
  // caller's.
  bool begin_bulk_writes(bool write_behind = false);
  // Writes the rows still waiting, waits for the series' thread to write them, ends it, and
  // commits the batches not yet committed, which syncs them to disk. True when no series was
  // begun or every batch of it was written and the commit succeeded; otherwise false, with the
  // failures reported and counted as flush does (a failed commit loses every batch since the
  // last one, and names their sources). Called by clear and the destructor too.
  bool finish_bulk_writes();
  static constexpr long commit_interval_ms = sql_batch_series::commit_interval_ms;
  // flush when at least minimum rows wait; otherwise false and nothing changes.
  bool flush_if(int minimum);
  // The rows waiting: those of pending and the packed rows after them.
  int pending_count() const;
  // Bytes of the cells of the rows waiting.
  size_t pending_bytes() const { return packed_cells.text_bytes(); }
  // pending and the packed rows emptied and current cleared; nothing is written.
  void drop_pending();
  // Appends a data-table row of cells to the rows waiting, after those of pending; false unless
  // run has "-sqlite" on and the database is open. metaref is not kept: a batch binds its own
  // runtime.
  bool add_fields_row(u64 metaref, const std::vector<std::string>& cells, const cmd_params& run);
  // The same for cells that lie elsewhere (views into a read buffer): each is copied once, into
  // the packed rows, and bound from there when the batch is written.
  bool add_fields_row(u64 metaref, std::span<const std::string_view> cells, const cmd_params& run);
  // Appends row to the rows waiting, after every row added before (a row pushed into pending
  // itself would come before the packed rows still waiting).
  void add_row(const sqlite_generic_data_row& row);
  // Appends a generic_data row with the stream's text as desired_output; 0.
  int add_generic_row(std::ostringstream& text, u64 val1, u64 val2, std::string str1, std::string str2, u64 val3,
                      u64 val4, u64 val5);
  // add_generic_row with the numbers and texts of a timeline row's header record
  // (val1 to val5, str1, str2); 0.
  template <class header_type>
  int add_generic_hdr_row(std::ostringstream& text, const header_type& header) {
    return add_generic_row(text, header.val1, header.val2, header.str1, header.str2, header.val3, header.val4,
                           header.val5);
  }
  // Cuts the stream's text into lines (trimmed, empty lines dropped; text with mixed or no line
  // ends gives none) and appends one generic_data row per line with val1, val2 and str1. True
  // when a line was found.
  bool split_generic_rows(std::ostringstream& text, u64 val1, u64 val2, std::string str1);
  // Writes the waiting rows under the run that ends (flush), then begins a new run of
  // meta_row's table (sqlite3_adt::start_run).
  bool start_new_run(bool chain);

  // Each sets its field of meta_row when the connection is open and text is not null;
  // set_col_hdrs also empties the cached column names.
  void set_col_hdrs(const char* text);
  void set_file_other(const char* text);
  void set_file(const char* text);
  void set_gen_hdrs(const char* text);
  void set_notes(const char* text);
  void set_artifact_type(const char* text);

  // The bracketed column names of a data table built from col_hdrs (split at "|"). A list whose
  // first name holds "[" is kept, each name that is not exactly one bracketed name re-bracketed
  // without its "]"; otherwise each name is cut to 8 characters (unless keep_long_names), loses
  // "[", "]" and "#", is trimmed, has blanks made "_", and becomes "[<position>-<name>]" (or
  // "[<name>]" without number_columns). Names that would repeat one another (or [metaref])
  // get "_<position>" appended.
  static std::vector<std::string> build_column_names(const std::string& col_hdrs, u8 number_columns,
                                                     u8 keep_long_names);

  // ---- Readers (sqlite_readers.cpp) ----
  // The readers read tables only: a view, a virtual table or a table with columns computed when
  // read, where one of theirs is expected, is refused on standard error ("prob reading table
  // <name>, aborting: it is a view, not a table\n" and the like) and read no further. A table
  // the library fails to read is named with the database and the library's and the system's
  // reason: "prob reading table <name> of <database>, aborting: <why>\n" before any of its rows
  // is written, "prob reading table <name> of <database>: <why>; <output> is incomplete\n"
  // after; an export file that cannot be written whole, "prob writing <file>: <why>; it is
  // incomplete\n". Each reader returns its reader_outcome: failed when it reported a failure.
  // Rows stop at a row boundary when a signal comes (interrupt_signal) or a write fails: an
  // output ends with a whole line.

  // Hands every run record to on_record as each_metadata_record does, until on_record returns
  // false. Failed when `metadata` is refused or cannot be read (output, the listing's stream,
  // named as incomplete); none when the connection is closed, `metadata` is missing or holds
  // none, or on_record stopped.
  reader_outcome list_metadata_records(const std::string& output,
                                       const std::function<bool(const sqlite_metadata_row& record)>& on_record);
  // The same for every `ref` row, as each_ref_record hands them on.
  reader_outcome list_ref_records(const std::string& output,
                                  const std::function<bool(const std::string& table, u64 last_rowid)>& on_record);
  // Writes table, all its columns, to the file dst (created or emptied) as dump_table does with
  // raw set. None, leaving dst as it was, when the connection is closed, dst or table is empty,
  // the table is missing or has no rows, or a signal came first; failed, dst left as it was,
  // when the table is refused or cannot be read, and after "prob accessing <dst>, aborting\n"
  // when dst cannot be opened or is the database itself. Failed when a read or the file's
  // close failed (reported); none when a signal (interrupted_export set to dst) or a write
  // stopped the rows.
  reader_outcome export_table(const std::string& dst, const std::string& table, cmd_params& tool);
  // Writes the column names, then every row, the values joined by the run's separator text;
  // line ends in values become [CRLF], [LFCR], [LF] or [CR]. Without raw, a value holding a
  // control or non-ASCII byte is written as "hex={" its bytes in hex "}". Under quoted fields
  // every other value is quoted (a JSON object value without the separator stays as it is),
  // its quotes doubled; otherwise the separator's character in a value becomes the run's
  // stand-in. True when rows were written, all of them; false, writing nothing, for anything
  // but a table.
  bool dump_table(std::ostream* out, const std::string& table, cmd_params& tool, bool raw);
  // Writes every data table listed in `ref` (not `metadata`) to <dst>/<cleaned name>.csv, each
  // row followed by the tool, run time, artifact type, [extra args,] CSV source and artifact
  // source of its run record; the separator is "|", or the run's with use_tool_separator.
  // None when there are no run records or `ref` rows or a signal came first; failed when either
  // table is refused or cannot be read or dst cannot be made. A table that is missing, refused,
  // cannot be read or cannot be written completely is reported and makes the result failed
  // (one that is not read gets no file); the others are written. A signal stops the export at
  // a row boundary, and no table after it is begun: interrupted_export names the file cut short
  // (the folder when it came between two tables). args is not read.
  reader_outcome export_artifact_tables(const std::vector<std::string>& args, const std::string& dst,
                                        bool use_tool_separator, cmd_params& tool);

  // Writes the stored lines of every table that has `metaref` and `desired_output` columns
  // (generic_data) into one file per run in folder (sql_file_results), and appends each file
  // written to files. False for a closed connection, no run records, a folder that cannot be
  // made, no `ref` rows, lines whose run has no record, or a file that cannot be written
  // (reported on standard error).
  bool export_generic_files(std::vector<std::string>& files, const std::string& folder);
  bool export_generic_data(std::vector<std::string>& files, std::string folder);
  // Prints names as a header line and each row below it as aligned typed columns: the column
  // templates are tool's source_columns completed from names (text, width, type 11, flag 0x80),
  // every width at least the longest value of its column (no widths under tool's trim_fields),
  // capped at max_width when it is not 0 (texts cut to it with cut). Rows are parsed and
  // rendered by writer with the two callbacks (each may be null). False, printing nothing, for
  // no names, no rows or a writer without both functions.
  bool print_rows_aligned(std::ostream& out, const std::vector<std::string>& names,
                          const std::vector<std::vector<std::string>>& rows, cmd_params& tool, u32 max_width, bool cut,
                          aligned_cell_text_fn first, aligned_cell_text_fn second, const aligned_row_writer* writer);

  using sqlite_artifact_fields::current;
  using sqlite_artifact_fields::meta_row;
  using sqlite_artifact_fields::packed_cells;
  using sqlite_artifact_fields::pending;
  // Batches that could not be written since construction, and 1 for writes whose file may no
  // longer be at the database's name; the run must not end in success.
  u64 failed_batches;
  std::string interrupted_export;  // the export a signal cut short, for the run to name; empty when none

 private:
  using batch_rows = store_batch_rows;
  // The rows waiting, as one batch.
  batch_rows waiting_batch() const { return {pending, packed_cells, packed_tail_first, packed_tail_rows}; }
  size_t waiting_rows() const { return pending.size() + packed_tail_rows; }
  // add_fields_row of the row whose cells pack puts into packed_cells, returning its number.
  template <class pack_fn>
  bool append_packed_row(const cmd_params& run, pack_fn pack);
  // Counts the packed row numbered number among the rows waiting, after every other.
  void queue_packed_row(size_t number);
  // Gives each packed row of the tail its row in pending, so that a row appended to pending
  // comes after them.
  void place_packed_tail();
  // write_rows of batch.
  bool write_rows(u64 run, const batch_rows& batch);
  // The origin of the next count rows flushed, which are counted.
  row_origin take_origin(size_t count);
  // write_rows of rows described by record (meta_row, or a write-behind batch's copy of it),
  // coming from origin: a savepoint in a series, else a
  // transaction of its own. Nothing once a batch failed. A batch not written stops the writes
  // and notes its origin among the losses, as a failed commit notes the series' origins; in a
  // series it first has the batches before it committed (commit_series), unless memory ran out.
  bool write_rows_of(u64 run, sqlite_metadata_row& record, const batch_rows& rows, const row_origin& origin);
  // The batch's writes inside its transaction or savepoint: its run record (record_batch), its
  // rows (insert_batch_rows), then its `ref` row and the record's last row.
  bool write_batch(u64 run, sqlite_metadata_row& record, const batch_rows& rows);
  // done, and the batch's transaction is still open: a failed statement may have made the
  // library roll it back, and every statement after it would then commit on its own.
  bool step_held(bool done) const;
  // The run record of a batch of record's table under run: the table named as stored (the one
  // made first when titles differ in case), made and registered when new; with run 0 a record of
  // the batch's own stamped with a fresh time, else run's record, written when missing. The
  // batch's runtime; 0 when a step failed.
  u64 record_batch(u64 run, sqlite_metadata_row& record);
  // insert_metadata_row of the batch's run record; a record the database did not keep, with no
  // failure of the library, is named in table_refusal_.
  bool insert_record(sqlite_metadata_row& record);
  // Inserts rows into table (whose columns record's col_hdrs name) under runtime batch, through
  // the table's kept insert. False when no column is named, the statement cannot be prepared or
  // a row is refused or fails; also, with the counts in table_refusal_, when the database
  // kept fewer rows than were bound.
  bool insert_batch_rows(u64 batch, const std::string& table, sqlite_metadata_row& record, const batch_rows& rows);
  // The insert statements kept from one batch to the next (sqlite_write_behind.h says what a
  // text bound to one must outlive).
  kept_inserts kept_inserts_;
  void finalize_kept_inserts() { kept_inserts_.finalize_all(); }
  void finalize_kept_statements() override { finalize_kept_inserts(); }
  // The set-up of open_for_write on the open connection: `ref`, `metadata` and row's table as
  // create_data_table makes them, in one transaction. False, with none of them made and
  // open_error the reason of the first failure, when the fixed tables (or a generic_data
  // table) are not all there at its end.
  bool set_up_tables(sqlite_metadata_row& row, bool generic);
  // create_data_table with the column names cached in names_cache. A table wider than the
  // database allows is not tried: false, with the reason in table_refusal_.
  bool create_table_of(sqlite_metadata_row& row, sqlite_metadata_row& names_cache);
  // names_cache.column_names, built from col_hdrs by names_cache's naming flags when empty.
  static const std::vector<std::string>& column_names_for(sqlite_metadata_row& names_cache,
                                                          const std::string& col_hdrs);
  // A runtime for a new batch: now, later than every batch of this object and not yet in
  // `metadata`.
  u64 next_batch_runtime();
  u64 last_batch_runtime_ = 0;
  // write_rows_of inside the open series: a savepoint around the batch, the series committed
  // when commit_interval_ms has passed.
  bool write_rows_in_series(u64 run, sqlite_metadata_row& record, const batch_rows& rows,
                            const row_origin& origin);
  // The write-behind thread's queue, while a series has one.
  std::unique_ptr<write_behind_queue> write_behind_;
  // The write-behind thread's write of next: write_rows_of it, the origins of the rows it lost
  // handed to queue. An exception leaves the writes stopped and the kept inserts finalized.
  bool write_queued(write_behind_queue::batch& next, write_behind_queue& queue);
  // Queues pending for the write-behind thread, first waiting while the batches in flight
  // leave no room for it; false when pending is empty or a batch before failed.
  bool hand_over_pending();
  // Waits until the write-behind thread has written every batch queued (at once without one);
  // false when one of them failed. An exception a batch's writing ended in is thrown here.
  bool wait_for_write_behind();
  // Counts failed batches and names each source of lost not named before, from the first of its
  // rows in lost; true for none failed. lost must be settled: no later rollback may lose rows
  // of it before those.
  bool report_failures(u64 failed, const std::vector<row_origin>& lost);
  // The same for what the write-behind thread's batches came to, then with hand_back throws the
  // exception one ended in; without, that batch counts as failed.
  bool report_failures(const write_behind_queue::outcome& settled, bool hand_back);
  // A line naming the journal a failed write left beside db_file, when it may hold that write
  // (every reader refuses the database until a read-write open rolls it back); empty otherwise.
  static std::string left_journal_line(const std::string& db_file);
  // The origins noted by the connection's writes since the last call, taken out.
  std::vector<row_origin> take_losses();
  // Waits for the write-behind thread as wait_for_write_behind does (handing an exception back
  // only with hand_back), after ending the thread; true without one.
  bool stop_write_behind(bool hand_back);
  // finish_bulk_writes; an exception of the write-behind thread is thrown only with hand_back.
  bool end_bulk_writes(bool hand_back);
  // Where the place of the file the last commit went into is not known (place_not_known_): says
  // so, counts a failed batch and returns false; true otherwise.
  bool report_place_not_known();
  // Commits the batches of the open series; false (and they are gone, their origins noted among
  // the losses) when that fails. Prints nothing.
  bool commit_series();
  u8 bulk_ = 0;                   // begin_bulk_writes was called and finish_bulk_writes not yet
  // The library's descriptor of the database file, for the early write-out of its pages (the
  // caller's thread's); let go of as the connection closes (clear, the destructor).
  file_writeback writeback_;
  sql_batch_series series_;  // the batches not yet committed

  // Set by the thread that holds the connection, read by the caller's; reset by clear() beside
  // sqlite_artifact_fields, since an atomic is not assigned from another.
  std::atomic<bool> out_of_memory_{false};

 protected:
  // A message to the message sink. The status line is erased first only when the run may show
  // one: under "-quiet" standard error carries the messages alone.
  void report(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  // Found when name is a table that holds its rows, stored = its name in the database. Otherwise
  // failed, after "prob reading table <name>, <consequence>: <why>\n" (with " of <database>"
  // after the name when the schema could not be read), or none, saying nothing, when name is
  // missing and report_missing is false.
  reader_outcome readable_table(const std::string& name, std::string& stored, const char* consequence,
                                bool report_missing);
  // Why the library failed the last statement, as failure_text says; empty when it did not, or
  // when a row callback stopped it.
  std::string read_failure() const;
  // "prob reading table <name> of <database>", then ", <consequence>: <why>\n" with consequence
  // set, else ": <why>; <incomplete> is incomplete\n" (": <why>" left out when why is empty).
  void report_unread(const std::string& name, const char* consequence, const std::string& why,
                     const std::string& incomplete);
  // After a read of name that failed or found nothing: failed after report_unread when the
  // library says why (read_failure), else none.
  reader_outcome unread_or_none(const std::string& name, const char* consequence, const std::string& incomplete);
  u8 status_shown_ = 1;  // the run's status display, taken by init_from_cmdline
  store_message_fn message_sink_ = nullptr;  // set_message_sink's; null: the console's printer
};

// The SQLite state of a run: one sqlite3_artifact and nothing else. The run context holds one
// by value and hands it to the writers that fill it; destroying it closes the database.
class sqlite_cmd_params : public sqlite3_artifact {
 public:
  sqlite_cmd_params();
  ~sqlite_cmd_params() override;

  // Only when the connection is open: runtime 0, meta_row cleared and the rows waiting dropped
  // (drop_pending); the connection stays. clear() is the artifact's full reset.
  void reset_run_state();
};
