#include "sqlite_store/sqlite_write_behind.h"

#include <algorithm>
#include <utility>

#include "framework/io/qz_interrupt.h"

// ---- write_behind_queue ----

write_behind_queue::write_behind_queue(size_t max_rows_in_flight) : max_rows_in_flight_(max_rows_in_flight) {
  // The thread puts a batch written back among the spare ones without allocating: it has
  // nowhere to throw to there.
  spare_.reserve(max_batches_in_flight);
}

write_behind_queue::~write_behind_queue() {
  if (thread_.joinable()) stop();
}

bool write_behind_queue::start(std::function<bool(batch& next)> write) {
  write_ = std::move(write);
  return start_thread_without_signals(thread_, [this] { write_all(); });
}

void write_behind_queue::note_lost(std::vector<store_row_origin>& lost) {
  std::lock_guard noting(mutex_);
  unreported_.lost.insert(unreported_.lost.end(), lost.begin(), lost.end());
  lost.clear();
}

void write_behind_queue::write_all() {
  std::unique_lock lock(mutex_);
  for (;;) {
    handed_.wait(lock, [this] { return !queue_.empty() || stop_; });
    if (queue_.empty()) return;
    std::unique_ptr<batch> next = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    lock.unlock();
    bool written = false;
    std::exception_ptr failure;
    try {
      written = write_(*next);
    } catch (...) {
      failure = std::current_exception();
    }
    const size_t rows = next->rows.size() + next->tail_rows;
    const size_t bytes = next->packed.text_bytes();
    // The rows are let go here, not in the thread that collects the next batch.
    next->rows.clear();
    next->packed.clear();
    lock.lock();
    spare_.push_back(std::move(next));
    rows_in_flight_ -= rows;
    bytes_in_flight_ -= bytes;
    // The first exception is handed back; a batch that ends in another fails like any other.
    if (failure && !unreported_.failure) {
      unreported_.failure = failure;
    } else if (!written) {
      ++unreported_.failed;
    }
    writing_ = false;
    written_.notify_one();
  }
}

std::unique_ptr<write_behind_queue::batch> write_behind_queue::wait_for_room(size_t rows, size_t bytes,
                                                                             outcome& settled) {
  std::unique_lock lock(mutex_);
  written_.wait(lock, [&] {
    const size_t batches = queue_.size() + (writing_ ? 1 : 0);
    // The batches in flight behind one that failed are lost with it: they are waited for, so
    // that the rows named now are every row the database lacks.
    if (unreported_.failed != 0 || unreported_.failure) return batches == 0;
    return batches == 0 || (batches < max_batches_in_flight && rows_in_flight_ + rows <= max_rows_in_flight_ &&
                            bytes_in_flight_ + bytes <= max_bytes_in_flight);
  });
  settled.failed = std::exchange(unreported_.failed, 0);
  settled.failure = std::exchange(unreported_.failure, nullptr);
  // The thread notes a batch's lost rows before it counts the batch as failed: rows noted
  // without a failure yet are left for the report of that failure.
  if (settled.failed != 0 || settled.failure) {
    settled.lost.swap(unreported_.lost);
    unreported_.lost.clear();
    return nullptr;
  }
  if (spare_.empty()) return nullptr;
  std::unique_ptr<batch> next = std::move(spare_.back());
  spare_.pop_back();
  return next;
}

void write_behind_queue::queue(std::unique_ptr<batch> next, size_t rows, size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(next));
    rows_in_flight_ += rows;
    bytes_in_flight_ += bytes;
  }
  handed_.notify_one();
}

write_behind_queue::outcome write_behind_queue::settle() {
  std::unique_lock lock(mutex_);
  written_.wait(lock, [this] { return queue_.empty() && !writing_; });
  outcome settled;
  settled.failed = std::exchange(unreported_.failed, 0);
  settled.failure = std::exchange(unreported_.failure, nullptr);
  settled.lost.swap(unreported_.lost);
  unreported_.lost.clear();
  return settled;
}

write_behind_queue::outcome write_behind_queue::stop() {
  outcome settled = settle();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  handed_.notify_one();
  thread_.join();
  return settled;
}

// ---- kept_inserts ----

kept_inserts::lease::lease(sql_grouped_insert* insert)
    : insert_(insert),
      split_cells_(insert != nullptr ? insert->group_rows() : 0),
      last_cells_(insert != nullptr ? insert->group_rows() : 0) {}

kept_inserts::lease::~lease() {
  if (insert_ != nullptr) insert_->clear_bindings();
}

sql_grouped_insert* kept_inserts::kept_for(const std::string& key, size_t row_count) {
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&key](const std::unique_ptr<entry>& kept) { return kept->key == key; });
  if (found == entries_.end()) return nullptr;
  if ((*found)->insert.serves(row_count)) return &(*found)->insert;
  entries_.erase(found);
  return nullptr;
}

sql_grouped_insert& kept_inserts::make_room_for(const std::string& key) {
  // The table written longest ago makes room.
  if (entries_.size() >= max_kept) entries_.erase(entries_.begin());
  auto made = std::make_unique<entry>();
  made->key = key;
  entries_.push_back(std::move(made));
  return entries_.back()->insert;
}
