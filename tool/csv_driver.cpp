#include "tool/csv_driver.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "framework/io/qz_interrupt.h"
#include "framework/text/uni_bom.h"
#include "framework/text/qz_replace.h"
#include "framework/text/qz_split.h"
#include "framework/text/qz_string.h"
#include "framework/text/uni_unicode.h"
#include "tool/csv_banner.h"
#include "tool/csv_quoted_rows.h"
#include "tool/tool_report.h"

namespace {

// A line shorter than this made only of the separator character is a table rule, not a row;
// while the source has no separator every line this short is dropped.
constexpr size_t short_line_length = 30;
// A source whose first header row has not been accepted within this many lines has none
// worth waiting for: the rest of it is only counted for the note on the lines no output took
// (the cleanup writer copies on instead).
constexpr u64 header_search_lines = 14;
// The chunks the judging pass reads a source in (judge_header_rows): a source's header row ends
// within the first 16 KiB its banner read looks at, so that a usual source is judged by one read
// of this size, whatever the conversion's chunks.
constexpr u32 judging_chunk_bytes = u32(1) << 16;
// A line handed to a hook as a string longer than this gives the string's room back once it is
// taken: a long short row must not hold its room for the rest of the source.
constexpr size_t long_line_bytes = size_t(1) << 20;

// The first bytes of the tags that mark banner lines: a line starting otherwise (every data
// row, as a rule) is no banner line, and is told so without comparing it with each tag.
std::array<bool, 256> banner_tag_starts(const std::vector<tag_instr>& tags) {
  std::array<bool, 256> starts{};
  for (const tag_instr& tag : tags) {
    if (tag.line_flags != 0 && !tag.tag.empty()) starts[static_cast<unsigned char>(tag.tag[0])] = true;
  }
  return starts;
}

// The first tag that marks banner lines and stands at the very start of the line.
const tag_instr* banner_tag_of(const std::vector<tag_instr>& tags, std::string_view line,
                               const std::array<bool, 256>& starts) {
  if (!starts[static_cast<unsigned char>(line[0])]) return nullptr;
  for (const tag_instr& tag : tags) {
    if (tag.line_flags != 0 && !tag.tag.empty() && line.starts_with(tag.tag)) return &tag;
  }
  return nullptr;
}

bool only_char(std::string_view line, char c) {
  return std::all_of(line.begin(), line.end(), [c](char x) { return x == c; });
}

// The separators a source is most likely cut at, in the order unwritten_tally counts them.
constexpr std::array<char, 4> likely_separators{',', ';', '\t', '|'};

// How often each of likely_separators stands in line.
std::array<u32, 4> likely_separator_counts(std::string_view line) {
  std::array<u32, 4> counts{};
  for (const char c : line) {
    for (size_t k = 0; k < likely_separators.size(); ++k) counts[k] += c == likely_separators[k] ? 1 : 0;
  }
  return counts;
}

// A line with more than blanks, CRs, NULs and separators: a rule, a blank line and the NULs
// that pad the end of a file copied from a disk hold no text.
bool holds_text(std::string_view line, char separator) {
  return std::any_of(line.begin(), line.end(),
                     [separator](char c) { return c != separator && c != '\0' && !is_trim_whitespace(c); });
}

// Whether the line handed over last is one of the banner's title line and the three lines
// after it (licence, run time, command line), which no tag marks: no row, whatever became of
// it. Asked of lines that no output takes, and of header rows (a bodyfile's group opens at the
// title line), never of a row written.
bool in_banner_block(csv_dispatch& dispatch, std::string_view line) {
  if (!dispatch.ctx.banner.banner_found) return false;
  if (dispatch.banner_title_line == 0) {
    if (line.find(banner_title_mark) == std::string_view::npos) return false;
    dispatch.banner_title_line = dispatch.line_number;
    return true;
  }
  return dispatch.line_number - dispatch.banner_title_line <= 3;
}

// Counts a line that reaches no output of the writer, when it holds text and is no banner
// line: called only where a line is dropped, never for a row written.
void count_unwritten(csv_dispatch& dispatch, std::string_view line, char separator, unwritten_cause cause) {
  if (!dispatch.tells_unwritten || !holds_text(line, separator) || in_banner_block(dispatch, line)) return;
  unwritten_tally& tally = dispatch.unwritten;
  unwritten_lines& lines = tally.causes[static_cast<size_t>(cause)];
  if (lines.count++ == 0) lines.first = dispatch.line_number;
  lines.last = dispatch.line_number;
  const std::array<u32, 4> counts = likely_separator_counts(line);
  if (tally.lines++ == 0) {
    tally.first_line_separators = counts;
    tally.steady.fill(true);
    return;
  }
  for (size_t k = 0; k < counts.size(); ++k) tally.steady[k] = tally.steady[k] && counts[k] == tally.first_line_separators[k];
}

// A header row names the source's first named column where the source's header did: the
// cells before it empty, its own cell (without blanks and quotes) equal to the name. A row
// whose cell merely begins with the name (id-001 under id) is a row of the group.
bool names_first_column(const csv_dispatch& dispatch, std::string_view line, char separator) {
  const std::string& name = dispatch.ctx.conversion.first_column_name;
  const size_t index = dispatch.first_name_index;
  // Most rows differ from the name at their first byte: told without cutting a cell.
  if (index == 0 && line[0] != name[0] && !is_trim_whitespace(line[0]) && line[0] != '"') return false;
  for (size_t k = 0; k < index; ++k) {
    if (!bare_cell(line, separator, k).empty()) return false;
  }
  return bare_cell(line, separator, index) == bare_text(name);
}

// An output that failed, as a hook's result tells, stops the source.
void stop_if_output_failed(csv_dispatch& dispatch, int result) {
  if (result == hook_output_failed) dispatch.output_failed = true;
}

// A line as a hook takes it: the text of the line in the dispatcher's string for it.
const std::string& line_text(csv_dispatch& dispatch, std::string_view line) {
  dispatch.line_text.assign(line);
  return dispatch.line_text;
}

// The writer's short_row for a line that is no record.
void pass_short_row(csv_dispatch& dispatch, std::string_view line) {
  stop_if_output_failed(dispatch, dispatch.writer->short_row(line_text(dispatch, line), dispatch.input,
                                                             dispatch.call));
}

bool is_header_row(const csv_dispatch& dispatch, std::string_view line, bool after_banner,
                   char separator) {
  const quazel_tool_metadata& ctx = dispatch.ctx;
  const std::string& name = ctx.conversion.first_column_name;
  if (name.empty()) return false;
  // A later group's header row need not repeat the first column's name: directly after a
  // banner line, enough separators make it one.
  if (after_banner && separator != 0 && line.find(name) == std::string_view::npos &&
      std::count(line.begin(), line.end(), separator) >= ctx.banner.min_columns) {
    return true;
  }
  if (ctx.banner.is_bodyfile) return true;
  return names_first_column(dispatch, line, separator);
}

void take_header_row(csv_dispatch& dispatch, std::string_view line, char separator,
                     bool split_trim) {
  quazel_tool_metadata& ctx = dispatch.ctx;
  if (dispatch.tells_unwritten) in_banner_block(dispatch, line);
  // Rows go straight from their lines only where the writer's end_group of the new group says so.
  ctx.conversion.group_lines_at_once = 0;
  // A bodyfile keeps the column names its banner gave it.
  if (!ctx.banner.is_bodyfile && separator != 0) {
    reset_column_indexes(ctx.conversion.tags);
    // Names are cut as the rows are: a quoted name keeps the separators it holds.
    split_csv_row(line_text(dispatch, line), separator, ctx.conversion.columns, {.trim = split_trim, .keep_empty = true});
    if (!ctx.conversion.columns.empty() && ctx.conversion.columns.back().empty()) ctx.conversion.columns.pop_back();
  }
  if (ctx.conversion.columns.size() < static_cast<size_t>(std::max(ctx.banner.min_columns, 0))) {
    ctx.conversion.columns.clear();
    ctx.conversion.layout = group_layout();
    dispatch.header_too_short = true;
    // The cleanup writer copies what it cannot take apart: the line is not lost.
    if (dispatch.writer && dispatch.writer->copies_lines) pass_short_row(dispatch, line);
    return;
  }
  dispatch.header_accepted = true;
  // The source's first header row tells, with the lines that reached no output, whether another
  // separator may have been meant.
  if (ctx.conversion.first_header_pending()) dispatch.unwritten.header_separators = likely_separator_counts(line);
  open_group_layout(ctx.banner, ctx.conversion, dispatch.writer && dispatch.writer->overflow_cell);
  // A later group's header row comes after a banner line; header rows that follow one another
  // are told at the end of a source that took no row.
  if (!ctx.conversion.first_header_pending() && !dispatch.after_banner) ++dispatch.repeated_headers;
  // A bodyfile's group opens at its title line, which a writer that copies lines copies too.
  if (dispatch.writer && dispatch.writer->copies_lines && ctx.banner.is_bodyfile) {
    pass_short_row(dispatch, line);
  }
  if (dispatch.writer) {
    const group_opening opening = dispatch.writer->end_group(*ctx.conversion.out, dispatch.head, ctx.conversion.columns,
                                                             dispatch.input, dispatch.call);
    stop_if_output_failed(dispatch, opening.result);
    ctx.conversion.group_lines_at_once = opening.rows_from_lines ? 1 : 0;
    // A bodyfile has one group: no later line may open another.
    if (ctx.banner.is_bodyfile) ctx.conversion.first_column_name.clear();
  }
  ctx.conversion.group_has_rows = 0;
  // The writer saw the first group as the first in its end_group; from here on every group is
  // a later one.
  source_header_owner::header_taken(ctx.conversion);
}

// With keep_row a row that lacks fields is still written (padded), unless the writer copies
// such lines as they are. With already_cut dispatch.fields holds the line's fields, as
// split_csv_row_views cuts them.
void take_row(csv_dispatch& dispatch, std::string_view line, char separator, bool split_trim,
              bool keep_row, bool already_cut) {
  quazel_tool_metadata& ctx = dispatch.ctx;
  const csv_writer_hooks* writer = dispatch.writer;
  if (!ctx.conversion.first_header_pending()) ++dispatch.rows_taken;
  // Once a header row of min_columns names is accepted its group takes rows: a row needs as
  // many columns as a header does.
  // No writer takes a line before the source's first header row as a record: a title line
  // or a header row that was not recognised is no row of any group.
  if (separator == 0 || ctx.conversion.first_header_pending() ||
      ctx.conversion.layout.width() < static_cast<size_t>(std::max(ctx.banner.min_columns, 1))) {
    if (writer) pass_short_row(dispatch, line);
    const unwritten_cause cause = separator == 0                          ? unwritten_cause::no_separator
                                  : ctx.conversion.first_header_pending() ? unwritten_cause::before_header
                                                                          : unwritten_cause::short_header;
    count_unwritten(dispatch, line, separator, cause);
    return;
  }
  // The cells are views into the line, and into the group's extra values after its fields.
  std::vector<std::string_view>& cells = dispatch.fields;
  if (!already_cut) split_csv_row_views(line, separator, cells, {.trim = split_trim, .keep_empty = true});
  // A row of a group that lacks its last fields is still a row: a writer that pads gets it
  // with empty ones rather than leaving it out; the others get it through short_row.
  const bool pads = writer && (writer->pads_short_rows || (keep_row && !writer->copies_lines));
  const group_layout& layout = ctx.conversion.layout;
  if (pads && (cells.size() >= 2 || keep_row) && !ctx.conversion.first_header_pending() &&
      cells.size() < layout.source_fields) {
    cells.resize(layout.source_fields);
  }
  for (const auto& [name, value] : ctx.conversion.extra_columns) cells.emplace_back(value);
  if (cells.size() < layout.width()) {
    // A writer with an overflow column adds the empty cell a row without surplus lacks.
    bool overflow_missing = writer && writer->overflow_cell && cells.size() + 1 == layout.width();
    if (!overflow_missing) {
      if (writer) pass_short_row(dispatch, line);
      // One field (where a padding writer drops a row) lacks every separator, or has them all
      // inside quotes.
      const size_t fields = cells.size() - ctx.conversion.extra_columns.size();
      const unwritten_cause cause = fields > 1 ? unwritten_cause::too_few_fields
                                    : line.find(separator) == std::string_view::npos
                                        ? unwritten_cause::no_separator
                                        : unwritten_cause::quoted_separators;
      count_unwritten(dispatch, line, separator, cause);
      return;
    }
  }
  if (writer) {
    const int written = writer->write_row(*ctx.conversion.out, cells, dispatch.input, dispatch.call);
    if (written != 0) ctx.conversion.group_has_rows = 1;
    stop_if_output_failed(dispatch, written);
  }
}

// What every line of a chunk is taken with.
struct line_rules {
  bool cleanup;
  bool trim_lines;
  bool split_trim;
  char separator;
  std::array<bool, 256> tag_starts;
};

line_rules line_rules_for(const csv_dispatch& dispatch) {
  const quazel_tool_metadata& ctx = dispatch.ctx;
  const csv_writer_hooks* writer = dispatch.writer;
  const bool cleanup = writer && writer->copies_lines;
  // Trimming a TAB-separated line would cut its empty first and last fields. Without a writer
  // lines are only sorted: blanks count for nothing.
  const bool trim_lines = (writer == nullptr || writer->trims_lines) && ctx.banner.separator != "\t";
  return {cleanup, trim_lines, !(cleanup && ctx.trim_fields == 0),
          ctx.banner.separator.empty() ? '\0' : ctx.banner.separator[0], banner_tag_starts(ctx.conversion.tags)};
}

// line without what is none of its text: its LF and one CR before it (or at the end of a last
// line without LF), the CRs that open it, and with trim the blanks, TABs, CRs and LFs after it
// and the blanks and TABs before it. At the start the trim takes only what the quote rule
// passes over before a field's opening quote: a CR there (\t\r"x,y") keeps the first field's
// quote from opening it, in the writers that trim their lines as in those that do not.
// Returned, not changed in place: a view written through memory and read back whole at once
// costs a stall per line.
std::string_view cut_line(std::string_view line, bool trim) {
  size_t end = line.size();
  if (end > 0 && line[end - 1] == '\n') --end;
  if (end > 0 && line[end - 1] == '\r') --end;
  size_t begin = 0;
  while (begin < end && line[begin] == '\r') ++begin;
  if (trim) {
    while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
    while (end > begin && is_trim_whitespace(line[end - 1])) --end;
  }
  return line.substr(begin, end - begin);
}

// A data row may go on over the next lines only inside a group that takes rows.
bool group_takes_rows(const quazel_tool_metadata& ctx, char separator) {
  return separator != 0 && !ctx.conversion.first_header_pending() &&
         ctx.conversion.layout.width() >= static_cast<size_t>(std::max(ctx.banner.min_columns, 1));
}

// A CR inside a line's text, outside quoted fields and with a row's fields after it, is most
// likely the line end of an old Mac file: the reader ends lines at LF alone, so the rows such
// CRs end are read as one line. The user is told once per source, of the first line found. A
// row's fields are as many as the current group's rows come with (min_columns, and 2 at
// least, before a group opens). A CR inside a quoted field is a spreadsheet's line end within
// a cell, one in an unquoted cell with less than a row after it is text of the cell, and CRs
// with nothing but blanks after them (a CR LF line end written twice) end no row.
void note_lone_cr(csv_dispatch& dispatch, std::string_view line, char separator) {
  size_t cr = line.find('\r');
  if (cr == std::string_view::npos || separator == 0) return;
  const size_t last_text = line.find_last_not_of(" \t\r");
  if (last_text == std::string_view::npos) return;
  const quazel_tool_metadata& ctx = dispatch.ctx;
  const size_t group_fields = group_takes_rows(ctx, separator) ? ctx.conversion.layout.source_fields
                                                               : static_cast<size_t>(std::max(ctx.banner.min_columns, 0));
  const size_t row_fields = std::max<size_t>(group_fields, 2);
  std::vector<std::string_view> fields;
  quote_scan state;
  size_t scanned = 0;
  for (; cr < last_text; cr = line.find('\r', cr + 1)) {
    state = scan_quotes(line.substr(scanned, cr - scanned), separator, state);
    scanned = cr;
    if (state.in_quotes) continue;
    // What follows, up to the next CR, is cut as a row of its own would be.
    split_csv_row_views(line.substr(cr + 1, line.find('\r', cr + 1) - cr - 1), separator, fields, {.keep_empty = true});
    if (fields.size() < row_fields) continue;
    dispatch.lone_cr_line = dispatch.line_number;
    report(ctx, "%s: line %llu holds a CR that no LF follows and a row after it (the line end of an old Mac file?); "
           "a line ends only at LF, so the rows such CRs seem to end are read as one line\n",
           escape_invalid_utf8(ctx.banner.source_path).c_str(), static_cast<unsigned long long>(dispatch.line_number));
    return;
  }
}

// A data row that the writer writes straight from its line, uncut (text: the line with its
// blanks, as take_line sorts it): true when it did (or its output failed), false when the line
// is left to take_line's own steps. Only a line that those
// steps would take as a data row is offered: no short or blank line, no banner line, no header
// row; the writer leaves any row with a CR or an open quote to those steps, so that nothing
// here need ask for a lone CR or hold a row.
bool write_line_at_once(csv_dispatch& dispatch, std::string_view line, std::string_view text, const line_rules& rules) {
  quazel_tool_metadata& ctx = dispatch.ctx;
  if ((text.size() < short_line_length && only_char(text, rules.separator)) ||
      banner_tag_of(ctx.conversion.tags, text, rules.tag_starts) != nullptr ||
      is_header_row(dispatch, line, dispatch.after_banner, rules.separator)) {
    return false;
  }
  const int written = dispatch.writer->write_line(*ctx.conversion.out, dispatch.room.line(line), dispatch.input,
                                                  dispatch.call);
  if (written == hook_row_not_written) return false;
  if (written != 0) ctx.conversion.group_has_rows = 1;
  ++dispatch.rows_taken;
  stop_if_output_failed(dispatch, written);
  dispatch.after_banner = false;
  return true;
}

// Whether the writer is offered the group's rows straight from their lines: its end_group said
// they may come so, and the group's first row went out (that row names the group and opens its
// table, array or file: it is always cut).
bool offers_lines(const csv_dispatch& dispatch) {
  const csv_group_state& group = dispatch.ctx.conversion;
  return group.group_lines_at_once && group.group_has_rows && dispatch.writer != nullptr &&
         dispatch.writer->write_line != nullptr;
}

// How take_line treats a data row: with may_join a row whose last field opens a quote it does
// not close is held for the lines that follow; with keep_row it is written even when it lacks
// fields.
struct line_taking {
  bool may_join = false;
  bool keep_row = false;
};

// Sorts one line, as it stands in the source, and hands it to the writer, its data row taken
// as `taking` says. False when the source's first header row is given up on: nothing more of
// it is taken.
bool take_line(csv_dispatch& dispatch, std::string_view line, const line_rules& rules, line_taking taking) {
  const bool may_join = taking.may_join;
  quazel_tool_metadata& ctx = dispatch.ctx;
  const csv_writer_hooks* writer = dispatch.writer;
  const char separator = rules.separator;
  // What a line is (a banner line, one of separators alone) is told from its text with its
  // blanks, whether the writer trims them or not, so that every output sorts it alike.
  std::string_view text = cut_line(line, false);
  // What stood after the text: its line end.
  const std::string_view text_tail = line.substr(static_cast<size_t>(text.data() - line.data()) + text.size());
  line = rules.trim_lines ? cut_line(line, true) : text;
  // A line of a group that takes rows is cut at once, as a row: the same pass tells whether it
  // holds a CR and whether its last field opens a quote it does not close.
  const bool row_of_group = may_join && group_takes_rows(ctx, separator);
  if (row_of_group && offers_lines(dispatch) && write_line_at_once(dispatch, line, text, rules)) return true;
  csv_row_notes notes;
  if (row_of_group) {
    split_csv_row_views(line, separator, dispatch.fields, {.trim = rules.split_trim, .keep_empty = true}, &notes);
  }
  // The lines a quote held and gave back were inside a quoted field as the source meant it.
  if (may_join && dispatch.lone_cr_line == 0 && (!row_of_group || notes.has_cr)) {
    note_lone_cr(dispatch, line, separator);
  }
  // A second byte-order mark (a file saved twice) is no more part of a name than the first.
  if (ctx.conversion.first_header_pending()) {
    if (is_bom_utf8(line.data(), line.size())) line.remove_prefix(3);
    if (is_bom_utf8(text.data(), text.size())) text.remove_prefix(3);
  }
  if (line.empty()) {
    if (rules.cleanup && writer) pass_short_row(dispatch, line);
    return true;
  }
  // A blank line a quote held is no row, as it is none where no quote held it: kept as a row it
  // would be a record of empty fields in the writers that do not trim their lines alone.
  if (taking.keep_row && !rules.cleanup && line.find_first_not_of(" \t\r") == std::string_view::npos) return true;
  if (text.size() < short_line_length && (separator == 0 || only_char(text, separator))) {
    if (separator == 0) count_unwritten(dispatch, text, separator, unwritten_cause::no_separator);
    return true;
  }
  if (const tag_instr* tag = banner_tag_of(ctx.conversion.tags, text, rules.tag_starts)) {
    if (writer) {
      stop_if_output_failed(dispatch, writer->banner_begin(dispatch.input, dispatch.call));
      if ((tag->line_flags & tag_line_unstored) == 0) {
        stop_if_output_failed(dispatch, writer->banner_line(line_text(dispatch, line), *tag, dispatch.input,
                                                            dispatch.call));
      }
    }
    dispatch.after_banner = true;
    return true;
  }
  // Only lines the banner parser counts count here, so that the header row it found is
  // never given up on for the empty, blank or dropped lines before it.
  if (ctx.conversion.first_header_pending() && !rules.cleanup && line.find_first_not_of(" \t\r") != std::string_view::npos &&
      dispatch.lines_taken++ >= header_search_lines) {
    dispatch.header_given_up = true;
    return false;
  }
  if (is_header_row(dispatch, line, dispatch.after_banner, separator)) {
    take_header_row(dispatch, line, separator, rules.split_trim);
  } else if (row_of_group) {
    bool open_quote = notes.open_quote;
    // Where blanks are separators, or quotes are, a quote opens only as scan_quotes finds it.
    if (separator == ' ' || separator == '"') open_quote = scan_quotes(line, separator).in_quotes;
    if (open_quote) {
      // Held with its blanks: the joined row, and each line given back, is cut again as the
      // line was, in every writer.
      dispatch.joiner.hold(text, text_tail, separator);
      dispatch.quote_line = dispatch.line_number;
      return true;
    }
    take_row(dispatch, line, separator, rules.split_trim, taking.keep_row, true);
  } else {
    take_row(dispatch, line, separator, rules.split_trim, taking.keep_row, false);
  }
  dispatch.after_banner = false;
  return true;
}

// A line after the source's first header row was given up on: no output takes it. It is
// counted, as take_line would sort it, when it holds text and is neither banner line nor
// header row.
void count_unread_line(csv_dispatch& dispatch, std::string_view line, const line_rules& rules) {
  const std::string_view text = cut_line(line, false);
  if (!holds_text(text, rules.separator)) return;
  if (banner_tag_of(dispatch.ctx.conversion.tags, text, rules.tag_starts) != nullptr) {
    dispatch.after_banner = true;
    return;
  }
  line = rules.trim_lines ? cut_line(line, true) : text;
  const bool header = is_header_row(dispatch, line, dispatch.after_banner, rules.separator);
  dispatch.after_banner = false;
  if (!header) count_unwritten(dispatch, line, rules.separator, unwritten_cause::before_header);
}

// The lines from `from` of a chunk of a source whose first header row was given up on, counted
// (count_unread_line) where the writer tells what reached no output, to the source's end or an
// interruption. Returns what dispatch_csv_lines returns: count, or 0 to stop the reading.
u32 count_unread_lines(csv_dispatch& dispatch, std::vector<std::string_view>& lines, u32 from, u32 count,
                       const line_rules& rules) {
  if (!dispatch.tells_unwritten) return 0;
  for (u32 i = from; i < count; ++i) {
    if (interrupt_signal() != 0) {
      dispatch.interrupted = true;
      return 0;
    }
    ++dispatch.line_number;
    count_unread_line(dispatch, lines[i], rules);
  }
  return count;
}

// The header row was given up on at the chunk's line `at`: it and the rest are counted, not
// taken.
u32 count_from_given_up_line(csv_dispatch& dispatch, std::vector<std::string_view>& lines, u32 at, u32 count) {
  --dispatch.line_number;
  return count_unread_lines(dispatch, lines, at, count, line_rules_for(dispatch));
}

// The lines the joiner held, each taken as it came and kept as a row, none of them joined
// again.
void replay_held_lines(csv_dispatch& dispatch, const line_rules& rules) {
  for (const std::string& held : dispatch.joiner.lines()) {
    if (!take_line(dispatch, held, rules, {.may_join = false, .keep_row = true})) break;
  }
  dispatch.joiner.clear();
}

// A quote that did not close (within the joiner's bounds, or before the end): the user learns
// where, and every line held is a row of its own.
void give_up_quote(csv_dispatch& dispatch, const line_rules& rules, bool at_end) {
  const quazel_tool_metadata& ctx = dispatch.ctx;
  const unsigned long long line = dispatch.quote_line;
  if (at_end) {
    report(ctx, "%s: the quote opened on line %llu does not close before the end of the source; "
           "its lines are kept as rows of their own\n", escape_invalid_utf8(ctx.banner.source_path).c_str(), line);
  } else {
    report(ctx, "%s: the quote opened on line %llu does not close within %zu lines or %zu MiB; "
           "its lines are kept as rows of their own\n", escape_invalid_utf8(ctx.banner.source_path).c_str(), line,
           quoted_row_joiner::max_lines, quoted_row_joiner::max_bytes >> 20);
  }
  replay_held_lines(dispatch, rules);
}

// A row joined over several lines is a row of the group when it has the group's fields;
// otherwise its lines are taken one by one.
void take_joined_row(csv_dispatch& dispatch, const line_rules& rules) {
  std::vector<std::string_view>& fields = dispatch.fields;
  std::string_view row = dispatch.joiner.row();
  row = cut_line(row, rules.trim_lines);
  split_csv_row_views(row, rules.separator, fields, {.trim = rules.split_trim, .keep_empty = true});
  if (fields.size() < dispatch.ctx.conversion.layout.source_fields) {
    replay_held_lines(dispatch, rules);
    return;
  }
  take_row(dispatch, row, rules.separator, rules.split_trim, false, true);
  dispatch.after_banner = false;
  dispatch.joiner.clear();
}

// A source whose header line is missing: its first data row was taken as the header, and
// every later row with the same first value as another header row, so no row is left. The
// user learns how many lines went so; the outputs stay as the rule makes them.
void note_header_rows_without_rows(const csv_dispatch& dispatch) {
  if (dispatch.repeated_headers == 0 || dispatch.rows_taken != 0) return;
  const quazel_tool_metadata& ctx = dispatch.ctx;
  const unsigned long long count = dispatch.repeated_headers;
  const std::string source = escape_invalid_utf8(ctx.banner.source_path);
  if (count == 1) {
    report(ctx, "%s: 1 line after its first header row was taken as a header row and no data row "
           "followed; is its header line missing?\n", source.c_str());
  } else {
    report(ctx, "%s: %llu lines after its first header row were taken as header rows and no data row "
           "followed; is its header line missing?\n", source.c_str(), count);
  }
}

// Where the lines of one cause stand: "line 3", "lines 1-3" when they follow one another, else
// "the first on line 3".
std::string unwritten_places(const unwritten_lines& lines) {
  if (lines.count == 1) return "line " + std::to_string(lines.first);
  if (lines.last - lines.first + 1 == lines.count) {
    return "lines " + std::to_string(lines.first) + "-" + std::to_string(lines.last);
  }
  return "the first on line " + std::to_string(lines.first);
}

// What the lines of a cause do, for one line and for several ("holds no separator").
std::string unwritten_reason(const quazel_tool_metadata& ctx, unwritten_cause cause, bool one) {
  switch (cause) {
    case unwritten_cause::before_header:
      return one ? "comes before its header row" : "come before its header row";
    case unwritten_cause::no_separator:
      return one ? "holds no separator" : "hold no separator";
    case unwritten_cause::quoted_separators:
      return one ? "holds its separators only inside quotes" : "hold their separators only inside quotes";
    case unwritten_cause::too_few_fields:
      return one ? "has fewer fields than its header row" : "have fewer fields than their header row";
    case unwritten_cause::short_header:
      return (one ? "follows a header row of fewer than " : "follow a header row of fewer than ") +
             std::to_string(ctx.banner.min_columns) + " names";
  }
  return {};
}

// The separator the lines that reached no output were most likely cut at, as a message names
// it ("';'", "TAB"); empty when none is likely. One is when every such line holds it as often,
// at least once, the separator the source is read with stands in them unevenly or not at all,
// and the source itself does not speak against it: its first header row holds it as often as
// they do (the header row was a row cut at the wrong separator), or fewer rows were written
// than lines lost (a few stray lines of a source whose rows convert are no sign).
std::string likely_separator(const csv_dispatch& dispatch, char separator) {
  const unwritten_tally& tally = dispatch.unwritten;
  const auto steady = [&tally](size_t k) { return tally.steady[k] && tally.first_line_separators[k] > 0; };
  for (size_t k = 0; k < likely_separators.size(); ++k) {
    if (likely_separators[k] == separator && steady(k)) return {};
  }
  const u64 lost_rows = tally.lines - tally.causes[static_cast<size_t>(unwritten_cause::before_header)].count;
  const bool rows_few = dispatch.rows_taken - std::min(dispatch.rows_taken, lost_rows) < tally.lines;
  for (size_t k = 0; k < likely_separators.size(); ++k) {
    const char c = likely_separators[k];
    if (c == separator || !steady(k)) continue;
    const bool header_holds_it = dispatch.header_accepted && tally.header_separators[k] == tally.first_line_separators[k];
    if (!header_holds_it && !rows_few) continue;
    return c == '\t' ? std::string("TAB") : std::string("'") + c + "'";
  }
  return {};
}

// The lines of text that reached no output, told at the end of the source in one note: how
// many, why and where; the separator they seem cut at, when one is likely. A source whose
// header row search was given up on lost every line for that one cause. Nothing where the
// writer copies every line, or where no header row had enough names (the source was refused).
void note_unwritten_lines(const csv_dispatch& dispatch) {
  const unwritten_tally& tally = dispatch.unwritten;
  if (tally.lines == 0 || (dispatch.header_too_short && !dispatch.header_accepted)) return;
  const quazel_tool_metadata& ctx = dispatch.ctx;
  const std::string source = escape_invalid_utf8(ctx.banner.source_path);
  const std::string lines = std::to_string(tally.lines) + (tally.lines == 1 ? " line of " : " lines of ") + source;
  // The causes in the order their first lines stand in the source.
  std::vector<unwritten_cause> causes;
  for (size_t k = 0; k < unwritten_causes; ++k) {
    if (tally.causes[k].count != 0) causes.push_back(static_cast<unwritten_cause>(k));
  }
  std::sort(causes.begin(), causes.end(), [&tally](unwritten_cause a, unwritten_cause b) {
    return tally.causes[static_cast<size_t>(a)].first < tally.causes[static_cast<size_t>(b)].first;
  });
  const unwritten_lines& first = tally.causes[static_cast<size_t>(causes[0])];
  std::string text;
  if (dispatch.header_given_up) {
    text = lines + " reached no output: no header row was found within its first " +
           std::to_string(header_search_lines) + " lines (" + unwritten_places(first) + ")";
  } else if (causes.size() == 1 && causes[0] == unwritten_cause::before_header) {
    text = lines + " before its header row reached no output (" + unwritten_places(first) + ")";
  } else if (causes.size() == 1) {
    text = lines + " reached no output: " + (tally.lines == 1 ? "it " : "they ") +
           unwritten_reason(ctx, causes[0], tally.lines == 1) + " (" + unwritten_places(first) + ")";
  } else {
    text = lines + " reached no output:";
    for (const unwritten_cause cause : causes) {
      const unwritten_lines& of_cause = tally.causes[static_cast<size_t>(cause)];
      text += (cause == causes[0] ? " " : ", ") + std::to_string(of_cause.count) + " " +
              unwritten_reason(ctx, cause, of_cause.count == 1) + " (" + unwritten_places(of_cause) + ")";
    }
  }
  const std::string separator = likely_separator(dispatch, ctx.banner.separator.empty() ? '\0' : ctx.banner.separator[0]);
  if (!separator.empty()) text += "; is it separated by " + separator + "?";
  report(ctx, "note: %s\n", text.c_str());
}

// The lines of a chunk, taken in order (dispatch_csv_lines, its checks done). Returns count,
// or 0 where the source stops: an interruption, a failed output, the first header row given
// up on (no line more is taken). Kept apart from the counting after a header row given up on:
// the line loop holds nothing for it.
[[gnu::noinline]] u32 take_chunk_lines(csv_dispatch& dispatch, std::vector<std::string_view>& lines, u32 count) {
  quazel_tool_metadata& ctx = dispatch.ctx;
  // The head once per source, after the banner's columns went where the source's header rows
  // name them again.
  if (dispatch.writer && begin_writer_head(ctx.banner, ctx.conversion)) {
    stop_if_output_failed(dispatch,
                          dispatch.writer->write_head(dispatch.head, dispatch.input, dispatch.call));
  }
  const line_rules rules = line_rules_for(dispatch);
  quoted_row_joiner& joiner = dispatch.joiner;

  for (u32 i = 0; i < count; ++i) {
    const std::string_view line = lines[i];
    // An interruption or a failed output stops the source at this row boundary.
    if (interrupt_signal() != 0) dispatch.interrupted = true;
    if (!ctx.conversion.out->good() || dispatch.output_failed || dispatch.interrupted) return 0;
    ++dispatch.line_number;
    bool keep_row = false;
    if (joiner.active()) {
      const quoted_row_joiner::step step = joiner.add(line);
      if (step == quoted_row_joiner::step::held) continue;
      if (step == quoted_row_joiner::step::joined) {
        take_joined_row(dispatch, rules);
        continue;
      }
      // The quote did not close within the bounds: the lines held are rows of their own,
      // and this line, which may be the last of the cell, is taken afresh and kept too.
      give_up_quote(dispatch, rules, false);
      keep_row = true;
    }
    if (!take_line(dispatch, line, rules, {.may_join = true, .keep_row = keep_row})) return 0;
    if (dispatch.line_text.capacity() > long_line_bytes) std::string().swap(dispatch.line_text);
  }
  return dispatch.output_failed ? 0 : count;
}

// The hooks of the pass that judges a source's header rows before anything of it is written:
// they write and keep nothing, and the first header row with enough names ends the pass, the
// verdict being in (its end_group stops the source as a failed output would).
using judging_parts = csv_writer_parts<no_writer_state>;
int judge_head(std::ostringstream&, const csv_writer_input&, const judging_parts&) { return 1; }
int judge_banner_begin(const csv_writer_input&, const judging_parts&) { return 1; }
int judge_banner_line(const std::string&, const tag_instr&, const csv_writer_input&, const judging_parts&) { return 1; }
group_opening judge_group(std::ostream&, std::ostringstream&, const std::vector<std::string>&, const csv_writer_input&,
                          const judging_parts&) {
  return {.result = hook_output_failed};
}
int judge_line(const std::string&, const csv_writer_input&, const judging_parts&) { return 1; }
int judge_row(std::ostream&, std::vector<std::string_view>&, const csv_writer_input&, const judging_parts&) { return 1; }

// What the judging pass found of a source's header rows.
struct header_verdict {
  bool judged = false;   // the pass reached its verdict: it read as far as it had to
  bool refused = false;  // every header row met fell short of the producing tool's minimum
  std::string read_failure;  // why the pass could not read as far as it had to; empty when it could
};

// Judges source (open, in text mode) as the conversion through writer will take it: its lines are
// sorted by writer's line rules, with hooks that write nothing, up to the first header row with
// enough names, the header search given up, or the end of the source, so that a source refused
// for its header rows is refused before a line of it reaches any output. Nothing is told (the
// conversion tells its notes), and ctx's conversion state is left as it was.
header_verdict judge_header_rows(quazel_tool_metadata& ctx, const csv_writer_hooks& writer, uni::fileio& source,
                                 const uni::fileio::line_options& options) {
  csv_writer_hooks judging = writer;
  judging.write_head = writer_hook<judge_head>;
  judging.banner_begin = writer_hook<judge_banner_begin>;
  judging.banner_line = writer_hook<judge_banner_line>;
  judging.end_group = writer_hook<judge_group>;
  judging.short_row = writer_hook<judge_line>;
  judging.write_row = writer_hook<judge_row>;
  judging.begin_source = nullptr;
  judging.end_source = nullptr;
  judging.write_line = nullptr;
  const csv_group_source dispatcher_part = ctx.conversion;
  const csv_shared_source shared_part = ctx.conversion;
  std::ostringstream nowhere;
  ctx.conversion.out = &nowhere;
  header_verdict verdict;
  {
    csv_dispatch judge(ctx, &judging);
    // Nothing counted for the note on lines that reached no output, and no CR told: a pass past
    // the given-up header search has nothing left to judge, and the conversion tells its notes.
    judge.tells_unwritten = false;
    judge.lone_cr_line = ~u64(0);
    uni::fileio::line_options judging_options = options;
    judging_options.chunk_bytes = std::min(options.chunk_bytes, judging_chunk_bytes);
    const uni::fileio::line_reading reading = source.for_each_line_view(process_csv_lines, judge, judging_options);
    verdict.judged = reading.whole() && !judge.interrupted;
    verdict.refused = verdict.judged && judge.header_too_short && !judge.header_accepted;
    verdict.read_failure = reading.reason();
  }
  ctx.conversion.out = nullptr;
  static_cast<csv_group_source&>(ctx.conversion) = dispatcher_part;
  static_cast<csv_shared_source&>(ctx.conversion) = shared_part;
  return verdict;
}

}  // namespace

csv_dispatch::csv_dispatch(quazel_tool_metadata& context, const csv_writer_hooks* hooks)
    : ctx(context),
      writer(hooks),
      input(context.writer_input()),
      call(writer_call(context.conversion, context.writer_outputs())),
      tells_unwritten(hooks != nullptr && !hooks->copies_lines) {
  source_header_owner::begin_source(ctx.conversion);
  ctx.conversion.head_pending = 1;
  // The banner's columns: a header whose first names are empty (an index column) places the
  // first column's name after them.
  while (first_name_index < ctx.conversion.columns.size() && ctx.conversion.columns[first_name_index].empty()) ++first_name_index;
}

csv_conversion_outcome convert_csv_file(std::ostream& out, quazel_tool_metadata& ctx, const csv_writer_hooks* writer,
                                        u32 chunk_bytes, std::vector<u8>* whole_source) {
  if (ctx.banner.source_path.empty() || ctx.source_columns.empty()) return {csv_conversion::failed, {}};
  ctx.conversion.data_rows_taken = 0;
  csv_dispatch dispatch(ctx, writer);
  // A small source whose banner read took all of it is converted from those bytes, once.
  uni::fileio source;
  if (whole_source != nullptr && !whole_source->empty()) {
    source.attach_memory(std::move(*whole_source), {.text_mode = true});
  } else if (!source.open_read_utf8(ctx.banner.source_path, true)) {
    return {csv_conversion::failed, {}};
  }
  if (ctx.options.pair_map.size() > ctx.source_columns.size()) return {csv_conversion::failed, {}};
  // Lines come whole: a quoted cell over several lines keeps each line's own line end, and the
  // dispatcher cuts the rest.
  const bool detect_bom = ctx.banner.utf8_bom || ctx.banner.utf16_bom;
  const uni::fileio::line_options line_options{
      .detect_bom = detect_bom, .chunk_bytes = chunk_bytes, .keep_line_ends = true};
  // A source refused for its header rows is refused before anything of it is written, as the
  // other refusals are: what went out of it could not always be taken back (a pipe).
  header_verdict verdict;
  if (writer != nullptr) {
    verdict = judge_header_rows(ctx, *writer, source, line_options);
    if (verdict.refused) return {csv_conversion::header_too_short, {}};
  }

  ctx.conversion.out = &out;
  ctx.conversion.out_buffer = dynamic_cast<uni::streambuf_generic_output<char>*>(out.rdbuf());
  if (writer && writer->begin_source) {
    stop_if_output_failed(dispatch, writer->begin_source(out, dispatch.input, dispatch.call));
  }
  uni::fileio::line_options showing = line_options;
  showing.show_progress = ctx.status_display != 0;
  const uni::fileio::line_reading reading = source.for_each_line_view(process_csv_lines, dispatch, showing);
  // After an interruption, or a read that left the rest of the source unread, the rows taken are
  // still stored, but a document gets no closing text: it must not pass for whole. A signal
  // after the last line left nothing untaken.
  // A source refused for its header rows only here, where the judging pass found otherwise or
  // could not read as far, was not read as it stands, and its text went out: it ends as a read
  // that failed.
  const bool refused_late = reading.whole() && dispatch.header_too_short && !dispatch.header_accepted &&
                            (verdict.judged || !verdict.read_failure.empty());
  const bool cut_short = dispatch.interrupted || !reading.whole() || refused_late;
  if (!cut_short) finish_csv_lines(dispatch);
  if (writer && writer->end_source) {
    stop_if_output_failed(dispatch, writer->end_source(out, dispatch.head, dispatch.input, dispatch.call, cut_short));
  }
  // The room of the bytes goes back for the next small source.
  if (source.in_memory && whole_source != nullptr) {
    whole_source->swap(source.memory);
    whole_source->clear();
  }
  bool closed = source.close();
  ctx.conversion.out = nullptr;
  ctx.conversion.out_buffer = nullptr;
  if (dispatch.output_failed) return {csv_conversion::output_failed, {}};
  if (!reading.whole()) return {csv_conversion::read_failed, reading.reason()};
  if (refused_late) {
    return {csv_conversion::read_failed, verdict.judged ? "it changed while it was read" : verdict.read_failure};
  }
  // Header rows that all fell short of the producing tool's minimum left the outputs without
  // a group: the source was not converted. A source of banner lines alone has no header row.
  if (dispatch.header_too_short && !dispatch.header_accepted) return {csv_conversion::header_too_short, {}};
  const bool whole = closed && out.good() && !dispatch.interrupted;
  return {whole ? csv_conversion::converted : csv_conversion::failed, {}};
}

u32 dispatch_csv_lines(csv_dispatch& dispatch, std::vector<std::string>& lines, u32 count) {
  std::vector<std::string_view> views(lines.begin(), lines.end());
  return dispatch_csv_lines(dispatch, views, count);
}

u32 dispatch_csv_lines(csv_dispatch& dispatch, std::vector<std::string_view>& lines, u32 count, line_room room) {
  quazel_tool_metadata& ctx = dispatch.ctx;
  dispatch.room = room;
  if (count == 0 || lines.empty() || ctx.conversion.out == nullptr || !ctx.conversion.out->good() ||
      dispatch.output_failed) {
    return 0;
  }
  count = static_cast<u32>(std::min<size_t>(count, lines.size()));
  if (dispatch.header_given_up) return count_unread_lines(dispatch, lines, 0, count, line_rules_for(dispatch));
  const u64 chunk_start = dispatch.line_number + 1;  // the number of the chunk's first line
  const u32 taken = take_chunk_lines(dispatch, lines, count);
  // Where the header row was given up on, the line count tells at which line of the chunk.
  if (dispatch.header_given_up) {
    return count_from_given_up_line(dispatch, lines, static_cast<u32>(dispatch.line_number - chunk_start), count);
  }
  return taken;
}

void finish_csv_lines(csv_dispatch& dispatch) {
  quazel_tool_metadata& ctx = dispatch.ctx;
  // The reader's buffer is gone: no line is padded from here on.
  dispatch.room = line_room();
  if (ctx.conversion.out == nullptr || !ctx.conversion.out->good() || dispatch.output_failed) return;
  // A quote still open at the end of the source closes nothing.
  if (dispatch.joiner.active()) give_up_quote(dispatch, line_rules_for(dispatch), true);
  if (dispatch.output_failed) return;
  note_header_rows_without_rows(dispatch);
  note_unwritten_lines(dispatch);
}

u64 process_csv_lines(uni::fileio&, csv_dispatch& dispatch, std::vector<std::string_view>& lines, u32 count, u64,
                      line_room room) {
  return dispatch_csv_lines(dispatch, lines, count, room);
}
