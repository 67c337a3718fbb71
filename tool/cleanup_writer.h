// The cleanup writer: a cleaned-up copy of the source CSV. Banner lines, short rows and empty
// lines are copied as they stand; header rows and data rows are rebuilt: blanks trimmed
// ("-no_whitespace"), pairs of fields merged ("-pair_fields"), fields padded into columns
// ("-align_cols") and another separator written ("-change_csv_separator"). Every line goes to
// the conversion's output stream with a line end, its end marked as a whole row's (an output
// whose write failed is cut back to one); no field of the source is dropped.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tool/csv_writer_rules.h"

// The cleanup writer's hooks, for the dispatcher.
extern const csv_writer_hooks cleanup_writer_hooks;

// The parts of the conversion state the cleanup writer's hooks are handed.
using cleanup_writer_parts = csv_writer_parts<cleanup_writer_state>;

// Does nothing; 1.
int cleanup_write_head(std::ostringstream& head, const csv_writer_input& in, const cleanup_writer_parts& conv);
// Does nothing; 1.
int cleanup_banner_begin(const csv_writer_input& in, const cleanup_writer_parts& conv);
// Writes line and a line end to the conversion's output, after a header line still waiting;
// the bodyfile header line of a bodyfile source is written rebuilt instead. 1.
int cleanup_banner_line(const std::string& line, const tag_instr& tag, const csv_writer_input& in,
                        const cleanup_writer_parts& conv);
// At an accepted header row: writes a header line still waiting, rebuilds the formats
// of its state for columns (a "-pair_fields" pair that names no column of the group, or would leave a field
// with nowhere to go, is left out) and writes the new header line into out, or keeps it for
// the group's first data row under "-align_cols". A bodyfile's group opens at its title
// line: its header line is written where the source's own "md5|name" line stands. Result 1;
// no row comes from its line.
group_opening cleanup_write_header(std::ostream& out, std::ostringstream& head,
                                   const std::vector<std::string>& columns, const csv_writer_input& in,
                                   const cleanup_writer_parts& conv);
// Writes line (also an empty one) and a line end to the conversion's output, after a header
// line still waiting. 1.
int cleanup_short_line(const std::string& line, const csv_writer_input& in, const cleanup_writer_parts& conv);
// Writes the rebuilt row into out: surplus fields folded into the last column, pairs merged,
// widths fixed at the group's first row under "-align_cols" (whose header line goes first).
// Cells are changed in place. A row before the source's first header row is written as its
// cells joined by the source's separator. 0, writing nothing, for a row without cells; else 1.
int cleanup_write_row(std::ostream& out, std::vector<std::string_view>& cells, const csv_writer_input& in,
                      const cleanup_writer_parts& conv);
// At the end of a source: writes the header line of a group that got no data row. 1 when it
// wrote one, else 0.
int cleanup_end_source(std::ostream& out, const csv_writer_input& in, const cleanup_writer_parts& conv);

