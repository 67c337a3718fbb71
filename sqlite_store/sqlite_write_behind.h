// What the store's writer keeps from one batch to the next: the queue that hands batches to the
// write-behind thread, and the insert statements kept prepared for the tables written last.
//
// The rule of kept statements: a text bound to a kept statement lives, unchanged, until the
// statement's bindings are cleared. Texts are bound without copying, and a kept binding
// (sql_statement::bind_kept_texts) leaves a parameter as it is when the next row holds the same
// text, so the library may read a text of any earlier row of the batch at any step, and a later
// batch would take a text still bound for a value it holds already. A batch therefore reaches a
// kept statement only through a kept_inserts::lease: the lease clears the bindings as it ends,
// however the batch ends (an exception included) and before the texts it holds for the batch's
// rows go; the rows themselves (a queued batch's, or the writer's rows waiting) are let go only
// after the batch's write has returned.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/text/qz_types.h"
#include "sqlite_store/sql_results.h"
#include "sqlite_store/sqlite_adt.h"
#include "sqlite_store/sqlite_generic_data_row.h"

// Where rows stand in their source: its name (as the writer's count_rows_of was given it) and
// the place of the first of them among its data rows, from 1. Every row of the source from there
// on, when they are lost.
struct store_row_origin {
  std::string source;
  u64 first_row = 1;
  std::string reason;  // why they were not stored, when telvar knows it; else empty
};

// The rows of one batch: rows, then tail_rows rows of packed from number tail_first on. The
// cells of rows that name a packed row are in packed too.
struct store_batch_rows {
  const std::vector<sqlite_generic_data_row>& rows;
  const packed_cell_rows& packed;
  size_t tail_first = 0;
  size_t tail_rows = 0;
  size_t size() const { return rows.size() + tail_rows; }
};

// The batches handed to the write-behind thread, written there one at a time in the order they
// were queued by the function start was given. A batch queued or being written belongs to the
// thread; batches written are kept for the next ones with their storage, so that no more than
// max_batches_in_flight ever exist. Every member but start is called from the thread that
// queues.
class write_behind_queue {
 public:
  // One batch as it was flushed: its rows (their storage taken from the writer's), a copy of
  // the run record and runtime they go in under, and where they stand in their source.
  struct batch {
    u64 run = 0;
    sqlite_metadata_row record;
    std::vector<sqlite_generic_data_row> rows;
    packed_cell_rows packed;
    size_t tail_first = 0;  // the packed rows after rows, as in store_batch_rows
    size_t tail_rows = 0;
    store_row_origin origin;
    store_batch_rows view() const { return {rows, packed, tail_first, tail_rows}; }
  };
  // What the batches written since the last look came to, taken out of the queue: the number
  // that failed, the origins of the rows they lost, and the exception one's write ended in (out
  // of memory), which is handed back once; a batch that ends in another counts as failed.
  struct outcome {
    u64 failed = 0;
    std::vector<store_row_origin> lost;
    std::exception_ptr failure;
  };
  // A batch is queued only while fewer batches than this are in flight and it fits beside them
  // (rows, bytes of cells); otherwise the caller waits. A group's few rows are queued behind a
  // full batch instead of waiting for it, and memory stays bounded whatever the cells.
  static constexpr size_t max_batches_in_flight = 2;
  static constexpr size_t max_bytes_in_flight = size_t(64) << 20;

  // max_rows_in_flight rows may be in flight.
  explicit write_behind_queue(size_t max_rows_in_flight);
  // Stops the thread when stop was not called.
  ~write_behind_queue();
  write_behind_queue(const write_behind_queue&) = delete;
  write_behind_queue& operator=(const write_behind_queue&) = delete;

  // Starts the thread (taking no signals) that writes each batch by write: true when written;
  // an exception out of it is kept for the queuing thread. False when no thread could be
  // started.
  bool start(std::function<bool(batch& next)> write);
  // On the thread, within write: lost's origins count among the rows the batch being written
  // lost (lost is emptied), whether it ends written or not.
  void note_lost(std::vector<store_row_origin>& lost);
  // Waits until a batch of rows rows and bytes bytes of cells fits beside those in flight or,
  // once a batch has failed, until none is in flight (the batches behind a failed one are lost
  // with it). Then takes out what a failed batch came to (the origins lost only with a
  // failure) and, when none failed, returns a written batch to fill again (null: none is kept,
  // the caller makes one).
  std::unique_ptr<batch> wait_for_room(size_t rows, size_t bytes, outcome& settled);
  // Queues next, of rows rows and bytes bytes of cells, for the thread.
  void queue(std::unique_ptr<batch> next, size_t rows, size_t bytes);
  // Waits until every batch queued is written and takes out what they came to.
  outcome settle();
  // settle, then ends the thread.
  outcome stop();

 private:
  // The thread's loop: writes the queued batches in order until stop is set.
  void write_all();

  const size_t max_rows_in_flight_;
  std::function<bool(batch&)> write_;
  std::thread thread_;
  // Guards everything below; handed: a batch was queued, or stop was set; written: a batch was
  // written.
  std::mutex mutex_;
  std::condition_variable handed_;
  std::condition_variable written_;
  std::deque<std::unique_ptr<batch>> queue_;
  std::vector<std::unique_ptr<batch>> spare_;
  bool writing_ = false;        // the thread is writing a batch taken from the queue
  size_t rows_in_flight_ = 0;   // rows of the queued batches and of the one being written
  size_t bytes_in_flight_ = 0;  // their cells' text
  outcome unreported_;          // what the batches written came to, not yet taken
  bool stop_ = false;
};

// The insert statements of the tables the last batches went into, kept prepared from one batch
// to the next: a statement of 32 rows costs as much to prepare as a few hundred rows to bind.
// Only the thread that holds the connection uses them. They must be finalized (finalize_all)
// before a table is made, after a batch that failed and before the connection closes, and never
// while a lease is held.
class kept_inserts {
 public:
  // A batch's hold on one kept insert, with room for the texts the batch makes for its rows
  // (one slot for each row of a statement's group). Its end clears the statement's bindings,
  // before those texts go. Empty (no statement) when the statement could not be prepared.
  class lease {
   public:
    explicit lease(sql_grouped_insert* insert);
    ~lease();
    lease(const lease&) = delete;
    lease& operator=(const lease&) = delete;

    explicit operator bool() const { return insert_ != nullptr; }
    sql_grouped_insert& insert() const { return *insert_; }
    // The text made for the last column of the row in slot, and the cells of that row cut from
    // its desired_output: both live until the lease ends.
    std::string& last_cell(size_t slot) { return last_cells_[slot]; }
    std::vector<std::string>& split_cells(size_t slot) { return split_cells_[slot]; }

   private:
    sql_grouped_insert* insert_;
    std::vector<std::vector<std::string>> split_cells_;
    std::vector<std::string> last_cells_;
  };

  static constexpr size_t max_kept = 8;

  // A lease on the kept insert of key (the statement's table and columns), prepared by prepare
  // (bool(sql_grouped_insert&)) when none is kept that serves row_count rows; the table written
  // longest ago makes room. Empty when it cannot be prepared.
  template <class prepare_fn>
  lease take(const std::string& key, size_t row_count, prepare_fn prepare) {
    sql_grouped_insert* found = kept_for(key, row_count);
    if (found == nullptr) {
      found = &make_room_for(key);
      if (!prepare(*found)) {
        entries_.pop_back();
        found = nullptr;
      }
    }
    return lease(found);
  }
  // Finalizes every statement kept.
  void finalize_all() { entries_.clear(); }

 private:
  struct entry {
    std::string key;
    sql_grouped_insert insert;
  };
  // The kept insert of key when it serves row_count rows; null otherwise, with one of key that
  // does not serve them finalized.
  sql_grouped_insert* kept_for(const std::string& key, size_t row_count);
  // A new insert of key, last among the kept ones, not prepared yet.
  sql_grouped_insert& make_room_for(const std::string& key);
  std::vector<std::unique_ptr<entry>> entries_;
};
