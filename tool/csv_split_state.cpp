#include "tool/csv_split_state.h"

#include "framework/time/qz_clock.h"

namespace csv_split {

u64 batch_ring::text_in_hand() const {
  u64 bytes = 0;
  for (size_t k = 0; k < count_; ++k) bytes += rooms_[room_of(k)].text_bytes;
  return bytes;
}

void batch_ring::wait_written() { writer_.wait(); }

void batch_ring::clear() noexcept {
  writer_.settle();
  for (handed_batch& batch : rooms_) batch = handed_batch();
  first_ = 0;
  count_ = 0;
}

void batch_ring::release(size_t done) {
  const size_t last = room_of(done - 1);
  const size_t next = room_of(done);
  count_ -= done;
  // With none in hand, the next batch takes the room of the last one written.
  first_ = count_ == 0 ? last : next;
}

split_metadata::split_metadata() { clear(); }

split_metadata::~split_metadata() {
  // A batch that failed in the writer thread is not thrown from here: the run ends on its
  // own failure, or ended on another one already.
  ring.clear();
  close_output_files();
}

void split_metadata::clear() {
  close_output_files();
  static_cast<split_values&>(*this) = split_values();
  run_stamp = current_time().filetime;
  pending = pending_batch();
  losses = source_losses();
  ring.clear();
}

bool split_metadata::close_output_files() {
  ring.wait_written();
  bool all_closed = true;
  for (auto& file : folder.files) {
    if (file && file->is_open() && !file->close()) all_closed = false;
  }
  folder.files.clear();
  folder.file_index.clear();
  return all_closed;
}

}  // namespace csv_split
