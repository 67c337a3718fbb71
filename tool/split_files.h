// The "-dst" folder and the split files in it (internal to the split writer): the folder opened
// and locked once, each group's file opened in it, its unfinished last row cut off, the files
// closed; and what failed and what the current source lost, each said once in the run. A file
// or folder entered as failed gets no row more in the run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/io/uni_fileio.h"
#include "framework/text/qz_types.h"
#include "tool/csv_split_state.h"
#include "tool/csv_writer_rules.h"

namespace csv_split {

constexpr std::string_view file_extension = ".csv";

// The path of the split file of group_file: "-dst", "/", group_file and file_extension.
std::string split_file_path(const csv_writer_input& in, const std::string& group_file);

// Enters path as failed and says so ("prob writing <path>[: <reason>]"), once in the run.
void record_failure(const csv_writer_input& in, split_metadata& state, const std::string& path,
                    const std::string& reason);
// A batch whose rows did not all reach its file: the file is entered as failed, and the source
// stops at the batch's first row; what of the batch could not be cut off again leaves the
// source's rows in doubt.
void record_batch_failure(const csv_writer_input& in, split_metadata& state, const std::string& path, u64 first_row,
                          const batch_failure& failure);
// The source stops: no row of it from first_row on reaches a file (a source stopped before
// keeps the row it stopped at).
void stop_source(split_metadata& state, u64 first_row);
// Whether the current source stopped.
inline bool source_stopped(const split_metadata& state) { return state.losses.stopped_at != 0; }
// The source's data row that the first pending row is.
u64 first_pending_row(const split_metadata& state);
// Notes path among the files that rows of the stopped source, taken already, never reach.
void note_short_file(split_metadata& state, const std::string& path);
// Notes the current group's file so.
void note_short_file(const csv_writer_input& in, split_metadata& state);

// Whether the run may write into the "-dst" folder: the folder opened (made first with make)
// when it is not open yet, and its lock taken once. False, said once and the folder entered as
// failed, when another run holds it.
bool folder_writable(const csv_writer_input& in, split_metadata& state, bool make);

// What a look at the folder held open found.
enum class folder_look : u8 {
  stands,      // it is there (or not opened yet)
  removed,     // its last link is gone: the files in it went with it
  unreadable,  // its status could not be read: the rows written stay as they were written
};
// Looks at the folder held open: removed only when its status shows no link left. Removed and
// unreadable are said once in the run, the folder entered as failed, and stay so: no row more
// reaches it.
folder_look look_at_folder(const csv_writer_input& in, split_metadata& state);
// The folder was removed: the current source stops as one of which no data row was written,
// whatever it wrote there before.
void rows_gone_with_folder(split_metadata& state);
// Whether the current source stops at the folder, before rows still to be written (removed or
// unreadable, as look_at_folder finds it); the batches in hand are taken back first.
bool folder_lost(const csv_writer_input& in, split_metadata& state);

// The current group's file when it is open already and not entered as failed; else null.
uni::fileio* open_group_file(const csv_writer_input& in, const split_metadata& state);
// The current group's open file, opened on its first batch (appended to when it exists, created
// when not, locked while open, its unfinished last row cut off); is_new says the file has no
// header line yet. Null when the folder is refused or lost, or the file was entered as failed
// before or now.
uni::fileio* group_file_of(const csv_writer_input& in, split_metadata& state, bool& is_new);
// Takes back the batches written on the writer thread, all but the keep handed over last; false
// when a write of one failed (recorded, the source stopped at the batch's first row, and every
// batch taken back).
bool finish_writing(const csv_writer_input& in, split_metadata& state, size_t keep = 0);
// Takes back the batches in hand, then closes every split file; a file whose bytes did not all
// reach the disk is entered as failed. False when a batch or a close failed.
bool close_split_files(const csv_writer_input& in, split_metadata& state);

// Names the current source once when some of its data rows did not reach their files: from
// which row on it stopped, how many before were lost, and the files its stop left short that
// no message of the run named before. A source that met the folder's refusal is named by it.
void report_source_losses(const csv_writer_input& in, split_metadata& state);

}  // namespace csv_split

// whole = the length of the whole rows that open the first length bytes of file, read from its
// start (where a row starts) piece_bytes at a time: up to its last line end that ends a row, as a
// reader of quoted fields cut at separator reads them (scan_quotes: a line end inside a quoted
// cell ends none). False when a read failed.
bool csv_split_whole_rows_length(uni::fileio& file, u64 length, char separator, u64& whole, size_t piece_bytes);
