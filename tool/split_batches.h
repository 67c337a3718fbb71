// The pending rows of the split writer (internal to it): rows taken in, from their cells or
// straight from their lines, wait for the current group's file and leave as batches, written in
// place or handed to the writer thread (the split state's ring). The bounds of a batch and the
// one choice of how it leaves are here.
#pragma once

#include <string_view>
#include <vector>

#include "framework/text/qz_padded_line.h"
#include "framework/text/qz_types.h"
#include "tool/csv_split_state.h"
#include "tool/csv_writer_rules.h"

namespace csv_split {

// Writes the pending rows into the current group's file, as csv_split_flush_files says.
int flush_pending(const csv_writer_input& in, split_metadata& state);
// Appends a row of the cells, as csv_split_buffer_row says.
int buffer_row(u64 metaref, const std::vector<std::string_view>& cells, const csv_writer_input& in,
               split_metadata& state);
// Whether the rows of the group that just began may be taken straight from their lines: comma
// separated, every row's cells the group's named columns (its fields, then the extra values).
bool group_takes_lines(const csv_writer_input& in, const csv_group_state& group, const split_metadata& state);
// A later data row of the current group (the dispatcher offers no first one) taken straight
// from its line, as csv_split_write_row would take the cut row: kept whole (its line as it
// stands in the split file), else as the line's fields and the group's extra values, in one
// pass over the line into the packed text; either weighs as the cut cells do. The row counts in
// shared's data rows taken. 1; hook_output_failed when rows written on the way failed;
// hook_row_not_written, nothing taken, for a stopped source and a line the cut must take.
int split_take_line(padded_line line, const csv_group_state& group, csv_writer_shared& shared,
                    const csv_writer_input& in, split_metadata& state);

}  // namespace csv_split
