// What the HTML, JSON and cleanup writers keep from one call to the next, one object per writer.
// The run context holds them with the rest of its per-source state and resets them before every
// source, so that nothing of one source, or of another run context, reaches the next. (The
// split and SQLite writers keep theirs in the split state and the database.) A writer is
// handed its own object alone (own_writer_state, conversion_state.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tool/record_text.h"
#include "tool/unique_names.h"

// The cleanup writer's record for one column.
struct csv_formating {
  int column = -1;             // the 0-based column the record was made for
  bool trim = false;           // trimmed under the whitespace flag
  bool paired = false;         // takes part in a "-pair_fields" pair
  int partner = -1;            // the 0-based column that receives this column's text
  bool skip = false;           // left out of the output (its text went into its partner)
  bool aligned = false;        // padded to width ("-align_cols")
  int width = 0;               // field width of an aligned column
  bool right_justify = false;  // kept for the record; aligned columns are padded on the right
  std::string header_text;     // header name kept for the first data row under "-align_cols"
};

// A string that held a cell longer than this gives its room back once the cell's row is
// written: kept for the next rows, the rooms of long cells in different columns of later rows
// would add up.
constexpr std::size_t long_cell_bytes = std::size_t(1) << 20;

// Gives the room of text back when it grew beyond long_cell_bytes.
inline void forget_long_cell(std::string& text) {
  if (text.capacity() > long_cell_bytes) std::string().swap(text);
}

struct html_writer_state {
  record_text row;  // the text of the table row being built
  std::string nested_cell;  // a nested cell with its paths turned
  // What ends each row of the group written from its line: the cells of the extra values and
  // the row's closing tag. Empty when its rows are never written from their lines.
  std::string row_tail;
};

// The text of a member from its comma to its name's closing quote: the first size bytes of
// bytes, which holds zeros past them, so that a short start can be copied by a move of a fixed
// size that stays inside bytes.
struct member_start_text {
  std::string bytes;
  std::size_t size = 0;
};

// What the JSON writer knows of the nested cell it writes, kept from one cell to the next so
// that the storage is reused: the sub-column names that the cell's values reach (views into
// the cell), each one's copy number among equal names (1 for the first), and the column's
// escaped name with the "." after it.
struct nested_member_names {
  std::vector<std::string_view> names;
  std::vector<std::size_t> copies;
  std::vector<std::size_t> order;  // the names' places sorted by name, for the copy numbers
  std::string column_start;
};

struct json_writer_state {
  record_text record;  // the text of the record being built
  // The text of each member of the current group from its comma to its name's closing quote,
  // one per column, and the names they hold (each unique in a record); made when the group
  // opens, so that a name is escaped once per group instead of once per record.
  std::vector<member_start_text> member_starts;
  std::size_t member_starts_room = 0;  // the room a record's copies of them take
  // What ends each record of the group written from its line: the members of the extra values
  // and the closing brace. Empty when its records are never written from their lines.
  std::string record_tail;
  unique_names member_names;
  // Some member name of the group holds "_rec#", as every nested member's name does: the
  // names of its records' nested members are checked against the group's.
  bool names_like_nested = false;
  nested_member_names nested;
  bool doc_has_members = false;   // the document has a member: the next one follows a comma
  unique_names doc_member_names;  // the names of the document's members so far
};

struct cleanup_writer_state {
  std::vector<csv_formating> formats;  // one per column of the current group, rebuilt at its header row
  std::string line;             // the output line being built
  std::vector<std::string> cells;  // the texts of the row being written, reused row after row
  std::vector<std::string_view> short_cells;  // the cells of a short line written as a row
  bool header_written = false;  // the current group's header line is out (it waits for the
                                // group's first data row under "-align_cols")
};

// The own state of a writer that keeps none (a test's writer that only notes what it is handed).
struct no_writer_state {};

// Every writer's own state, one object each.
struct csv_writer_states {
  html_writer_state html_state;
  json_writer_state json_state;
  cleanup_writer_state cleanup_state;
  no_writer_state no_state;
};
