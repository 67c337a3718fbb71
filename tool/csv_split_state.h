// The state of "-split_into_files": the banner values that fill the extra columns, the "-dst"
// folder held open and its lock, the split files open during the current source with their
// index by file name, and the rows waiting to be written. The run context owns one for the
// whole run; the split writer fills and empties it.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/io/qz_lock.h"
#include "framework/io/uni_fileio.h"
#include "framework/text/qz_packed_cell_rows.h"
#include "framework/text/qz_types.h"
#include "sqlite_store/sqlite_generic_data_row.h"
#include "tool/job_thread.h"

namespace csv_split {

// What the current source lost: its data rows (counted from 1, as the split writer takes them)
// that did not reach their files. A plain value, reset in one assignment at every source.
struct source_losses {
  u64 rows = 0;        // data rows taken of the source so far: the number of the last one
  u64 dropped = 0;     // rows before stopped_at that were not written (their file had failed)
  u64 stopped_at = 0;  // the first row not written once a failure stopped the source; 0: not stopped
  bool in_doubt = false;  // a failed batch could not be cut back out of its file: part of it may stand there
  bool folder_refused = false;  // another run's hold on the folder was met, and said, during this source
  std::vector<std::string> short_files;  // files whose rows, taken, were dropped as the source stopped
};

// A row waiting for its file: the metaref it was taken with, its number in the packed cells plus
// one (0: a row of no cells), and how many of its first cells were cut from a line without
// quotes, so that they hold no quote, comma or control byte and are written as they are (or
// line_kept_whole).
struct pending_row {
  // plain_cells of a row kept whole: its one cell is its line in the split file up to the
  // batch's line end, and a line end ('\n').
  static constexpr size_t line_kept_whole = ~size_t(0);

  u64 metaref = 0;
  u64 packed_row = 0;
  size_t plain_cells = 0;
};

// A batch of rows handed to the writer thread: its rows and their cells, the path of their file
// and, once written, what became of it. unwritten_path names the batch's file when some of its
// rows did not reach it, to be entered as failed once the writing is over.
struct handed_batch {
  std::vector<pending_row> rows;
  packed_cell_rows cells;
  std::string path;   // the file, as a failure names it
  u64 first_row = 0;  // the source's data row that opens the batch
  u64 text_bytes = 0;  // of its cells, as handed over (the reading thread's to read)
  std::string unwritten_path;
  int unwritten_error = 0;  // why (uni::fileio::error of the file), when unwritten_path is set
  bool unwritten_kept = false;  // what of the batch reached the file could not be cut out again

  // Whether the batch's rows, or some of them, did not reach its file.
  bool failed() const { return !unwritten_path.empty(); }
  // Empty, its room kept.
  void clear();
};

class split_metadata {
 public:
  // Empty state, stamped with the current time.
  split_metadata();
  split_metadata(const split_metadata&) = delete;
  split_metadata& operator=(const split_metadata&) = delete;
  // Closes the split files; rows still pending, and a failure of the batches being written, are
  // dropped.
  ~split_metadata();

  // Empties every text and list, closing the split files (a file map emptied under open files
  // would let a later batch open the same file twice); run_stamp = now. The folder's lock stays.
  void clear();
  // Waits for the batches being written (an exception one ended in is thrown here, before any file
  // closes), then closes and releases every split file and empties
  // files and file_index; false when some file could not be closed cleanly (its last writes
  // may not have reached the disk).
  bool close_output_files();

  // The "-dst" folder's lock, held from the run's first write there to the run's end; declared
  // first, so that it is let go only after every file of the run is closed. folder_state is
  // the outcome of taking it (missing: not taken yet).
  folder_lock folder;
  folder_lock::outcome folder_state = folder_lock::outcome::missing;
  // The "-dst" folder held open from the run's first use of it to the run's end: every split
  // file is opened in it, never by its path. folder_removed: it was found removed (and said so).
  qz_platform::dir_handle folder_handle;
  bool folder_removed = false;
  std::string tool_label;     // "<tool> v<version>": the "tool used" value
  std::string artifact_type;  // the "artifact type" value of the current rows
  std::string run_time;       // "Runtime: " + the banner's run time
  std::string csv_source;     // the "csv src" value
  std::string group_file;     // base name of the current group's file; empty before its first row
  std::string separator;
  u64 run_stamp = 0;          // FILETIME of the last clear; metaref of every buffered row
  std::string column_text;    // the current group's column names joined by "|"
  std::vector<std::string> column_list;
  std::vector<std::unique_ptr<uni::fileio>> files;
  std::map<std::string, u64> file_index;  // group file name -> index in files
  sqlite_generic_data_row row;
  std::vector<pending_row> pending;
  packed_cell_rows packed_cells;          // cells of the rows csv_split_buffer_row put in pending
  u64 pending_bytes = 0;                  // cell bytes of the rows in pending
  std::vector<size_t> cell_ends;          // where the cells of a row taken from its line end
  // Rows of the current group taken from their lines may be kept whole, as their lines in the
  // split file: the line (the commas inside its quoted cells swapped) and a line end, which the
  // writer replaces by the batch's line end (the extra and provenance values). line_end is the
  // current group's (empty: no line is kept whole), batch_line_end that of the pending_whole
  // rows kept whole (line_end_of_batch: the two are one). line_end, extra_bytes (the bytes of
  // the group's extra values) and comma_in_quotes (what a comma inside quotes becomes; 0: kept)
  // are made at the group's first such row, and again after the provenance values change
  // (line_end_made cleared).
  bool lines_kept_whole = false;
  bool line_end_made = false;
  std::string line_end;
  std::string batch_line_end;
  size_t pending_whole = 0;
  bool line_end_of_batch = false;
  size_t extra_bytes = 0;
  char comma_in_quotes = 0;
  std::vector<std::string> failed_files;  // split files (or the folder) that failed, each once and
                                          // reported then; none of them is written again in the run
  std::vector<std::string> incomplete_files;  // files a stopped source left short, each named once
  std::set<std::string> files_met;        // group file names opened in the run, each once
  u64 files_held_before = 0;              // of them, files with rows before the run appended to
  source_losses losses;                   // of the current source

  // The batches handed to the writer thread and not yet waited for: handed_count of them, the
  // first at first_handed, the next ones after it. A batch's rows and cells are taken over from
  // pending and packed_cells, which get the room of a batch written before in its place (when
  // none is in hand, that of the last one, so that batches written one at a time take two
  // rooms). Only the writer thread touches a batch handed over until it is waited for; one is
  // handed over behind others only to a file open already, while the batches in hand and it
  // hold at most a batch's bytes of cells, and is written only if they were.
  std::array<handed_batch, 3> handed;
  size_t first_handed = 0;
  size_t handed_count = 0;
  // A batch failed on the writer thread, and every batch after it is skipped, until all have
  // been waited for and the failure recorded. Set and read by the writer thread while batches
  // are in hand; cleared once they are all waited for.
  bool batch_failed = false;
  std::string batch_text;  // the writer's lines, kept, so their pages are not mapped anew
  job_thread writer;  // declared last: it ends, and lets go of the files, before they close
};

}  // namespace csv_split
