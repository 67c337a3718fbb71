// The state of "-split_into_files", in three parts and the values around them: the "-dst" folder
// held open and locked with the split files open in it (split_folder); the rows waiting for
// the current group's file, with what the group's rows kept whole need (pending_batch, the
// reading thread's alone); and the writer thread with the batches handed to it (batch_ring,
// which alone says which thread may touch what). Around them: the banner values (those that
// fill the extra columns, and the others, kept), the current group, and what the run learned of
// its files (split_values), and what the current source lost (source_losses). The run context owns one for the whole run;
// the split writer fills and empties it.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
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

// The values the rows of the current source and group are written with, the banner's values
// that are kept but written into no split file, and what the run learned of its files. A plain
// value: split_metadata::clear resets it in one assignment.
struct split_values {
  std::string tool_label;     // "<tool> v<version>": the "tool used" value
  std::string artifact_type;  // the "artifact type" value of the current rows
  std::string licence_text;   // the banner's licence text (kept)
  std::string command_line;   // the banner's command line (kept)
  std::string run_time;       // "Runtime: " + the banner's run time
  std::string extra_info;     // the banner's extra info (kept)
  std::string hostname;       // the banner's host (kept)
  std::string username;       // the banner's user (kept)
  std::string csv_source;     // the "csv src" value
  std::string tool_source;    // what the producing tool read for the current rows (kept)
  std::string group_file;     // base name of the current group's file; empty before its first row
  std::string separator;
  u64 licence_number = 0;     // the banner's licence word read as a number (kept)
  u64 run_stamp = 0;          // FILETIME of the last clear; metaref of every buffered row
  std::string column_text;    // the current group's column names joined by "|"
  std::vector<std::string> column_list;
  std::vector<std::string> failed_files;  // split files (or the folder) that failed, each once and
                                          // reported then; none of them is written again in the run
  std::vector<std::string> incomplete_files;  // files a stopped source left short, each named once
  std::set<std::string> files_met;        // group file names opened in the run, each once
  u64 files_held_before = 0;              // of them, files with rows before the run appended to
};

// The "-dst" folder and the split files open in it. The folder is held open from the run's
// first use of it to the run's end: every split file is opened in it, never by its path.
struct split_folder {
  // The folder's lock, held from the run's first write there to the run's end; declared first,
  // so that it is let go only after every file of the run is closed. lock_state is the outcome
  // of taking it (missing: not taken yet).
  folder_lock lock;
  folder_lock::outcome lock_state = folder_lock::outcome::missing;
  qz_platform::dir_handle handle;
  bool removed = false;     // it was found removed (and said so)
  bool unreadable = false;  // its status could not be read (and said so): no row more goes there
  // The split files open during the current source, and their index by group file name.
  std::vector<std::unique_ptr<uni::fileio>> files;
  std::map<std::string, u64> file_index;  // group file name -> index in files
};

// What the rows of the current group taken from their lines need, and what the pending rows
// kept whole were taken with. A row kept whole is its line in the split file (the commas inside
// its quoted cells swapped) and a line end, which the writer replaces by the batch's line end
// (the group's extra values and the provenance values): the rows kept whole of one batch share
// one. The group's line end, extra_bytes and comma_in_quotes are made at the group's first row
// taken from its line, and again after the provenance values change (made cleared).
struct whole_lines {
  bool group_keeps = false;  // the group's lines may be kept whole: its separator rules write them as they stand
  bool made = false;         // line_end, extra_bytes and comma_in_quotes are the current ones
  std::string line_end;      // the group's; empty: no line is kept whole
  size_t extra_bytes = 0;    // the bytes of the group's extra values, which a cut line takes too
  char comma_in_quotes = 0;  // what a comma inside quotes becomes; 0: kept
  size_t rows = 0;           // the pending rows kept whole
  std::string batch_line_end;      // the line end they were taken with
  bool batch_end_current = false;  // batch_line_end is line_end

  // Whether the next row may be kept whole: the group has a line end, and it is the one of the
  // pending rows kept whole.
  bool may_keep() const { return !line_end.empty() && (rows == 0 || batch_end_current); }
  // A row was kept whole: the first of a batch gives the batch its line end.
  void note_kept() {
    if (rows++ != 0) return;
    batch_line_end = line_end;
    batch_end_current = true;
  }
};

// The rows waiting for the current group's file and what their lines are made of; the reading
// thread's alone.
struct pending_batch {
  sqlite_generic_data_row row;
  std::vector<pending_row> rows;
  packed_cell_rows cells;           // cells of the rows csv_split_buffer_row put in rows
  u64 bytes = 0;                    // what the rows weigh against the batch's bound
  std::vector<size_t> cell_ends;    // where the cells of a row taken from its line end
  whole_lines whole;
};

// What became of a batch whose rows did not all reach its file.
struct batch_failure {
  bool failed = false;
  int error = 0;      // why: the file's uni::fileio::error
  bool kept = false;  // what of the batch reached the file could not be cut off again
};

// A batch of rows handed to the writer thread: its rows and their cells, the path of their file,
// and what became of it there.
struct handed_batch {
  std::vector<pending_row> rows;
  packed_cell_rows cells;
  std::string path;    // the file, as a failure names it
  u64 first_row = 0;   // the source's data row that opens the batch
  u64 text_bytes = 0;  // of its cells, as handed over
  batch_failure failure;
};

// The writer thread and the batches handed to it and not yet taken back, at most capacity of
// them (one more is refused: it would take the oldest's room), oldest first, each in a room of
// its own. A batch handed over is the writer thread's until it is taken back; the reading
// thread fills the next room and reads the batches taken back. A batch fails on the writer
// thread by its write's result: the batches behind it are dropped unrun (they counted on it)
// and come back with it at the next take_back, one way for a failed write and for an exception
// (thrown by take_back). Batches handed over one at a time use two rooms: with none in hand,
// the next batch takes the room of the last one taken back, while the reading thread fills the
// other (the pending rows').
class batch_ring {
 public:
  static constexpr size_t capacity = 3;

  batch_ring() = default;
  batch_ring(const batch_ring&) = delete;
  batch_ring& operator=(const batch_ring&) = delete;

  // The batches in hand.
  size_t in_hand() const { return count_; }
  // The bytes of cells of the batches in hand.
  u64 text_in_hand() const;
  // Whether a room is free for the next batch: fewer than capacity batches are in hand.
  bool has_room() const { return count_ < capacity; }
  // The room the next batch is handed over in, the reading thread's to fill until hand_over;
  // null while every room is in hand (take_back frees one): the next would be the oldest's,
  // which the writer thread may be writing.
  handed_batch* next_room() { return has_room() ? &rooms_[room_of(count_)] : nullptr; }
  // Hands the batch in next_room() over: write(batch, lines) runs on the writer thread, with
  // the ring's lines to build its text in, behind the batches in hand (queued) or once they are
  // done (run, which throws an exception one of them ended in). write returns false when some
  // of the batch's rows did not reach its file (batch.failure says why). False, nothing handed
  // over, while every room is in hand.
  template <class Write>
  bool hand_over(Write write, bool queued) {
    if (!has_room()) return false;
    handed_batch& batch = rooms_[room_of(count_)];
    ++count_;
    auto job = [&batch, &lines = lines_, write = std::move(write)] { return write(batch, lines); };
    if (queued) {
      writer_.run_after(std::move(job));
    } else {
      writer_.run(std::move(job));
    }
    return true;
  }
  // Waits until at most keep batches are in hand and takes back the others, oldest first: each
  // is handed to taken(const handed_batch&), then emptied (its room kept). Once a batch failed,
  // every batch in hand is taken back, those behind it unrun. An exception a batch ended in is
  // thrown here.
  template <class Taken>
  void take_back(size_t keep, Taken taken) {
    if (count_ <= keep) return;
    size_t done = writer_.wait_for_fewer(keep + 1) ? count_ - keep : count_;
    for (size_t k = 0; k < done; ++k) {
      handed_batch& batch = rooms_[room_of(k)];
      if (batch.failure.failed && done < count_) {
        writer_.wait();
        done = count_;
      }
      taken(static_cast<const handed_batch&>(batch));
      batch.rows.clear();
      batch.cells.clear();
      batch.failure = batch_failure();
    }
    release(done);
  }
  // The lines a batch written in place is built in: the writer thread's while a batch is in
  // hand, so only while none is.
  std::string& idle_lines() { return lines_; }
  // Waits for the batches in hand (an exception one ended in thrown here); they stay in hand,
  // to be taken back.
  void wait_written();
  // Drops the batches in hand once the writer thread is done with them, and a failure they
  // ended in. Never throws.
  void clear() noexcept;

 private:
  // The room of the batch k places after the oldest in hand.
  size_t room_of(size_t k) const { return (first_ + k) % capacity; }
  // The oldest done batches leave the ring.
  void release(size_t done);

  std::array<handed_batch, capacity> rooms_;
  size_t first_ = 0;
  size_t count_ = 0;
  std::string lines_;  // kept from batch to batch, so that their pages are not mapped anew
  job_thread writer_;  // declared last: it ends before the rooms and lines go
};

class split_metadata : public split_values {
 public:
  // Empty state, stamped with the current time.
  split_metadata();
  split_metadata(const split_metadata&) = delete;
  split_metadata& operator=(const split_metadata&) = delete;
  // Closes the split files; rows still pending, and a failure of the batches being written, are
  // dropped.
  ~split_metadata();

  // Closes the split files (a file map emptied under open files would let a later batch open
  // the same file twice), then resets the values, the pending rows, the losses and the ring,
  // each in one assignment or call; run_stamp = now. The folder and its lock stay.
  void clear();
  // Waits for the batches being written (an exception one ended in is thrown here, before any file
  // closes), then closes and releases every split file and empties the folder's files and
  // file_index; false when some file could not be closed cleanly (its last writes may not have
  // reached the disk).
  bool close_output_files();

  split_folder folder;  // declared first: its lock goes after every file of the run is closed
  pending_batch pending;
  source_losses losses;  // of the current source
  batch_ring ring;       // declared last: its thread ends, and lets go of the files, before they close
};

}  // namespace csv_split
