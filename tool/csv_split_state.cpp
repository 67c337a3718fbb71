#include "tool/csv_split_state.h"

#include "framework/time/qz_clock.h"

namespace csv_split {

void handed_batch::clear() {
  rows.clear();
  cells.clear();
  path.clear();
  first_row = 0;
  text_bytes = 0;
  unwritten_path.clear();
  unwritten_error = 0;
  unwritten_kept = false;
}

split_metadata::split_metadata() { clear(); }

split_metadata::~split_metadata() {
  // A batch that failed in the writer thread is not thrown from here: the run ends on its
  // own failure, or ended on another one already.
  writer.settle();
  close_output_files();
}

void split_metadata::clear() {
  tool_label.clear();
  artifact_type.clear();
  run_time.clear();
  csv_source.clear();
  group_file.clear();
  separator.clear();
  run_stamp = current_time().filetime;
  column_text.clear();
  column_list.clear();
  lines_kept_whole = false;
  line_end_made = false;
  line_end.clear();
  batch_line_end.clear();
  pending_whole = 0;
  line_end_of_batch = false;
  extra_bytes = 0;
  close_output_files();
  row.clear();
  pending.clear();
  packed_cells.clear();
  pending_bytes = 0;
  failed_files.clear();
  incomplete_files.clear();
  files_met.clear();
  files_held_before = 0;
  losses = source_losses();
  for (handed_batch& batch : handed) batch.clear();
  first_handed = 0;
  handed_count = 0;
  batch_failed = false;
}

bool split_metadata::close_output_files() {
  writer.wait();
  bool all_closed = true;
  for (auto& file : files) {
    if (file && file->is_open() && !file->close()) all_closed = false;
  }
  files.clear();
  file_index.clear();
  return all_closed;
}

}  // namespace csv_split
