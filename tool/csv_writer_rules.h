// What every writer offers the conversion driver (csv_writer_hooks) and the rules several
// writers share: a banner line's value, what a header row does to the group state, group
// titles, surplus fields and nested cells. The driver and every writer build on this module;
// it knows neither of them. Everything reports by its result and prints nothing.
#pragma once

#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/text/qz_padded_line.h"
#include "framework/text/qz_types.h"
#include "tool/conversion_state.h"

// What a hook returns when its output (a file, a database) failed: the dispatcher stops the
// source there, reading none of the rest, and the conversion fails.
constexpr int hook_output_failed = -1;
// What write_line returns for a row it leaves to the cut and write_row, having written nothing.
constexpr int hook_row_not_written = -2;

// What end_group tells the dispatcher: its result (as every hook's) and whether the later rows
// of the group may come straight from their lines (write_line).
struct group_opening {
  int result = 1;
  bool rows_from_lines = false;
};

// What a writer offers the dispatcher: six operations on lines, the start and end of a source,
// and the rules that tell how lines reach it. Each operation returns 1 when it did its work, 0
// when it did nothing or refused (the dispatcher goes on), and hook_output_failed when its
// output failed. A failed conversion output stream stops the source through its state as well.
// Every hook reads what `in` holds (the options and the banner) and the dispatcher's part of
// conv, and changes only the writers' shared part of conv and its own state (for the SQLite
// writer the database, for the split writer the split state). A writer defines each hook on
// csv_writer_parts of its own state and enters it through writer_hook, which hands it that
// state alone and refuses a hook that would take anything else of the call. The dispatcher
// keeps its rules itself: the head's once per source, a group's rows taken, a bodyfile's one
// group, and which rows are offered to write_line.
struct csv_writer_hooks {
  // Once per source, before its first line (none for a source without lines). Before it the
  // dispatcher empties the banner's columns and layout of a source with a banner that is no
  // bodyfile: its header rows name them again.
  int (*write_head)(std::ostringstream& head, const csv_writer_input& in, const csv_writer_call& conv);
  // For every banner line, before banner_line.
  int (*banner_begin)(const csv_writer_input& in, const csv_writer_call& conv);
  // For every banner line whose tag has bit 0 of line_flags clear.
  int (*banner_line)(const std::string& line, const tag_instr& tag, const csv_writer_input& in,
                     const csv_writer_call& conv);
  // For every accepted header row; columns is the header row's names, and the group's layout
  // and extra columns are already the group's. In the call for the source's first one
  // first_header_pending() is still set; the dispatcher clears it once the call returns, as it
  // clears group_has_rows and, for a bodyfile, first_column_name.
  group_opening (*end_group)(std::ostream& out, std::ostringstream& head, const std::vector<std::string>& columns,
                             const csv_writer_input& in, const csv_writer_call& conv);
  // For every line that is neither banner line, header row nor data row.
  int (*short_row)(const std::string& line, const csv_writer_input& in, const csv_writer_call& conv);
  // For every data row. The cells are views into the source's line (and the group's extra
  // values), valid until the hook returns; the writer may change which text each one views.
  // Any result but 0 tells the dispatcher the group took a row (group_has_rows).
  int (*write_row)(std::ostream& out, std::vector<std::string_view>& cells, const csv_writer_input& in,
                   const csv_writer_call& conv);
  // Before the first line of a source: the writer's opening text or state. Null: nothing.
  int (*begin_source)(std::ostream& out, const csv_writer_input& in, const csv_writer_call& conv);
  // After the last line of a source: the writer's closing text (head is what write_head left
  // unwritten) and what stores the rows taken. With interrupted only the latter: a document
  // must not pass for whole. Null: nothing.
  int (*end_source)(std::ostream& out, std::ostringstream& head, const csv_writer_input& in,
                    const csv_writer_call& conv, bool interrupted);
  // The source's lines reach the writer without their enclosing blanks (not in TAB sources).
  bool trims_lines;
  // A data row that lacks its group's last fields gets empty ones (otherwise it is a short row).
  bool pads_short_rows;
  // Every group carries a last overflow column of its own (not counted among the source's
  // fields) that a row without surplus fields lacks.
  bool overflow_cell;
  // Every line that is no record is copied: empty lines too, a bodyfile's title line, and the
  // rest of a source whose header row never came; fields keep their blanks unless "-trim".
  bool copies_lines;
  // For a later data row of a group that takes rows, before it is cut (line without its line
  // end, padded where the line reader's slack follows it): the record written in one pass over
  // the line, as write_row would write it, or hook_row_not_written, with nothing written, for a
  // row that needs the cut (quotes left open, CRs, blanks to trim, missing or surplus fields,
  // ...). The dispatcher offers a row only once the group's first row went out (group_has_rows:
  // that row names the group and opens its table, array or file, and is always cut), and only
  // in a group whose end_group said its rows may come from their lines. Null: every row is cut.
  int (*write_line)(std::ostream& out, padded_line line, const csv_writer_input& in,
                    const csv_writer_call& conv);
};

// How a hook's parameter stands in the table: a writer's csv_writer_parts as the dispatcher's
// call, made of it for the hook (the writer's own state taken out of the call); every other
// parameter, one the dispatcher hands every writer, as it is.
template <class Param>
struct hook_table_param {
  using type = Param;
  static constexpr bool is_parts = false;
  static constexpr bool is_dispatched =
      std::is_same_v<Param, std::ostream&> || std::is_same_v<Param, std::ostringstream&> ||
      std::is_same_v<Param, const std::vector<std::string>&> ||
      std::is_same_v<Param, std::vector<std::string_view>&> || std::is_same_v<Param, const std::string&> ||
      std::is_same_v<Param, const tag_instr&> || std::is_same_v<Param, const csv_writer_input&> ||
      std::is_same_v<Param, padded_line> || std::is_same_v<Param, bool>;
  template <class State>
  static Param take(Param arg, State&) {
    return static_cast<Param>(arg);
  }
};
template <class State>
struct hook_table_param<const csv_writer_parts<State>&> {
  using type = const csv_writer_call&;
  using own_state = State;
  static constexpr bool is_parts = true;
  static constexpr bool is_dispatched = true;
  static csv_writer_parts<State> take(const csv_writer_call& call, State& own) { return {call.group, call.shared, own}; }
};

// The own state of the one csv_writer_parts among a hook's parameters (void: none).
template <class... Params>
struct hook_own_state {
  using type = void;
};
template <class First, class... Rest>
struct hook_own_state<First, Rest...> {
  template <class Param, bool parts = hook_table_param<Param>::is_parts>
  struct of {
    using type = typename hook_own_state<Rest...>::type;
  };
  template <class Param>
  struct of<Param, true> {
    using type = typename hook_table_param<Param>::own_state;
  };
  using type = typename of<First>::type;
};

// What a hook returns when the run has no own state for its writer (the split state without
// "-split_into_files"): 0, the hook not called.
template <class Result>
Result hook_without_state() {
  if constexpr (std::is_same_v<Result, group_opening>) {
    return {.result = 0};
  } else {
    return Result{};
  }
}

// Notes the dispatcher's call among a hook's arguments.
inline void note_writer_call(const csv_writer_call& arg, const csv_writer_call*& call) { call = &arg; }
template <class Arg>
void note_writer_call(const Arg&, const csv_writer_call*&) {}

// hook called with the dispatcher's arguments, its csv_writer_parts made of the call with the
// own state of its writer; hook_without_state when the run has none. A hook is refused unless
// it takes the parts of one writer's own state, once, and otherwise only what the dispatcher
// hands every writer: never the whole call, the outputs or another writer's state.
template <class Result, class... Params>
[[gnu::always_inline]] inline Result call_writer_hook(Result (*hook)(Params...),
                                                      typename hook_table_param<Params>::type... args) {
  static_assert((0 + ... + int(hook_table_param<Params>::is_parts)) == 1,
                "a writer's hook takes the parts of its own state (csv_writer_parts), once");
  static_assert((hook_table_param<Params>::is_dispatched && ...),
                "a writer's hook takes nothing of the call but its own parts: not the whole call, the outputs "
                "or another writer's state");
  using State = typename hook_own_state<Params...>::type;
  const csv_writer_call* call = nullptr;
  (note_writer_call(args, call), ...);
  State* own = own_writer_state<State>(*call);
  if (own == nullptr) return hook_without_state<Result>();
  return hook(hook_table_param<Params>::take(args, *own)...);
}

template <auto hook, class Hook = decltype(hook)>
struct writer_hook_entry;
template <auto hook, class Result, class... Params>
struct writer_hook_entry<hook, Result (*)(Params...)> {
  static Result call(typename hook_table_param<Params>::type... args) { return call_writer_hook(hook, args...); }
};
// The table's entry for a writer's hook: the hook handed the parts of its own state, and
// nothing else of the call (call_writer_hook refuses any other hook).
template <auto hook>
inline constexpr auto writer_hook = &writer_hook_entry<hook>::call;

// The result of two steps of one hook: hook_output_failed when either step's output failed,
// else second.
inline int hook_result(int first, int second) {
  return first == hook_output_failed ? first : second;
}

// The dispatcher's step before a writer's write_head. False, touching nothing, when head_pending
// is already clear; otherwise clears it and, for a source with a banner that is no bodyfile,
// empties columns and the layout (the source's header rows name them again).
bool begin_writer_head(const parsed_banner& banner, csv_group_source& group);

// Sets column_index of every tag to -1.
void reset_column_indexes(std::vector<tag_instr>& tags);

// The value of a banner line: the text after the tag, trimmed, every "\\" made "/".
std::string banner_value(const std::string& line, const tag_instr& tag);
// The banner's licence number: its licence word after the word's first letter, read as a
// hexadecimal number (parse_u64_string of "0x" and those digits); 0 without one.
u64 banner_licence_number(const parsed_banner& banner);
// The banner-line rule for a writer's title bit and extra-column bit: with title_bit in the
// tag's line_flags (tag, value) joins conv.title_fields, with column_bit (tag without ":",
// value) joins conv.pending_columns; a key already stored keeps its value. 1 when the tag has
// either bit.
int store_banner_value(const std::string& line, const tag_instr& tag, csv_writer_shared& shared,
                       u32 title_bit, u32 column_bit);

// The name of the column that takes a row's surplus fields, in a writer that has one.
inline constexpr const char* overflow_column_name = "overflow";
// The layout of a group whose header row names source_names: extras' names follow them and,
// with overflow, the overflow column.
group_layout make_group_layout(const std::vector<std::string>& source_names,
                               const std::map<std::string, std::string>& extras, bool overflow);
// The conversion driver's step at an accepted header row, before the writer's end_group: but in
// a bodyfile source, the pending banner columns become the group's extra columns (the previous
// group's stay when none are pending); then the layout is made of columns, them, and an
// overflow column when overflow_cell is set and the source is no bodyfile.
void open_group_layout(const parsed_banner& banner, csv_conversion_state& conv, bool overflow_cell);

// The group rule of a writer at an accepted header row of columns. Nothing in a bodyfile source
// (the dispatcher keeps its one group). Otherwise every tag with one of column_bits gets the
// index of the first of columns whose name contains its tag (equals it with match_whole).
void apply_group_rule(const parsed_banner& banner, const std::vector<std::string>& columns,
                      std::vector<tag_instr>& tags, u32 column_bits, bool match_whole);

// The values of title_fields in key order, joined with " - ".
std::string title_field_text(const csv_writer_shared& shared);
// At a header row of a writer that names a file or table after each group: group_title is
// emptied (the group is named at its first row) and title_text set to the group's base title.
// That is, with grp_like_formats, "bodyfile" or "csvl2t" for such a source (empty for another);
// otherwise short_tool_name, with names_kind then ".csvl2t" or ".bodyfile" for such a source,
// then "." and title_field_text when there are title fields. title_fields is emptied.
void begin_named_group(const csv_writer_input& in, csv_writer_shared& shared, bool names_kind);
// At a header row of columns in a writer that heads each group inside its document (HTML,
// JSON): the group rule applied with column_bits, title_text set to title_field_text where
// title_from_fields and there are title fields, else to short_tool_name; group_title and
// title_fields emptied.
void begin_headed_group(const csv_writer_input& in, const std::vector<std::string>& columns,
                        csv_writer_shared& shared, u32 column_bits, bool title_from_fields);
// How a group title joins its parts: `part_separator` goes before every title column (not
// before the first part when the title is still empty, unless `leads_always`), and
// `value_separator` between the column's tag and its cell. With `escape`, every part taken from
// the source (title text, tag, cell) passes through it.
struct group_title_style {
  const char* part_separator;
  bool leads_always;
  const char* value_separator;
  std::string (*escape)(const std::string&);
};
// The headings of the HTML and JSON documents: "base - tag->cell".
inline constexpr group_title_style heading_title_style{" - ", false, "->", nullptr};
// The names of split files and SQLite tables: "base.tag-cell".
inline constexpr group_title_style name_title_style{".", true, "-", nullptr};

// The cell of tag's column in cells; null when the tag has no column or the row lacks it.
inline const std::string_view* tag_cell(const tag_instr& tag, const std::vector<std::string_view>& cells) {
  if (tag.column_index < 0 || static_cast<size_t>(tag.column_index) >= cells.size()) return nullptr;
  return &cells[static_cast<size_t>(tag.column_index)];
}
// A new group's title from its first row: the text of title_text, then for every tag with
// title_bit and a column inside cells its tag and cell, joined as style says; when that is
// empty, untitled_group_name(shared, untitled_prefix).
std::string group_title(csv_writer_shared& shared, const std::vector<std::string_view>& cells,
                        u32 title_bit, const group_title_style& style,
                        const char* untitled_prefix);

// How a writer names the file or table of each group after it (name_group): its bits among the
// tags' column_flags, and the bounds of the name.
struct group_name_rule {
  u32 title_bit;
  u32 artifact_type_bit;
  u32 source_bit;
  size_t title_bytes;  // the first bytes of the title the name keeps
  size_t name_bytes;   // the longest name, at least 33
};
// A group's name: the first rule.title_bytes of title, "-" and md5_hex(column_text), made safe
// by sanitize_identifier. A name longer than rule.name_bytes loses the end of its title, never
// its digest ("-" and 32 hex digits), so that the group's columns still choose it.
std::string group_name(const std::string& title, const std::string& column_text, const group_name_rule& rule);
// At a group's first row: group_title = group_name of the title group_title() makes of it
// (name_title_style, untitled "Group-<n>") and of column_text, and title_text is emptied.
// artifact_type becomes banner.artifact_type, "-" and the cell of the last tag with the rule's
// artifact_type_bit and a column inside cells; source (unless null) the cell of the last such
// tag with source_bit; each stays as it is without such a tag.
void name_group(const parsed_banner& banner, csv_writer_shared& shared, const std::vector<std::string_view>& cells,
                const group_name_rule& rule, const std::string& column_text, std::string& artifact_type,
                std::string* source);
// Every tag with nested_bit and a column inside cells marks its column as holding nested cells.
void mark_nested_columns(csv_writer_shared& shared, const std::vector<std::string_view>& cells,
                         u32 nested_bit);
// prefix and the group counter in decimal; the counter moves on.
std::string untitled_group_name(csv_writer_shared& shared, const char* prefix);
// True when column of this row is marked as holding nested cells. Asked for every cell, so
// defined here for the writers to inline.
inline bool is_nested_column(const csv_writer_shared& shared, size_t column) {
  return shared.nested_flag && !shared.nested_columns.empty() &&
         shared.nested_columns.count(static_cast<int>(column)) != 0;
}

// A row with more cells than layout has columns (one fewer counted with into_last_column:
// the group's last column, its overflow column or a bodyfile's last, takes the surplus):
// the regular cells, the extra-column values, then one cell holding the surplus cells joined
// with separator (the source's), which surplus holds. True when it changed the row.
bool merge_surplus_fields(std::vector<std::string_view>& row, const group_layout& layout,
                          const std::string& separator, bool into_last_column, std::string& surplus);

// A nested cell: prefix, then groups in "<" ">"; a group "<[...]>" gives the sub-column names
// (a later one replaces an earlier one), every other group one sub-row. Values are cut at the
// separator and trimmed, empty ones kept; an empty group adds nothing; a last group without its
// ">" runs to the end of the cell. Text other than blanks between or after the groups makes
// the cell no nested cell. The readers below take a cell a group and a value at a time, where
// they stand in the cell, so that a cell costs no memory per sub-row or value; the cell must
// outlive them.

// What a nested cell opens with, in the sources of every producing tool.
inline constexpr std::string_view nested_cell_prefix = "!*<";

// True when cell is a nested cell with a sub-row; names becomes the content of its last group of
// names (empty when it has none). False when it lacks the prefix or has text outside its groups
// (names empty), or has no sub-row (names as found).
bool read_nested_names(std::string_view cell, std::string_view prefix, std::string_view& names);
// The number of values in the widest sub-row of a nested cell.
std::size_t widest_nested_row(std::string_view cell, char separator);
// A nested cell read whole, by the readers below: header becomes the values of its last group
// of names, rows one vector of values per sub-row; both are emptied first. True when a sub-row
// was found; false, both empty, for a cell without prefix or with text outside its groups, and
// false, with the names found, for a cell without sub-row. The writers read a cell a sub-row at
// a time instead.
bool parse_tagged_groups(std::vector<std::string>& header, std::vector<std::vector<std::string>>& rows,
                         const std::string& cell, const std::string& prefix, char separator);

// The non-empty groups of a nested cell in order, from its first "<".
class nested_group_reader {
 public:
  explicit nested_group_reader(std::string_view cell);
  // The content of the next group: between "<" and ">", or between "<[" and "]>" for names
  // (names set). False at the end of the cell, and after a group followed by text other than
  // blanks (stray() then tells).
  bool next(std::string_view& content, bool& names);
  bool stray() const { return stray_; }

 private:
  std::string_view cell_;
  std::size_t open_;  // the "<" of the next group; npos at the end
  bool stray_ = false;
};

// The values of a group's content in order.
class nested_value_reader {
 public:
  nested_value_reader(std::string_view content, char separator)
      : content_(content), separator_(separator) {}
  // The next value, trimmed; false after the last.
  bool next(std::string_view& value);

 private:
  std::string_view content_;
  char separator_;
  std::size_t from_ = 0;
  bool done_ = false;
};
