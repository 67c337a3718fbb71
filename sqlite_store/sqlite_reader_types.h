// What the store's readers hand back and take: the outcome of a listing or an export, and the
// typed row writers the timeline layer hands down to print_rows_aligned.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "framework/text/qz_types.h"
#include "sqlite_store/sqlite_generic_data.h"

class cmd_params;
struct qz_variant_lite;

// What a reader (a listing or an export) came to, for the run's status: everything it was
// asked for found and written; nothing found, with nothing reported; or a failure it reported
// through the message sink, even where other tables went through.
enum class reader_outcome : u8 { found, none, failed };

// A text callback of the row printer's cell parser: receives the text the cell will show and
// the input text.
using aligned_cell_text_fn = int (*)(std::string& cell_text, const std::string& input);

// How print_rows_aligned renders: the typed header and row writers of the timeline layer,
// handed down to the store. Both must be set.
struct aligned_row_writer {
  // Writes the cells' texts as one line in `form`, separator between the cells.
  void (*write_header)(std::ostream& out, const std::vector<qz_variant_lite>& cells, const std::string& separator,
                       name_line_form form);
  // Writes one row: each value parsed into a typed cell (default_flags set in each) by the
  // template of settings.source_columns at its position and settings.time_spec, with the two
  // text callbacks, then the row rendered by settings.
  void (*write_row)(std::ostream& out, const std::vector<std::string>& values, cmd_params& settings,
                    u32 default_flags, aligned_cell_text_fn first, aligned_cell_text_fn second);
};
