// The parts of a conversion that the run context holds apart, each in a part of its own so that
// a writer's signature tells what it reads and what it changes: the tool's own options
// (quazel_options), what the banner reader found (parsed_banner), the driver's and writers'
// state (csv_conversion_state: the dispatcher's part, the writers' shared part and each
// writer's own), and the banner tags and group layout they work with. The writers see them
// through csv_writer_input (what they read) and csv_writer_parts (the dispatcher's part read
// only, the shared part and their own state: for the SQLite writer the database, for the split
// writer the split state).
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/cmdline/qz_cmd_params.h"
#include "framework/io/uni_output.h"
#include "framework/text/qz_types.h"
#include "tool/writer_state.h"

// The database and the split files are known here by name only: the writers that never touch
// them do not compile the SQLite library's header or the split writer's thread.
class sqlite3_artifact;
namespace csv_split {
class split_metadata;
}

// Both flag words of a tag hold four roles of five bits, one bit per writer inside a role.
// Bit 0 of the banner-line word stands alone (a banner line no writer stores), so that word
// is shifted up by one.
enum tag_writer : u32 {
  tag_writer_json = 0,
  tag_writer_sqlite = 1,
  tag_writer_html = 2,
  tag_writer_split = 4,
};
enum tag_line_role : u32 {
  tag_line_title = 0,          // the value titles the next group
  tag_line_extra_column = 1,   // the value becomes a column of the next group
  tag_line_artifact_type = 2,  // artifact type of the next rows
  tag_line_source = 3,         // source of the next rows
};
enum tag_column_role : u32 {
  tag_column_title = 0,          // the value in the group's first data row joins the title
  tag_column_artifact_type = 1,  // the value sets the artifact type of the group
  tag_column_source = 2,         // the value sets the source of the group
  tag_column_nested = 3,         // the column holds nested cells
};
// The bit of `writer` for `role` in a banner-line word.
constexpr u32 tag_line_bit(tag_line_role role, tag_writer writer) {
  return 1u << (1 + 5 * u32(role) + u32(writer));
}
// The bit of `writer` for `role` in a column word.
constexpr u32 tag_column_bit(tag_column_role role, tag_writer writer) {
  return 1u << (5 * u32(role) + u32(writer));
}
// One role for every writer that keeps it (JSON, SQLite, HTML, split files).
constexpr u32 tag_line_bits_all(tag_line_role role) {
  return tag_line_bit(role, tag_writer_json) | tag_line_bit(role, tag_writer_sqlite) |
         tag_line_bit(role, tag_writer_html) | tag_line_bit(role, tag_writer_split);
}
constexpr u32 tag_column_bits_all(tag_column_role role) {
  return tag_column_bit(role, tag_writer_json) | tag_column_bit(role, tag_writer_sqlite) |
         tag_column_bit(role, tag_writer_html) | tag_column_bit(role, tag_writer_split);
}
// A banner line that no writer stores.
constexpr u32 tag_line_unstored = 0x1;
// A banner line that only the cleanup writer copies (every bit from 4 up).
constexpr u32 tag_line_cleanup_copy = 0xFFFFFFF0;

// One banner tag: a line that begins with `tag` is a banner line when line_flags is not 0;
// a column whose name matches `tag` takes the roles of column_flags.
struct tag_instr {
  // column_index starts at -1.
  tag_instr(std::string tag, u32 line_flags, u32 column_flags);

  std::string tag;
  u32 line_flags = 0;
  u32 column_flags = 0;
  int column_index = -1;  // the matching column of the current group, -1 for none
};

// How the rows of the current group reach its writer, set by the conversion driver once per
// accepted header row, before the writer's end_group: a row holds the source's own fields, then
// the values of the extra columns, then, where the group has one, the overflow cell that takes
// its surplus fields.
struct group_layout {
  std::vector<std::string> names;  // every column's name in that order ("overflow" last)
  std::size_t source_fields = 0;   // the fields a row brings from the source
  std::size_t extra_fields = 0;    // the extra columns, banner values appended to every row
  bool overflow = false;           // the group ends with the writer's overflow column

  // The columns but the overflow column.
  std::size_t named() const { return source_fields + extra_fields; }
  // Every column of the group.
  std::size_t width() const { return names.size(); }
};

// What the banner reader learned of the current source (read_csv_banner, csv_banner.h). Only
// the reader writes it; the driver and the writers read it.
struct parsed_banner {
  std::string source_path;  // the source under conversion, as it was named
  file_identity source_identity{0, 0};  // of the file the banner read opened; 0, 0 when it opened none
  u8 banner_found = 0;
  std::string tool_name;
  std::string short_tool_name;
  std::string tool_version;
  std::string licence_word;
  std::string licence_text;
  std::string run_time_text;
  std::string extra_info;
  std::string command_line;
  std::string separator;  // ",", "|" or TAB; empty when none was found
  std::string hostname;
  std::string username;
  std::string artifact_type;
  std::string tool_source;
  int min_columns = 2;  // the fewest names a header row needs
  u8 is_bodyfile = 0;
  u8 is_csvl2t = 0;
  u8 utf16_bom = 0;
  u8 utf8_bom = 0;
};

// The dispatcher's part of the conversion state for one source: how lines are told apart, the
// current group's columns and layout, and what the dispatcher decides for the writer (whether
// the group took a row, whether its rows may come straight from their lines). Only the
// conversion driver and the banner reader change it; a writer is handed it const.
struct csv_group_source {
  // The name a header row opens with: the source's first named column; emptied once a
  // bodyfile's one group is open, so that no later line opens another.
  std::string first_column_name;
  std::vector<std::string> columns;  // the names of the current header row
  u8 group_has_rows = 0;              // the writer took a data row since the last header row
  u8 head_pending = 1;                // the writer's write_head has not been called yet
  // The writer's end_group found that it may write the group's rows straight from their lines
  // (write_line): only then does the dispatcher offer them, the group's first row excepted
  // (group_has_rows tells the writers whether it went out).
  u8 group_lines_at_once = 0;
  // Set until the source's first header row with enough names is taken. Only the conversion
  // driver changes it (source_header_owner, csv_driver.h): the writers read it, and see it
  // still set in the end_group of that first row, so that they can tell the first group from
  // the later ones.
  bool first_header_pending() const { return first_header_pending_ != 0; }
  std::map<std::string, std::string> extra_columns;
  group_layout layout;

 private:
  friend class source_header_owner;
  u8 first_header_pending_ = 1;
};

// The dispatcher's part: the per-source part above, and the output of the conversion under way.
struct csv_group_state : csv_group_source {
  std::ostream* out = nullptr;  // the output of the conversion under way; not owned
  // The stream buffer of out when it is one of ours, whose free part a writer may build a
  // record in and where it marks the end of each whole row (set with out for a conversion);
  // null otherwise.
  uni::streambuf_generic_output<char>* out_buffer = nullptr;
};

// What the writers share and change for one source: the banner tags (a writer's group rule
// sets their column indexes), the banner values kept for the next group, the group's title and
// nested columns, and the rows taken.
struct csv_shared_source {
  u8 nested_flag = 0;
  std::set<int> nested_columns;
  std::vector<tag_instr> tags;
  // The data rows of the source that the database or the split files took so far, each counted
  // once, as the database's messages count a source's rows.
  u64 data_rows_taken = 0;
  std::map<std::string, std::string> title_fields;
  // Banner values for the next group's extra columns; the dispatcher moves them into
  // extra_columns at the next header row.
  std::map<std::string, std::string> pending_columns;
  std::string group_title;
};

// The writers' shared part: the per-source part above, and what runs on across the sources.
struct csv_writer_shared : csv_shared_source {
  u64 group_counter = 1;  // the next untitled group's number, across the sources of a run
  std::ostringstream title_text;  // rebuilt at every header row
  std::string surplus_text;  // a row's surplus fields joined into one cell (merge_surplus_fields)
};

// The state the driver and the writers keep while they convert: the dispatcher's, the writers'
// shared part and each writer's own. Each per-source part goes back to its defaults before each
// source (begin_source, from quazel_tool_metadata::clear_find_signature_vars); what runs on across
// the sources stays.
struct csv_conversion_state : csv_group_state, csv_writer_shared, csv_writer_states {
  void begin_source() {
    static_cast<csv_group_source&>(*this) = csv_group_source();
    static_cast<csv_shared_source&>(*this) = csv_shared_source();
    static_cast<csv_writer_states&>(*this) = csv_writer_states();
  }
};

// The tool's own options, set by the option parser; set_up_run takes the split files' separator
// and raw rows, and "-grp_like_formats", from the "-src" banner; every part after it only reads
// them.
struct quazel_options {
  std::string csv_source;  // "-src"; the source under conversion is banner.source_path
  std::string dst;
  std::string sqlite_source;
  u8 to_json = 0;
  u8 flat = 0;
  u8 slash_paths = 1;
  u8 to_sqlite = 0;
  u8 to_csv = 0;
  std::string export_table_name;
  u8 to_html = 0;
  u8 cleanup = 0;
  u8 split = 0;
  u8 raw = 0;
  u8 no_header_info = 0;
  u8 align_cols = 0;
  u8 change_separator = 0;
  std::string new_separator;
  std::map<int, csv_formating> pair_map;
  u8 artifact_tables = 0;
  u8 metadata_records = 0;
  u8 ref_records = 0;
  u8 grp_like_formats = 0;
  u8 append = 0;  // "-append": the "-out" file is written after what it holds
  std::string diags_log;  // "-diags": the log to open, the first one given; empty when none
  u32 diags_level = 0;    // 2 with "-l2", 3 with "-l3" beside "-diags"
};

// What a writer reads and never changes while it converts a source: the generic options, the
// tool's own options and the banner of the source. The dispatcher makes it once per
// conversion (quazel_tool_metadata::writer_input).
struct csv_writer_input {
  const cmd_params& params;
  const quazel_options& options;
  const parsed_banner& banner;
};

// The outputs of their own that two writers change: the run's database (the SQLite writer's
// own state) and the split state (the split writer's; null but under "-split_into_files").
// The dispatcher makes it once per conversion (quazel_tool_metadata::writer_outputs) and holds
// it in its call; no hook is handed it, only its own state out of it.
struct csv_writer_outputs {
  sqlite3_artifact& database;
  csv_split::split_metadata* split;
};

// What the dispatcher holds for the hooks of a writer: its own part read only, the writers'
// shared part, the writers' own states and the outputs. The hook table (writer_hook) hands each
// hook csv_writer_parts of it: the state of that hook's writer alone.
struct csv_writer_call {
  const csv_group_state& group;
  csv_writer_shared& shared;
  csv_writer_states& states;
  csv_writer_outputs outputs;
};

// Whether State is the own state of a writer: what csv_writer_parts may hand a hook as its own.
template <class State>
inline constexpr bool is_writer_state =
    std::is_same_v<State, html_writer_state> || std::is_same_v<State, json_writer_state> ||
    std::is_same_v<State, cleanup_writer_state> || std::is_same_v<State, sqlite3_artifact> ||
    std::is_same_v<State, csv_split::split_metadata> || std::is_same_v<State, no_writer_state>;

// The own state of the writer of State in call: its object of the writers' states, the
// database, or the split state (null without "-split_into_files").
template <class State>
State* own_writer_state(const csv_writer_call& call) {
  static_assert(is_writer_state<State>, "no writer keeps this state");
  if constexpr (std::is_same_v<State, html_writer_state>) {
    return &call.states.html_state;
  } else if constexpr (std::is_same_v<State, json_writer_state>) {
    return &call.states.json_state;
  } else if constexpr (std::is_same_v<State, cleanup_writer_state>) {
    return &call.states.cleanup_state;
  } else if constexpr (std::is_same_v<State, sqlite3_artifact>) {
    return &call.outputs.database;
  } else if constexpr (std::is_same_v<State, csv_split::split_metadata>) {
    return call.outputs.split;
  } else {
    return &call.states.no_state;
  }
}

// The parts of the conversion state a writer whose own state is State may see: the
// dispatcher's read only, the shared part, and its own state; never another writer's, nor the
// whole call. Only a writer's own state makes one.
template <class State>
struct csv_writer_parts {
  static_assert(is_writer_state<State>, "a writer's parts hold the state of one writer, its own");
  csv_writer_parts(const csv_group_state& group_state, csv_writer_shared& shared_state, State& own_state)
      : group(group_state), shared(shared_state), own(own_state) {}

  const csv_group_state& group;
  csv_writer_shared& shared;
  State& own;
};

// The call of the hooks on the whole conversion state and the run's outputs.
inline csv_writer_call writer_call(csv_conversion_state& conv, csv_writer_outputs outputs) {
  return {conv, conv, conv, outputs};
}
