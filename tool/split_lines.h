// The lines of the split files (internal to the split writer): the rules a batch's values are
// written by (separator, swapped characters, quoted parts), the provenance values and the end of
// a line kept whole, and a batch's rows made into lines and written into their file. Rows go
// out as the rules say, whichever thread writes them; nothing here reports: a failed write comes
// back in the batch's result.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "framework/io/uni_fileio.h"
#include "framework/text/qz_packed_cell_rows.h"
#include "framework/text/qz_types.h"
#include "tool/csv_split_state.h"
#include "tool/csv_writer_rules.h"
#include "tool/output_separator.h"

namespace csv_split {

// A longer cell goes into a batch's lines in pieces of this size: a batch of long cells never
// stands in memory whole. Files are read back in pieces of this size too.
constexpr size_t write_piece_bytes = size_t(4) << 20;

// How the values of one batch are written: the separator between them, the characters swapped
// in names and cells (after a cell's quoted part when quoted parts are kept), and the one
// swapped in the provenance values.
struct split_value_rules {
  std::string separator;
  char_swap cells[2];
  char_swap values;
  bool keeps_quoted_parts = false;
};

// The rules of the current source's split files: its separator, or the one "-change_csv_separator"
// chose, and the run's stand-in for the source's separator character inside a cell.
split_value_rules value_rules_for(const csv_writer_input& in, const split_metadata& state);
// The character a reader of the split files cuts their rows' cells at: the separator's first
// other than a blank (0: none).
char cell_separator_char(std::string_view separator);
// The four provenance values, with the separators between them.
std::string provenance_tail(const split_metadata& state, const split_value_rules& rules);
// Whether the cells of a line go out joined by commas, the line as it stands but for the commas
// inside its quoted cells: the cells' swaps swap nothing but the comma, which a cell holds only
// inside quotes.
bool writes_lines_whole(const split_value_rules& rules);
// What a comma inside quotes becomes in a line kept whole: the cells' swap of the comma, which
// a quoted part that is kept does not take; 0 for none.
char comma_in_quotes(const split_value_rules& rules);
// The end of the split file's line of a row kept whole (after the line's cells): the separator
// and each extra value of group with the cells' swaps, the separator and the provenance values
// unless raw, and the line end, as a cut row's line has them. Empty when a value would be
// written otherwise (unclosed, or so long that it goes in pieces) or the end is too long to
// weigh a row by its cells: the group's lines are then cut.
std::string line_end_of(const csv_group_state& group, const split_metadata& state, const split_value_rules& rules,
                        bool raw);

// Copies text to to; returns the end of the copy.
inline char* put_text(char* to, std::string_view text) {
  std::memcpy(to, text.data(), text.size());
  return to + text.size();
}

// The pending rows whose cells are no longer held.
u64 rows_without_cells(const split_metadata& state);

// What writing one batch needs besides its rows: its file, how its values are written and
// what its lines end with. Made by the reading thread; a copy goes to the writer thread.
struct batch_job {
  uni::fileio* file;
  split_value_rules rules;
  std::string tail;                 // the provenance values, unless raw
  std::vector<std::string> header;  // the header line's names, for a file that has none yet
  size_t named;                     // the group's named columns
  u64 cell_bytes;
  bool is_new;
  bool raw;
  std::string line_end;  // of the rows kept whole
  bool all_whole;        // every row of the batch is kept whole
  bool on_writer_thread = false;  // not written in place by the reading thread
};

// The lines of a batch's rows (after the header line of a file that has none) into job.file,
// built in text; rows and cells are emptied, their room kept. False when some of the rows did
// not reach the file: failure says why, and what of the batch reached it is cut off again.
bool write_batch(const batch_job& job, std::vector<pending_row>& rows, packed_cell_rows& cells, std::string& text,
                 batch_failure& failure);

}  // namespace csv_split
