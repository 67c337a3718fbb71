// Conversion of one source CSV: the driver reads the source in chunks of complete lines and the
// dispatcher sorts every line into banner line, header row, data row or short row and calls the
// hooks of the writer the caller hands in (csv_writer_rules.h). Everything reports by its
// result; the messages printed are the dispatcher's notes on the source: a quote that does
// not close, a CR that looks like a line end, header rows that left no data row (a header
// line missing?), and lines of text that reached no output.
#pragma once

#include <array>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/io/uni_fileio.h"
#include "framework/text/qz_types.h"
#include "tool/csv_quoted_rows.h"
#include "tool/csv_writer_rules.h"
#include "tool/quazel_tool_metadata.h"

// The one part of the program that changes ctx.conversion.first_header_pending: the dispatcher sets
// it as a conversion begins and clears it once the writer's end_group for the source's first
// accepted header row has returned. Writers only read it.
class source_header_owner {
 public:
  // No header row of the source taken yet.
  static void begin_source(csv_group_source& fields) { fields.first_header_pending_ = 1; }
  // The source's first header row with enough names taken, its group opened.
  static void header_taken(csv_group_source& fields) { fields.first_header_pending_ = 0; }
};

// Why a line that holds text reaches no output of a writer that does not copy lines.
enum class unwritten_cause : u8 {
  before_header,      // before the source's first header row (or after its search was given up)
  no_separator,       // no separator: one field, where a row needs two at least
  quoted_separators,  // one field: its separators all stand inside quotes
  too_few_fields,     // fewer fields than its group, in a writer that pads no row
  short_header,       // in a group whose header row has fewer names than the tool's minimum
};
inline constexpr size_t unwritten_causes = 5;

// The lines of one cause: how many, the first and the last one's number.
struct unwritten_lines {
  u64 count = 0;
  u64 first = 0;
  u64 last = 0;
};

// The lines of a source that reached no output, told once the source is read: by cause, and
// how often each likely separator (',' ';' TAB '|', in that order) stands in them and in the
// source's first header row, so that a source cut at the wrong separator can be named.
struct unwritten_tally {
  std::array<unwritten_lines, unwritten_causes> causes{};
  u64 lines = 0;                               // of every cause
  std::array<u32, 4> first_line_separators{};  // in the first line counted
  std::array<bool, 4> steady{};                // every line counted held it as often
  std::array<u32, 4> header_separators{};      // in the source's first header row taken
};

// The state of one conversion that lives across chunks: the writer, the head buffer a writer
// keeps its document head in until the first accepted header row, whether the last line taken
// was a banner line, and the cell vectors every data row reuses with the strings they keep.
// The dispatcher alone holds the whole run context: each hook gets the parts it uses, the input
// and its writer's parts of the call made here once.
struct csv_dispatch {
  // writer null: lines are classified, nothing is called. No header row of ctx's source is
  // taken yet (source_header_owner::begin_source), and the writer's head is still to come.
  csv_dispatch(quazel_tool_metadata& ctx, const csv_writer_hooks* writer);

  quazel_tool_metadata& ctx;
  const csv_writer_hooks* writer;
  csv_writer_input input;  // what every hook reads: options and banner
  // The conversion state's parts and the outputs: the hook table hands each hook its writer's
  // parts of it.
  csv_writer_call call;
  std::ostringstream head;
  std::vector<std::string_view> fields;  // the cells of the row taken: views into its line
  std::string line_text;                 // a line handed to a hook that takes a string
  line_room room;                        // the buffer the chunk's lines are in, when padded
  size_t first_name_index = 0;  // the place of the first named column in the source's header
  quoted_row_joiner joiner;     // the lines of a row whose quoted field holds line ends
  u64 line_number = 0;          // of the line last handed over, from 1
  u64 quote_line = 0;           // where the row the joiner holds begins
  u64 lines_taken = 0;      // lines looked at for the first header row (not blank, dropped or banner)
  u64 repeated_headers = 0;  // header rows after the first that no banner line came before
  u64 rows_taken = 0;        // lines after the first header row taken as rows (short ones too)
  u64 lone_cr_line = 0;      // the line a CR that looks like a line end was told of; 0: none yet
  bool after_banner = false;
  bool header_given_up = false;  // no header row came within the first lines of the source
  bool header_accepted = false;   // a header row opened a group
  bool header_too_short = false;  // a header row had fewer names than ctx.banner.min_columns
  bool output_failed = false;     // a hook returned hook_output_failed: no line more is taken
  bool interrupted = false;       // a signal stopped the source with lines not yet taken
  bool tells_unwritten = false;   // the writer drops lines it takes no record from (copies none)
  u64 banner_title_line = 0;      // the line of the banner's title; 0: none met yet
  unwritten_tally unwritten;      // the lines of text that reached no output
};

// How a conversion ended.
enum class csv_conversion : u8 {
  converted,
  failed,            // nothing, or not all, of the source converted, for a cause not below
  header_too_short,  // every header row met had fewer names than ctx.banner.min_columns
  output_failed,     // a writer's file or database failed; the rest of the source was not read
  read_failed,       // the source could not be read to its end
};

// How a conversion ended, and why, when it could not read the source to its end.
struct csv_conversion_outcome {
  csv_conversion how = csv_conversion::failed;
  std::string read_failure;  // "line 7 is longer than 2 GiB"; empty but for read_failed

  bool operator==(csv_conversion other) const { return how == other; }
};

// Converts ctx.banner.source_path (its banner already read into ctx) into out through writer (null: the
// lines are only read): the writer's opening text, every line through the dispatcher, its
// closing text. ctx.conversion.out points at out while the conversion runs and is null afterwards.
// output_failed when a hook's output failed (the writer reported it); else read_failed when a
// read of the source failed, the source became shorter while it was read or a line of it is
// longer than a line may be, with the cause in read_failure: the rows taken before
// are stored as after an interruption, and a document gets no closing text; else header_too_short
// when every header row the conversion would meet has fewer names than ctx.banner.min_columns:
// a pass over the lines, sorted as writer sorts them, judges that before anything is written,
// and the refused source writes nothing into out and reaches no hook (one that the conversion
// then reads otherwise ends read_failed, "it changed while it was read", its text written); else
// failed when the path or the banner's columns are empty,
// "-pair_fields" names more columns than the source has, the source cannot be opened, or out
// is not good after the last write (the final drain of out is the caller's).
// A source without any header row (banner lines alone) is converted into outputs without
// groups.
// An interruption (interrupt_signal) stops the source at a row boundary and gives failed: the
// rows taken are stored (SQLite batches with their run record, split files), the HTML, JSON
// or cleanup text gets no closing part. A signal that comes once every line was taken stops
// nothing: the source is converted whole.
// chunk_bytes sizes the reader's chunks; the output does not depend on it.
// whole_source, when given and not empty, holds the whole source as its banner read took it
// (read_csv_banner): the lines are taken from those bytes and the file is not read again; the
// bytes are used up, and whole_source is left empty with its room for the next source.
csv_conversion_outcome convert_csv_file(std::ostream& out, quazel_tool_metadata& ctx, const csv_writer_hooks* writer,
                                        u32 chunk_bytes = uni::fileio::default_chunk_bytes,
                                        std::vector<u8>* whole_source = nullptr);

// Takes `count` lines of one chunk, in order, for the conversion `dispatch`. Each line is as it
// stands in the source, with its line end (the reader's keep_line_ends): the dispatcher takes
// the line end off, and the blanks around the line where the writer trims lines (not in TAB
// sources; at its start only blanks and TABs, which a field's opening quote may follow, so that
// a CR there quotes no field in any writer). A header row is a
// line whose cell at the first named column's place equals its name (blanks and enclosing
// quotes aside) with only empty cells before it, or, right after a banner line, a line of
// enough separators without the name; before the source's first header row no line is a
// record, and a UTF-8 mark that opens a line is dropped. A data row whose last field opens a
// quote that it does not close is held and joined with the next lines (their line ends kept
// byte for byte) until the quote closes, at most quoted_row_joiner's bounds; a row that does
// not close within them, or that has fewer fields than the group, is taken line by line, and
// each of its lines (with the line that ended the bounds) is a row of its own even when it
// lacks fields: none of them is dropped. A quote that does not close within the bounds is
// reported on standard error with the source and the line it opened on. So is, once per
// source, the first line that holds a CR outside quoted fields with a row's fields after it
// (a line end of an old Mac file, most likely): a line ends at LF alone, so the rows such CRs
// seem to end are read as one line; a CR inside a quoted field, one in an unquoted cell with
// less than a row after it, and CRs that only trail the text are none of these. Once the
// source's first header row is given up on, no hook is called again: the lines are only counted
// for finish_csv_lines' note, where the writer copies no lines. Returns count when the chunk was
// handled; 0 at once, touching nothing, when there is nothing to take, ctx.conversion.out is
// null or not good, or a hook's output failed; 0 once the first header row is given up on
// without a writer that tells of such lines, and at the first line met after an interruption
// (interrupt_signal), after ctx.conversion.out went bad or after a hook returned
// hook_output_failed. A line within room (the line reader's) is a padded line: the bytes after
// it may be read.
u32 dispatch_csv_lines(csv_dispatch& dispatch, std::vector<std::string_view>& lines, u32 count,
                       line_room room = {});
// dispatch_csv_lines over lines held in strings.
u32 dispatch_csv_lines(csv_dispatch& dispatch, std::vector<std::string>& lines, u32 count);
// After the source's last chunk: the lines of a row whose quoted field never closed are taken
// one by one, each a row of its own, and standard error names the source and the line the
// quote opened on. Then, when lines after the source's first header row were taken as header
// rows of their own (not right after a banner line) and no line was taken as a row, standard
// error says how many and asks whether the header line is missing: the first data row has
// become the header, and every row with its first value another header row. Then, where the
// writer copies no lines, one note tells how many lines that hold text reached no output (none
// of a banner's lines, tag lines, rules, blank lines or header rows), why and from which line,
// and the separator they seem cut at when one is likely; none where no header row had enough
// names. Nothing when ctx.conversion.out is null or not good, or a hook's output failed.
void finish_csv_lines(csv_dispatch& dispatch);
// The line reader's callback: dispatch_csv_lines on the chunk. Its 0 ends the reading of the
// source.
u64 process_csv_lines(uni::fileio& file, csv_dispatch& dispatch, std::vector<std::string_view>& lines, u32 count,
                      u64 offset, line_room room);
