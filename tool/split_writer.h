// The split writer of "-split_into_files": the rows of every source are sorted into one CSV file
// per group of like records in the "-dst" folder, named after the group's title and a digest of its
// columns, so that like groups of all the sources of a run share a file. Rows wait in the split
// state and are written in batches; nothing goes to the conversion's output stream. Every operation
// does nothing and returns 0 without split state. The run opens and locks the "-dst" folder before
// it opens its first file there (making it first when it is missing) and holds it to its end: a
// folder that another run holds is reported ("another run is writing it"), entered as failed and
// gets no row, and every source stops at once. Every file is opened in the folder held open: one
// renamed during the run is written on where it went, and one removed is never made again: it is
// reported once, and the source it is found in and every later one is named as one of which no data
// row was written. A file appended to that does not end in a line end ends in bytes that are not
// a whole row (part of a row a killed run left, or what another program wrote): they are cut off,
// back to the file's last whole row (a line end inside a quoted cell ends no row), and a note names
// the file and the bytes cut. A split file that
// cannot be created or written is reported as it fails ("prob writing <file>: <why>", or the words
// for a file another run holds), entered once in the state's failed_files and gets no row more in
// the run. A file that cannot be created leaves the other groups to be written; a write that fails
// stops the source (hook_output_failed from every operation that wrote), and what of its batch
// reached the file is cut off again, so that no row from the batch's first on stands in any file.
// At its end a source whose data rows did not all reach their files is named once, in the source's
// data rows counted from 1: "prob writing rows into <dst>: the rows of <source> from data row <n>
// on[, and <k> before it,] were not written" when a failure stopped it ("no data row of <source>
// was written" when none was), "<k> data rows of <source> were not written" when only rows of files
// that had failed were lost; then "; <file> is incomplete" ("<a> and <b> are incomplete") for the
// files whose rows, taken already, the stop kept out, each file that exists named once in the run
// (a file never made lacks nothing). A source that met the folder's refusal is named by the refusal
// alone.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tool/csv_split_state.h"
#include "tool/csv_writer_rules.h"

// The split writer's hooks, for the dispatcher.
extern const csv_writer_hooks split_writer_hooks;

// The parts of the conversion state the split writer's hooks are handed: its own state is the
// run's split state. Without one ("-split_into_files" not given) the hook table calls no hook:
// each returns 0.
using split_writer_parts = csv_writer_parts<csv_split::split_metadata>;

// Takes the source's banner values for the extra columns ("tool used", "orig runtime",
// "artifact type", "csv src") and its separator; a source without a banner gets empty tool,
// run-time and type values but its own path and separator. 1; 0 without split state or banner.
int csv_split_write_head(std::ostringstream& head, const csv_writer_input& in, const split_writer_parts& conv);
// Writes the pending rows of state (null: none) into the current group's file (created with its header line when it
// did not exist or was empty, else appended to). 1 when rows were written; 0 when nothing was
// pending, no group file is named yet, the group has no column names (the rows wait), the file
// could not be opened now or before or a row's packed cells were lost (the rows are dropped and
// the file is entered as failed); hook_output_failed when a write failed (the file entered as
// failed too), the folder is held by another run or the source stopped before (the rows are
// dropped).
int csv_split_flush_files(const csv_writer_input& in, csv_split::split_metadata* state);
// The banner-line rule with the split writer's bits: a title field, an extra column
// (its extra-column bit), the artifact type or the source of the next rows. 1 when the tag
// has one of them.
int csv_split_parse_banner_line(const std::string& line, const tag_instr& tag, const csv_writer_input& in,
                                const split_writer_parts& conv);
// At an accepted header row: the rows of the ending group are written, then the new group's
// columns (from the group's layout: with its extra columns and, but for a bodyfile, the
// "overflow" column) and base title are set. Result 1; hook_output_failed when writing the ending
// group's rows failed. No row comes from its line.
group_opening csv_split_end_group(std::ostream& out, std::ostringstream& head, const std::vector<std::string>& columns,
                                  const csv_writer_input& in, const split_writer_parts& conv);
// Drops the line; 1.
int csv_split_short_row(const std::string& line, const csv_writer_input& in, const split_writer_parts& conv);
// Buffers one data row (the cells may be rearranged). At the group's first row the group's file
// name is decided. Surplus fields, beyond the group's columns, are kept and written after the row's
// other values; they are left out only when all of them are empty. 1; hook_output_failed when
// rows written on the way failed.
int csv_split_write_row(std::ostream& out, std::vector<std::string_view>& cells, const csv_writer_input& in,
                        const split_writer_parts& conv);
// Appends a row of the cells (copied) with metaref to the pending rows of state (null: nothing); more than 20000 rows, or more than
// 8 MiB of cell text, waiting are written at once. The row counts as the source's next data
// row. 1; hook_output_failed when that write failed, or when the source stopped before (the
// row is not kept).
int csv_split_buffer_row(u64 metaref, const std::vector<std::string_view>& cells, const csv_writer_input& in,
                         csv_split::split_metadata* state);
// Says once, at the run's end, how many of the group files the run wrote into held rows before
// it ("note: <dst> already held 3 files of these groups; rows were appended"): a file of rows
// before the run is appended to, never emptied, so a second run of the same sources holds every
// row twice. Nothing without split state or when every file was made or found empty.
void csv_split_report_appended(const csv_writer_input& in, const csv_split::split_metadata* state);
// Writes the pending rows of state, then closes every split file. False when some file's rows
// did not all reach it (that file is entered as failed, and reported); true without split state.
bool csv_split_close(const csv_writer_input& in, csv_split::split_metadata* state);
// The split state that the writer's hooks are handed out of outputs: the run's, or null
// without "-split_into_files".
inline csv_split::split_metadata* csv_split_get_metadata(const csv_writer_outputs& outputs) { return outputs.split; }
