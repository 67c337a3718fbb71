/*
 * Unit checks for the rule helpers the CSV writers share, each run on a quazel_tool_metadata
 * filled by hand rather than by a conversion. Banner lines go through store_banner_value into
 * title_fields or pending_columns. open_group_layout and apply_group_rule then join a header row
 * with those values into a layout that has extra columns. group_title, mark_nested_columns and
 * title_field_text name a group and find its nested columns, and begin_writer_head runs once per
 * source. merge_surplus_fields folds excess fields into one cell, and the nested-cell readers and
 * parse_tagged_groups are checked against one shared case table.
 */
#include "tool/csv_writer_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tool/quazel_tool_metadata.h"

namespace {

// The writers' bits the cases below give their tags.
constexpr u32 html_title_line = tag_line_bit(tag_line_title, tag_writer_html);
constexpr u32 html_column_line = tag_line_bit(tag_line_extra_column, tag_writer_html);
constexpr u32 json_title_line = tag_line_bit(tag_line_title, tag_writer_json);
constexpr u32 sqlite_title_line = tag_line_bit(tag_line_title, tag_writer_sqlite);
constexpr u32 sqlite_column_line = tag_line_bit(tag_line_extra_column, tag_writer_sqlite);
constexpr u32 html_title_column = tag_column_bit(tag_column_title, tag_writer_html);
constexpr u32 html_nested_column = tag_column_bit(tag_column_nested, tag_writer_html);
constexpr u32 json_title_column = tag_column_bit(tag_column_title, tag_writer_json);
// Used where a mask must select none of the tags, so group_title finds no title column and falls
// back to a numbered title.
constexpr u32 unused_column_bit = 1u << 3;  // no writer's bit

TEST(CsvWriterRules, BannerValuesTitleAndExtendTheNextGroup) {
  quazel_tool_metadata ctx;
  // A tag gives its text, then its line bits, then its column bits; these three are line tags
  // only.
  const tag_instr title("Artifact:", html_title_line, 0);
  const tag_instr column("Registry key:", html_column_line, 0);
  const tag_instr other("Hive:", json_title_line, 0);
  // Blanks and the tab around the value are trimmed, and the value is kept under the full tag text
  // with its colon: "Artifact:  Run keys \t" stores "Run keys" under "Artifact:".
  EXPECT_EQ(store_banner_value("Artifact:  Run keys \t", title, ctx.conversion, html_title_line, html_column_line), 1);
  // The call still returns 1, but the map check below shows the first Artifact value stays in
  // place.
  EXPECT_EQ(store_banner_value("Artifact: later", title, ctx.conversion, html_title_line, html_column_line), 1);
  // An extra-column value is kept under the tag text without its colon, with its backslash turned
  // into a slash: "Software\\Run" becomes "Software/Run" under "Registry key".
  EXPECT_EQ(store_banner_value("Registry key: Software\\Run", column, ctx.conversion, html_title_line, html_column_line), 1);
  EXPECT_EQ(store_banner_value("Hive: C:\\x", other, ctx.conversion, html_title_line, html_column_line), 0)
      << "another writer's bit";
  // The tag carries HTML's title bit, so with the SQLite masks passed it matches neither mask and
  // nothing is stored.
  EXPECT_EQ(store_banner_value("Artifact:", title, ctx.conversion, sqlite_title_line, sqlite_column_line), 0);
  EXPECT_EQ(ctx.conversion.title_fields, (std::map<std::string, std::string>{{"Artifact:", "Run keys"}}))
      << "the first value before a header row wins";
  EXPECT_EQ(ctx.conversion.pending_columns,
            (std::map<std::string, std::string>{{"Registry key", "Software/Run"}}));
  // A line holding only the tag gives an empty value.
  EXPECT_EQ(banner_value("Artifact:", title), "");
}

TEST(CsvWriterRules, GroupRuleFindsTagColumnsAndNamesExtraColumns) {
  quazel_tool_metadata ctx;
  ctx.conversion.columns = {"Event ID", "Channel", "Text"};
  ctx.conversion.tags.emplace_back("ID", 0, html_title_column);
  ctx.conversion.tags.emplace_back("Channel", 0, html_nested_column);
  ctx.conversion.tags.emplace_back("Text", 0, json_title_column);  // another writer's bit
  ctx.conversion.pending_columns = {{"file", "a.evtx"}, {"dir", "/logs"}};
  // The extra values follow the source columns in map order, so "dir" comes before "file", and
  // source_fields counts only the three columns read from the header.
  open_group_layout(ctx.banner, ctx.conversion, false);
  // The mask holds both HTML column bits. The third tag has only JSON's bit, so it keeps index -1
  // even though "Text" names a column.
  apply_group_rule(ctx.banner, ctx.conversion.columns, ctx.conversion.tags, html_title_column | html_nested_column, false);
  EXPECT_EQ(ctx.conversion.tags[0].column_index, 0) << "the name contains the tag";
  EXPECT_EQ(ctx.conversion.tags[1].column_index, 1);
  EXPECT_EQ(ctx.conversion.tags[2].column_index, -1);
  EXPECT_EQ(ctx.conversion.layout.names, (std::vector<std::string>{"Event ID", "Channel", "Text", "dir", "file"}));
  EXPECT_EQ(ctx.conversion.layout.source_fields, 3u);
  EXPECT_TRUE(ctx.conversion.pending_columns.empty());

  // A next group without banner values of its own goes on with the extra values, so its
  // columns name them too.
  ctx.conversion.columns = {"Time", "Channel"};
  // The indexes are cleared before each new header so that a tag from the previous group does not
  // keep pointing into this one.
  reset_column_indexes(ctx.conversion.tags);
  open_group_layout(ctx.banner, ctx.conversion, true);
  // In this run the layout also ends in an "overflow" column after the carried extras.
  apply_group_rule(ctx.banner, ctx.conversion.columns, ctx.conversion.tags, html_title_column | html_nested_column, true);
  EXPECT_EQ(ctx.conversion.tags[0].column_index, -1) << "the whole name must match";
  EXPECT_EQ(ctx.conversion.tags[1].column_index, 1);
  EXPECT_EQ(ctx.conversion.layout.names, (std::vector<std::string>{"Time", "Channel", "dir", "file", "overflow"}));
  // extra_columns still holds the two values from the first group, although pending_columns was
  // emptied there.
  EXPECT_EQ(ctx.conversion.extra_columns.size(), 2u);

  // With is_bodyfile set, the new "name" tag keeps -1 although its text is a column name, and no
  // overflow column is added even though open_group_layout is again passed true.
  ctx.banner.is_bodyfile = 1;
  ctx.conversion.columns = {"md5", "name"};
  ctx.conversion.tags.emplace_back("name", 0, html_title_column);
  reset_column_indexes(ctx.conversion.tags);
  open_group_layout(ctx.banner, ctx.conversion, true);
  apply_group_rule(ctx.banner, ctx.conversion.columns, ctx.conversion.tags, html_title_column, false);
  EXPECT_EQ(ctx.conversion.tags.back().column_index, -1) << "a bodyfile's tags name no column";
  EXPECT_EQ(ctx.conversion.layout.names, (std::vector<std::string>{"md5", "name"})) << "a bodyfile has no overflow column";
}

TEST(CsvWriterRules, GroupTitlesInBothStylesAndUntitledGroups) {
  quazel_tool_metadata ctx;
  ctx.conversion.tags.emplace_back("Name", 0, html_title_column);
  ctx.conversion.tags.emplace_back("Parts", 0, html_nested_column);
  ctx.conversion.tags.emplace_back("Far", 0, html_title_column);
  ctx.conversion.tags.emplace_back("Kind", 0, html_title_column);
  ctx.conversion.tags[0].column_index = 1;
  ctx.conversion.tags[1].column_index = 2;
  // Column 7 lies past the three cells, so the "Far" tag adds nothing to any title.
  ctx.conversion.tags[2].column_index = 7;  // beyond the row
  ctx.conversion.tags[3].column_index = 0;
  // Name points at "a<b", Kind at "1" and Parts at the nested cell. Parts carries only the nested
  // bit, so the title mask skips it.
  const std::vector<std::string_view> cells = {"1", "a<b", "!*<x>"};
  // A copy of heading_title_style whose escape brackets each piece. It shows that the base text,
  // the tag names and the cell values all pass through escape.
  group_title_style bracketed = heading_title_style;
  bracketed.escape = [](const std::string& s) { return "[" + s + "]"; };
  struct title_case {
    const char* base;
    const group_title_style* style;
    const char* expected;
  };
  // The heading style joins parts with " - " and writes name->value. The name style joins with "."
  // and writes name-value, so an empty base leaves a leading ".". Parts follow tag order, not
  // column order: Kind is column 0 but comes after Name.
  const title_case cases[] = {
      {"", &heading_title_style, "Name->a<b - Kind->1"},
      {"Run", &heading_title_style, "Run - Name->a<b - Kind->1"},
      {"Run & keys", &bracketed, "[Run & keys] - [Name]->[a<b] - [Kind]->[1]"},
      {"", &name_title_style, ".Name-a<b.Kind-1"},
      {"tool.csvl2t", &name_title_style, "tool.csvl2t.Name-a<b.Kind-1"},
  };
  for (const title_case& c : cases) {
    // title_text is a string stream, and str() replaces its whole content for each case.
    ctx.conversion.title_text.str(c.base);
    EXPECT_EQ(group_title(ctx.conversion, cells, html_title_column, *c.style, "Table-"), c.expected) << c.base;
  }
  // Without a title text or title column the group takes the next number, for every source.
  ctx.conversion.title_text.str("");
  // Each numbered title takes group_counter and then increments it: 7 gives "Group-7", the next
  // call gives "Table-8", and 9 is left. The first call has cells but a mask matching no tag; the
  // second has a matching tag but no cells.
  ctx.conversion.group_counter = 7;
  EXPECT_EQ(group_title(ctx.conversion, cells, unused_column_bit, name_title_style, "Group-"), "Group-7");
  EXPECT_EQ(group_title(ctx.conversion, {}, html_title_column, heading_title_style, "Table-"), "Table-8");
  EXPECT_EQ(ctx.conversion.group_counter, 9u);

  EXPECT_FALSE(is_nested_column(ctx.conversion, 2));
  mark_nested_columns(ctx.conversion, {"1"}, html_nested_column);  // the nested column lies beyond this row
  EXPECT_FALSE(is_nested_column(ctx.conversion, 2));
  // With the full row, the nested tag's index 2 lies within the row, so column 2 is marked. Column
  // 1 belongs to a title tag and is not marked.
  mark_nested_columns(ctx.conversion, cells, html_nested_column);
  EXPECT_TRUE(is_nested_column(ctx.conversion, 2));
  EXPECT_FALSE(is_nested_column(ctx.conversion, 1));

  // title_fields is a std::map, so its values come out in key order, "a:" before "b:", whatever
  // order they were given in.
  ctx.conversion.title_fields = {{"b:", "two"}, {"a:", "one"}};
  EXPECT_EQ(title_field_text(ctx.conversion), "one - two");
}

TEST(CsvWriterRules, HeadIsBegunOncePerSourceAndDropsBannerColumns) {
  struct head_case {
    u8 banner;
    u8 bodyfile;
    bool columns_kept;
  };
  // Columns are dropped only when a banner was found and the source is not a bodyfile; the other
  // three combinations keep both columns.
  const head_case cases[] = {{1, 0, false}, {1, 1, true}, {0, 0, true}, {0, 1, true}};
  for (const head_case& c : cases) {
    quazel_tool_metadata ctx;
    ctx.banner.banner_found = c.banner;
    ctx.banner.is_bodyfile = c.bodyfile;
    ctx.conversion.columns = {"a", "b"};
    // The first call on a source returns true and clears head_pending, and head_pending being
    // clear is what makes the second call return false.
    EXPECT_TRUE(begin_writer_head(ctx.banner, ctx.conversion));
    EXPECT_EQ(ctx.conversion.head_pending, 0);
    EXPECT_EQ(ctx.conversion.columns.size(), c.columns_kept ? 2u : 0u) << int(c.banner) << int(c.bodyfile);
    // The second chunk of the source finds the head made and changes nothing.
    ctx.conversion.columns = {"c"};
    EXPECT_FALSE(begin_writer_head(ctx.banner, ctx.conversion));
    EXPECT_EQ(ctx.conversion.columns.size(), 1u);
  }
}

TEST(CsvWriterRules, SurplusFieldsGoIntoOneLastCell) {
  struct merge_case {
    const char* name;
    std::vector<std::string> columns;
    std::map<std::string, std::string> extras;
    std::string separator;
    u8 to_sqlite;
    std::vector<std::string> row;
    bool merged;
    std::vector<std::string> expected;
  };
  // In the first case the layout is a,b,c plus the extra column file. Its row has five source
  // fields before the extra value x, so fields 4 and 5 are joined with "," into one cell after x.
  // Without extras, "3", "" and "4" are joined with "|" into "3||4", and the empty field is kept.
  // For SQLite, a third field under a,b fills the overflow column as it stands: the call reports
  // true but the row is unchanged.
  const merge_case cases[] = {
      {"surplus before the extra value", {"a", "b", "c", "file"}, {{"file", "x"}}, ",", 0,
       {"1", "2", "3", "4", "5", "x"}, true, {"1", "2", "3", "x", "4,5"}},
      {"no surplus", {"a", "b", "c", "file"}, {{"file", "x"}}, ",", 0,
       {"1", "2", "3", "x"}, false, {"1", "2", "3", "x"}},
      {"without extras", {"a", "b"}, {}, "|", 0, {"1", "2", "3", "", "4"}, true,
       {"1", "2", "3||4"}},
      {"the SQLite overflow column is not counted", {"a", "b", "overflow"}, {}, ",", 1,
       {"1", "2", "3"}, true, {"1", "2", "3"}},
      {"SQLite row without surplus", {"a", "b", "overflow"}, {}, ",", 1, {"1", "2"}, false,
       {"1", "2"}},
  };
  for (const merge_case& c : cases) {
    SCOPED_TRACE(c.name);
    quazel_tool_metadata ctx;
    // The source columns are the expected names minus the extras and, for SQLite, the trailing
    // overflow column: {"a","b","c","file"} with one extra gives {"a","b","c"}.
    const std::vector<std::string> source(c.columns.begin(), c.columns.end() - static_cast<std::ptrdiff_t>(c.extras.size() + c.to_sqlite));
    ctx.conversion.layout = make_group_layout(source, c.extras, c.to_sqlite != 0);
    // The layout must put the extras after the source columns and the overflow column last before
    // merging is checked against it.
    ASSERT_EQ(ctx.conversion.layout.names, c.columns);
    ctx.banner.separator = c.separator;
    std::vector<std::string_view> row(c.row.begin(), c.row.end());
    // The row holds string_views, and a joined cell such as "4,5" appears in no input string;
    // surplus is passed along with the row for that text.
    std::string surplus;
    EXPECT_EQ(merge_surplus_fields(row, ctx.conversion.layout, ctx.banner.separator, c.to_sqlite != 0, surplus),
              c.merged);
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.end()), c.expected);
  }
}

// Nested cells, their sub-column names and their sub-rows.
struct nested_case {
  const char* name;
  std::string cell;
  // Whether read_nested_names accepts the cell and parse_tagged_groups returns true. Text outside
  // the groups, or names with no value group, make it false.
  bool found;
  // The names that apply at the end: a later name group replaces an earlier one, and an empty one
  // adds nothing.
  std::vector<std::string> header;
  // The value groups in order; each may be wider or narrower than the names.
  std::vector<std::vector<std::string>> rows;
};
// A last group missing its '>' or a name group missing its ']' still counts as found. A prefix
// with nothing after it, or "[" alone, does not.
const nested_case nested_cases[] = {
    {"names and two rows", "!*<[name;size]><a.txt;10><b.txt;20>", true, {"name", "size"},
     {{"a.txt", "10"}, {"b.txt", "20"}}},
    {"not a nested cell", "x!*<a;b>", false, {}, {}},
    {"shorter than the prefix", "!*", false, {}, {}},
    {"names only", "!*<[a;b]>", false, {"a", "b"}, {}},
    {"a later header replaces the first", "!*<[a]><1><[b;c]><2;3>", true, {"b", "c"},
     {{"1"}, {"2", "3"}}},
    {"empty groups add nothing", "!*<><[]><x>", true, {}, {{"x"}}},
    {"values trimmed, empty ones kept", "!*< a ;; b >", true, {}, {{"a", "", "b"}}},
    {"blanks between groups", "!*<a> <b>", true, {}, {{"a"}, {"b"}}},
    {"a last group without its end keeps its values", "!*<[n;s]><a;1><b;2", true,
     {"n", "s"}, {{"a", "1"}, {"b", "2"}}},
    {"names without their closing bracket", "!*<[n;s><a;1>", true, {"n", "s"}, {{"a", "1"}}},
    {"an open bracket alone", "!*<[>", false, {}, {}},
    {"text between groups", "!*<a;1>lost<b;2>", false, {}, {}},
    {"text after the last group", "!*<a;1>tail", false, {}, {}},
};

TEST(CsvWriterRules, NestedCells) {
  using rows_t = std::vector<std::vector<std::string>>;
  // Splits one group's content at ';' with nested_value_reader. Blanks around each value are
  // trimmed and empty values are kept: " a ;; b " gives a, "" and b.
  auto values_of = [](std::string_view content) {
    std::vector<std::string> values;
    nested_value_reader reader(content, ';');
    for (std::string_view value; reader.next(value);) values.emplace_back(value);
    return values;
  };
  for (const nested_case& c : nested_cases) {
    SCOPED_TRACE(c.name);
    std::string_view names;
    // names is filled even when the result is false, as in "names only". An empty view means no
    // header, so it is compared as an empty vector without being read.
    EXPECT_EQ(read_nested_names(c.cell, "!*<", names), c.found);
    EXPECT_EQ(names.empty() ? std::vector<std::string>() : values_of(names), c.header);
    // Cells that are not accepted are not walked with nested_group_reader.
    if (!c.found) continue;
    rows_t rows;
    nested_group_reader groups(c.cell);
    std::string_view content;
    bool is_names = false;
    while (groups.next(content, is_names)) {
      // Name groups are skipped here; which names apply is checked through read_nested_names
      // above.
      if (!is_names) rows.push_back(values_of(content));
    }
    // No accepted cell leaves text outside its groups.
    EXPECT_FALSE(groups.stray());
    EXPECT_EQ(rows, c.rows);
    size_t widest = 0;
    for (const std::vector<std::string>& row : c.rows) widest = std::max(widest, row.size());
    // The widest value row counts no name group: "!*<[a]><1><[b;c]><2;3>" gives 2.
    EXPECT_EQ(widest_nested_row(c.cell, ';'), widest);
  }
}

// The whole-cell reading gives what the writers' readers give, cell by cell; what a longer
// cell left in the vectors before is gone.
TEST(CsvWriterRules, ParseTaggedGroupsReadsTheWholeCell) {
  for (const nested_case& c : nested_cases) {
    SCOPED_TRACE(c.name);
    // Both vectors start out holding entries, one of its rows longer than any expected row, so
    // matching the table shows the old content was replaced rather than added to.
    std::vector<std::string> header = {"stale"};
    std::vector<std::vector<std::string>> rows = {{"stale"}, {"from", "a", "longer", "cell"}, {"x", "y"}, {"z"}};
    // For "names only" the result is false, yet the header still comes back as a and b, as
    // read_nested_names gives.
    EXPECT_EQ(parse_tagged_groups(header, rows, c.cell, "!*<", ';'), c.found);
    EXPECT_EQ(header, c.header);
    EXPECT_EQ(rows, c.rows);
  }
  // Another prefix and separator, as the caller names them.
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  // The prefix "rec" has no '<' of its own; the groups start at the '<' after it, and a row may
  // hold more values than there are names (a|1|x under k|v).
  EXPECT_TRUE(parse_tagged_groups(header, rows, "rec<[k|v]><a|1|x>", "rec", '|'));
  EXPECT_EQ(header, (std::vector<std::string>{"k", "v"}));
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"a", "1", "x"}}));
  // A cell that does not start with the prefix leaves both vectors empty and clears what the
  // previous call put there.
  EXPECT_FALSE(parse_tagged_groups(header, rows, "!*<a;1>", "rec", ';'));
  EXPECT_TRUE(header.empty());
  EXPECT_TRUE(rows.empty());
}

}  // namespace
