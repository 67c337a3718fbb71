#include "tool/csv_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "tests/tool/csv_source_fixture.h"
#include "tool/csv_banner.h"
#include "tool/html_writer.h"
#include "tool/json_writer.h"

namespace {

// The writers' bits the cases below give their tags.
constexpr u32 html_title_line = tag_line_bit(tag_line_title, tag_writer_html);
constexpr u32 html_title_column = tag_column_bit(tag_column_title, tag_writer_html);

template <class Part>
std::string joined(const std::vector<Part>& parts, const char* between) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += between;
    text += parts[i];
  }
  return text;
}

// ---- Line classification, through a writer that notes every call.

std::vector<std::string>* journal = nullptr;

// A writer of these tests keeps no state of its own.
using test_writer_parts = csv_writer_parts<no_writer_state>;

int note_head(std::ostringstream&, const csv_writer_input&, const test_writer_parts&) {
  return 1;
}
int note_banner_begin(const csv_writer_input&, const test_writer_parts&) {
  journal->push_back("begin");
  return 1;
}
int note_banner_line(const std::string& line, const tag_instr&, const csv_writer_input&, const test_writer_parts&) {
  journal->push_back("banner:" + line);
  return 1;
}
// Leaves every rule to the dispatcher: a bodyfile's one group too.
group_opening note_group(std::ostream&, std::ostringstream&, const std::vector<std::string>& columns,
                         const csv_writer_input&, const test_writer_parts&) {
  journal->push_back("group:" + joined(columns, "|"));
  return {};
}
int note_short(const std::string& line, const csv_writer_input&, const test_writer_parts&) {
  journal->push_back("short:" + line);
  return 1;
}
int note_row(std::ostream&, std::vector<std::string_view>& cells, const csv_writer_input&, const test_writer_parts&) {
  journal->push_back("row:" + joined(cells, "|"));
  return 1;
}
// The journal's hooks with the line rules of the writer of kind.
csv_writer_hooks noting_writer(csv_writer_kind kind) {
  csv_writer_hooks hooks = *csv_writer_hooks_for(kind);
  hooks.write_head = writer_hook<note_head>;
  hooks.banner_begin = writer_hook<note_banner_begin>;
  hooks.banner_line = writer_hook<note_banner_line>;
  hooks.end_group = writer_hook<note_group>;
  hooks.short_row = writer_hook<note_short>;
  hooks.write_row = writer_hook<note_row>;
  hooks.write_line = nullptr;
  hooks.begin_source = nullptr;
  hooks.end_source = nullptr;
  return hooks;
}

struct classify_case {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> expected;
  csv_writer_kind kind = csv_writer_kind::html;
  std::function<void(quazel_tool_metadata&)> setup = nullptr;
};

// A comma-separated source whose banner named the columns Date, Time, Name.
void set_classify_source(quazel_tool_metadata& ctx) {
  set_source(ctx, "unused.csv", ",", {"Date", "Time", "Name"}, nullptr);
  ctx.conversion.tags.emplace_back("-----------", tag_line_unstored, 0);
  ctx.conversion.tags.emplace_back("Artifact:", html_title_line, 0);
  ctx.conversion.tags.emplace_back("Note:", 0, html_title_column);
}

// The journal of the lines handed over in chunks of chunk_lines lines, each ending with LF as the
// reader gives them (unless it ends with one already), and then what was printed on standard
// error, as "stderr:" and the text.
std::vector<std::string> classify(const classify_case& c, size_t chunk_lines) {
  quazel_tool_metadata ctx;
  set_classify_source(ctx);
  ctx.status_display = 0;
  if (c.setup) c.setup(ctx);
  std::ostringstream out;
  ctx.conversion.out = &out;
  const csv_writer_hooks noting = noting_writer(c.kind);
  csv_dispatch dispatch(ctx, &noting);
  std::vector<std::string> noted;
  journal = &noted;
  testing::internal::CaptureStderr();
  for (size_t at = 0; at < c.lines.size(); at += chunk_lines) {
    size_t end = std::min(c.lines.size(), at + chunk_lines);
    std::vector<std::string> chunk(c.lines.begin() + at, c.lines.begin() + end);
    for (std::string& line : chunk) {
      if (!line.ends_with('\n')) line += '\n';
    }
    dispatch_csv_lines(dispatch, chunk, static_cast<u32>(chunk.size()));
  }
  finish_csv_lines(dispatch);
  const std::string printed = testing::internal::GetCapturedStderr();
  if (!printed.empty()) noted.push_back("stderr:" + printed);
  journal = nullptr;
  return noted;
}

TEST(CsvDispatch, SortsEveryLineTheSameWhateverTheChunks) {
  const std::string rule(40, '-');
  const std::string long_separators(30, ',');
  std::vector<std::string> junk(14, "j,k");
  std::vector<std::string> junk_then_header = junk;
  junk_then_header.push_back("Date,Time,Name");
  junk_then_header.push_back("1,2,3");
  std::vector<std::string> junk_shorts;
  for (size_t i = 0; i < junk.size(); ++i) junk_shorts.push_back("short:j,k");
  // The header row the search did not reach is no line lost; the row after it is.
  std::vector<std::string> junk_passed_over = junk_shorts;
  junk_passed_over.push_back("stderr:note: 15 lines of unused.csv reached no output: no header row was found within "
                             "its first 14 lines (the first on line 1)\n");
  // Lines the banner parser does not count either: empty, blank and dropped ones.
  std::vector<std::string> spaced_header(14, "");
  spaced_header.insert(spaced_header.end(), 14, "  \t ");
  spaced_header.insert(spaced_header.end(), 14, ",,,");
  spaced_header.push_back("Date,Time,Name");
  spaced_header.push_back("1,2,3");
  // Blank lines are still short rows.
  std::vector<std::string> spaced_expected(14, "short:  \t ");
  spaced_expected.push_back("group:Date|Time|Name");
  spaced_expected.push_back("row:1|2|3");
  // A cell of 65 lines: the first 64 are held, then each is a row, the 65th too.
  std::vector<std::string> long_cell = {"Date,Time,Name", "1,\"start"};
  std::vector<std::string> long_cell_rows = {"group:Date|Time|Name", "row:1|\"start|"};
  for (int k = 1; k <= 63; ++k) {
    long_cell.push_back("middle " + std::to_string(k));
    long_cell_rows.push_back("row:middle " + std::to_string(k) + "||");
  }
  long_cell.insert(long_cell.end(), {"end\",3", "4,5,6"});
  long_cell_rows.insert(long_cell_rows.end(),
                        {"row:end\"|3|", "row:4|5|6",
                         "stderr:unused.csv: the quote opened on line 2 does not close within 64 lines or 1 MiB; "
                         "its lines are kept as rows of their own\n"});
  std::vector<std::string> cleanup_expected = junk_shorts;
  cleanup_expected.push_back("group:Date|Time|Name");
  cleanup_expected.push_back("row:1|2|3");

  const classify_case cases[] = {
      {"header by name, then rows", {"Date,Time,Name", "1,2,3", "4,5,6"},
       {"group:Date|Time|Name", "row:1|2|3", "row:4|5|6"}},
      {"blanks before the name", {"  Date, Time ,Name"}, {"group:Date|Time|Name"}},
      {"the name after other text is a row", {"Date,Time,Name", "x Date,b,c"},
       {"group:Date|Time|Name", "row:x Date|b|c"}},
      {"a trailing separator names no column", {"Date,Time,Name,", "1,2,3,"},
       {"group:Date|Time|Name", "row:1|2|3|"}},
      {"banner lines, stored or not", {"Artifact: a", rule},
       {"begin", "banner:Artifact: a", "begin"}},
      {"a tag without line flags marks no banner line", {"Date,Time,Name", "Note: x,y,z"},
       {"group:Date|Time|Name", "row:Note: x|y|z"}},
      {"header by count right after a banner line",
       {"Date,Time,Name", "1,2,3", "Artifact: b", "When,Who,What", "4,5,6"},
       {"group:Date|Time|Name", "row:1|2|3", "begin", "banner:Artifact: b",
        "group:When|Who|What", "row:4|5|6"}},
      {"empty and dropped lines keep the banner mark",
       {"Date,Time,Name", "Artifact: b", "", ",,,,", "When,Who,What"},
       {"group:Date|Time|Name", "begin", "banner:Artifact: b", "group:When|Who|What"}},
      {"no header by count after a row", {"Date,Time,Name", "When,Who,What"},
       {"group:Date|Time|Name", "row:When|Who|What"}},
      {"short separator lines are dropped, long ones are rows",
       {"Date,Time,Name", ",,,,,", long_separators},
       {"group:Date|Time|Name", "row:" + std::string(30, '|')}},
      {"a row short of cells gets empty ones", {"Date,Time,Name", "1,2", "no separator"},
       {"group:Date|Time|Name", "row:1|2|", "short:no separator",
        "stderr:note: 1 line of unused.csv reached no output: it holds no separator (line 3)\n"}},
      {"the cleanup writer copies a row short of cells", {"Date,Time,Name", "1,2"},
       {"group:Date|Time|Name", "short:1,2"}, csv_writer_kind::cleanup},
      {"the split writer pads a row short of more than its overflow cell", {"Date,Time,Name,Size", "1,2"},
       {"group:Date|Time|Name|Size", "row:1|2||"}, csv_writer_kind::split},
      {"a quoted field keeps its separator", {"Date,Time,Name", "1,\"a,b\",3"},
       {"group:Date|Time|Name", "row:1|\"a,b\"|3"}},
      {"extra values follow the fields", {"Date,Time,Name", "1,2,3"},
       {"group:Date|Time|Name", "row:1|2|3|x|y"}, csv_writer_kind::html,
       [](quazel_tool_metadata& ctx) { ctx.conversion.extra_columns = {{"b", "y"}, {"a", "x"}}; }},
      {"a header below min_columns opens no group", {"Date,Time", "1,2,3"}, {"short:1,2,3"},
       csv_writer_kind::html, [](quazel_tool_metadata& ctx) { ctx.banner.min_columns = 3; }},
      {"a header of exactly min_columns takes rows", {"Date,Time,Name", "1,2,3"},
       {"group:Date|Time|Name", "row:1|2|3"}, csv_writer_kind::html,
       [](quazel_tool_metadata& ctx) { ctx.banner.min_columns = 3; }},
      {"empty lines go to the cleanup writer", {"Date,Time,Name", "", "1,2,3"},
       {"group:Date|Time|Name", "short:", "row:1|2|3"}, csv_writer_kind::cleanup},
      {"one cell short is a row for the SQLite writer", {"Date,Time,Name", "1,2", "1"},
       {"group:Date|Time|Name", "row:1|2|", "short:1",
        "stderr:note: 1 line of unused.csv reached no output: it holds no separator (line 3)\n"},
       csv_writer_kind::sqlite},
      {"one cell short is a row for the split writer", {"Date,Time,Name", "1,2"},
       {"group:Date|Time|Name", "row:1|2|"}, csv_writer_kind::split},
      {"without a separator short lines go and a line is no header",
       {"a,b", "Date and Time and Name and so on", "1 and 2 and 3 and still more text"},
       {"short:Date and Time and Name and so on", "short:1 and 2 and 3 and still more text",
        "stderr:note: 3 lines of unused.csv reached no output: they hold no separator (lines 1-3)\n"},
       csv_writer_kind::html,
       [](quazel_tool_metadata& ctx) { ctx.banner.separator.clear(); }},
      {"a bodyfile's first line opens its one group",
       {"x - ver: 1; (c) Quazel LLC and the rest", "0|a|1", "0|b|2"},
       {"group:md5|name|inode", "row:0|a|1", "row:0|b|2"}, csv_writer_kind::html,
       [](quazel_tool_metadata& ctx) {
         ctx.banner.is_bodyfile = 1;
         ctx.banner.separator = "|";
         ctx.conversion.columns = {"md5", "name", "inode"};
         ctx.conversion.first_column_name = "md5";
       }},
      // The header's first cell must be the name, not begin with it.
      {"a first cell that begins with the name is a row", {"Date,Time,Name", "Date-1,2,3", " \"Date\" ,x,y"},
       {"group:Date|Time|Name", "row:Date-1|2|3", "group:\"Date\"|x|y"}},
      {"a header line indented by TABs", {"\t\t\tDate,Time,Name", "1,2,3"}, {"group:Date|Time|Name", "row:1|2|3"}},
      {"a second mark before the header is dropped", {"\xEF\xBB\xBF" "Date,Time,Name", "1,2,3"},
       {"group:Date|Time|Name", "row:1|2|3"}, csv_writer_kind::json},
      {"lines before the first header are no records", {"Logon report,,,", "Date,Time,Name", "1,2,3"},
       {"short:Logon report,,,", "group:Date|Time|Name", "row:1|2|3",
        "stderr:note: 1 line of unused.csv before its header row reached no output (line 1)\n"},
       csv_writer_kind::json},
      {"a header whose first name is empty",
       {",Date,Time,Name", "0,1,2,3", ",Date-2,x,y"},
       {"group:|Date|Time|Name", "row:0|1|2|3", "row:|Date-2|x|y"}, csv_writer_kind::json,
       [](quazel_tool_metadata& ctx) {
         ctx.conversion.columns = {"", "Date", "Time", "Name"};
         ctx.conversion.first_column_name = "Date";
       }},
      {"a quoted name keeps the separator it holds", {"Date,\"Time, zone\",Name", "1,\"2, 3\",4"},
       {"group:Date|\"Time, zone\"|Name", "row:1|\"2, 3\"|4"}},
      // Quoted fields over several lines.
      {"a quoted field holding line ends is one row",
       {"Date,Time,Name", "1,\"two", "", "lines, and more\",3", "4,5\" disk,6", "7,\"\"\"quoted\"\" ,", "\"\"\",9"},
       {"group:Date|Time|Name", "row:1|\"two\n\nlines, and more\"|3", "row:4|5\" disk|6",
        "row:7|\"\"\"quoted\"\" ,\n\"\"\"|9"}},
      {"line ends and blanks inside a cell stay as the source has them",
       {"Date,Time,Name\r\n", "1,\"a\n", "b\r\n", "  c \r\n", "d\"  ,3 \r\n"},
       {"group:Date|Time|Name", "row:1|\"a\nb\r\n  c \r\nd\"|3"}},
      // Each line of a row that is not taken whole is a row of its own, none dropped.
      {"a joined row short of fields is taken line by line",
       {"Date,Time,Name", "1,\"a", "b\"", "4,5,6"},
       {"group:Date|Time|Name", "row:1|\"a|", "row:b\"||", "row:4|5|6"}},
      {"a quote open at the end of the source", {"Date,Time,Name", "1,2,3", "4,\"never", "closed"},
       {"group:Date|Time|Name", "row:1|2|3", "row:4|\"never|", "row:closed||",
        "stderr:unused.csv: the quote opened on line 3 does not close before the end of the source; its "
        "lines are kept as rows of their own\n"}},
      {"a blank line a quote held is no row, JSON", {"Date,Time,Name", "4,\"never", "\r ", "closed"},
       {"group:Date|Time|Name", "row:4|\"never|", "row:closed||", "stderr:unused.csv: the quote opened on line 2 "
        "does not close before the end of the source; its lines are kept as rows of their own\n"},
       csv_writer_kind::json},
      {"a quote open at the end of the source, SQLite", {"Date,Time,Name", "4,\"never", "closed"},
       {"group:Date|Time|Name", "row:4|\"never|", "row:closed||", "stderr:unused.csv: the quote opened on line 2 "
        "does not close before the end of the source; its lines are kept as rows of their own\n"},
       csv_writer_kind::sqlite},
      {"a quote open at the end of the source, cleanup", {"Date,Time,Name", "4,\"never", "closed"},
       {"group:Date|Time|Name", "short:4,\"never", "short:closed", "stderr:unused.csv: the quote opened on line 2 "
        "does not close before the end of the source; its lines are kept as rows of their own\n"},
       csv_writer_kind::cleanup},
      {"a quote that does not close within 64 lines", long_cell, long_cell_rows},
      // Told once, of the first line; not of a CR in quotes, before the LF, trailing the text, or
      // with less than a row after it.
      {"CRs that look like line ends",
       {"Date,Time,Name\r\r\n", "1,\"a\rb\",3", "1,a\rb,3", "4,5,6\r7,8,9", "1,2,3\r4,5,6"},
       {"group:Date|Time|Name", "row:1|\"a\rb\"|3", "row:1|a\rb|3", "row:4|5|6\r7|8|9", "row:1|2|3\r4|5|6",
        "stderr:unused.csv: line 4 holds a CR that no LF follows and a row after it (the line end of an old Mac file?); a line ends "
        "only at LF, so the rows such CRs seem to end are read as one line\n"}},
      {"no header within the first lines: the rest is passed over", junk_then_header,
       junk_passed_over},
      {"the cleanup writer goes on looking", junk_then_header, cleanup_expected,
       csv_writer_kind::cleanup},
      {"empty, blank and dropped lines do not use up the search", spaced_header,
       spaced_expected, csv_writer_kind::json},
  };
  for (const classify_case& c : cases) {
    for (size_t chunk = 1; chunk <= c.lines.size(); ++chunk) {
      SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk) + " lines");
      EXPECT_EQ(classify(c, chunk), c.expected);
    }
  }
}

// A quote opens a field only where blanks and TABs alone stand before it: a CR among a line's
// leading blanks keeps it from opening the first field under the line rules of every writer,
// those that trim their lines (HTML) as those that do not, whether it closes on the line, on the
// next line or never; a CR that opens the line is none of its text, and a header row is found
// alike.
TEST(CsvDispatch, EveryWriterCutsARowWithACrBeforeAQuoteAlike) {
  const std::vector<std::string> lines = {
      "\t\r\"Date\",Time,Name", "\t\r\"x,y\",z", " \r\t\"a,b\",c", "\t \t\"q,r\",s,t", "u,\t\r\"v,w\"",
      "\r\t\"p,q\",r,s", "\t\r\"open,2,3", "4\",5,6", "\t\r\"left,open", "7\",8,9", " \r\"never,1,2", "end,1,\r\"2"};
  const std::vector<std::string> expected = {
      "group:\"Date\"|Time|Name", "row:\"x|y\"|z", "row:\"a|b\"|c", "row:\"q,r\"|s|t", "row:u|\"v|w\"",
      "row:\"p,q\"|r|s", "row:\"open|2|3", "row:4\"|5|6", "row:\"left|open|", "row:7\"|8|9", "row:\"never|1|2",
      "row:end|1|\"2",
      "stderr:unused.csv: line 1 holds a CR that no LF follows and a row after it (the line end of an old Mac "
      "file?); a line ends only at LF, so the rows such CRs seem to end are read as one line\n"};
  const std::pair<const char*, csv_writer_kind> writers[] = {{"HTML", csv_writer_kind::html},
                                                              {"JSON", csv_writer_kind::json},
                                                              {"SQLite", csv_writer_kind::sqlite},
                                                              {"split", csv_writer_kind::split}};
  for (const auto& [name, kind] : writers) {
    for (const size_t chunk : {size_t{1}, size_t{2}, lines.size()}) {
      SCOPED_TRACE(std::string(name) + ", chunks of " + std::to_string(chunk) + " lines");
      EXPECT_EQ(classify({"CR before a quote", lines, {}, kind}, chunk), expected);
    }
  }
}

// Rows whose quoted fields hold line ends, through the JSON writer with the reader's chunks
// cut at every size: the same records, each line end inside a cell as the source has it (a bare
// LF in a CR LF source, a CR LF in an LF source), and a quote that never closes reported.
TEST(CsvDispatch, QuotedLineEndsJoinWhateverTheChunkSize) {
  struct source_case {
    const char* name;
    std::string source;
    std::string expected;
    int quote_line;  // where the quote that never closes opens, counted in the source's lines
  };
  const source_case cases[] = {
      {"CR LF source",
       "Date,Time,Name\r\n"
       "1,\"line one\nline two\",3\r\n"
       "4,5\" disk,6\r\n"
       "7,\"a, \"\"b\"\"\r\n\r\nc\",9\r\n"
       "8,\"never closed,9\r\n"
       "10,11,12\r\n",
       "{\"Date\": \"1\", \"Time\": \"\\\"line one\\nline two\\\"\", \"Name\": \"3\"}\n"
       "{\"Date\": \"4\", \"Time\": \"5\\\" disk\", \"Name\": \"6\"}\n"
       "{\"Date\": \"7\", \"Time\": \"\\\"a, \\\"\\\"b\\\"\\\"\\r\\n\\r\\nc\\\"\", \"Name\": \"9\"}\n"
       // the quote never closes: the lines are rows as they stand
       "{\"Date\": \"8\", \"Time\": \"\\\"never closed\", \"Name\": \"9\"}\n"
       "{\"Date\": \"10\", \"Time\": \"11\", \"Name\": \"12\"}\n",
       8},
      {"LF source",
       "Date,Time,Name\n"
       "1,\"line one\r\nline two\n  indented \r\n\",3\n"
       "8,\"never closed,9\n"
       "10,11,12",
       "{\"Date\": \"1\", \"Time\": \"\\\"line one\\r\\nline two\\n  indented \\r\\n\\\"\", \"Name\": \"3\"}\n"
       "{\"Date\": \"8\", \"Time\": \"\\\"never closed\", \"Name\": \"9\"}\n"
       "{\"Date\": \"10\", \"Time\": \"11\", \"Name\": \"12\"}\n",
       6},
  };
  temp_folder folder("csv_driver_quoted");
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.file("quoted.csv");
  for (const source_case& c : cases) {
    folder.put("quoted.csv", c.source);
    const std::string message = path + ": the quote opened on line " +
                                std::to_string(c.quote_line) +
                                " does not close before the end of the source; its lines are kept as rows of their own\n";
    std::vector<u32> sizes = {uni::fileio::default_chunk_bytes};
    for (u32 size = 1; size <= c.source.size() + 1; ++size) sizes.push_back(size);
    for (u32 size : sizes) {
      SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(size) + " bytes");
      quazel_tool_metadata ctx;
      set_source(ctx, path, ",", {"Date", "Time", "Name"}, nullptr);
      ctx.status_display = 0;
      ctx.options.to_json = 1;
      ctx.options.flat = 1;
      testing::internal::CaptureStderr();
      const conversion result = convert(ctx, size);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
      EXPECT_TRUE(result.ok);
      EXPECT_EQ(result.text, c.expected);
    }
  }
}

// The banner of the chunk tests' sources, up to the group's title.
const std::string run_keys_banner =
    "dorvel - 64 ver: 1.31; (c) Quazel LLC\n"
    "License: L7c2 issued to the lab\n"
    "Run time: 2024-03-11 14:22:05; UTC\n"
    "cmd line: dorvel64 -hive SOFTWARE -csv;\n"
    "-------------------------------------------------------------------------------\n"
    "Artifact: Run keys\n";

// Every writer that writes a text gives the same text whatever the size of the reads, so that
// an edge of the read buffer falls on every byte: inside a quoted cell over several lines, on
// a separator inside quotes, inside a line longer than many reads, on a CR LF, and at the end of
// a source without a last LF; from the file, and from the bytes the banner read took.
TEST(CsvConvertChunks, EveryReadSizeGivesTheSameText) {
  const std::string banner = run_keys_banner + "date,time,name,data\r\n";
  struct source_case {
    const char* name;
    std::string rows;  // after the banner and the header row
  };
  const source_case cases[] = {
      {"quoted cell over several lines", "1,2,\"one\r\ntwo\n\nthree\",x\r\n3,4,\"a\r\n\",y\r\n5,6,7,8\r\n"},
      {"separators inside quotes", "1,\"2,3\",\"a, \"\"b\"\", c\",d\n \"x,y\" ,5,6,7\n"},
      {"line longer than many reads", "1,2,!*<[name;size]><" + std::string(90, 'n') + ";10>,d\n3,4," +
                                          std::string(70, 'z') + ",e\r\n"},
      {"no last LF", "1,2,3,4\n5,6,\"7,8\",9"},
      {"no last LF after a CR", "1,2,3,4\r\n5,6,7,8\r"},
      {"quote that never closes, no last LF", "1,2,\"3,4\n5,6,7,8"},
  };
  struct writer_case {
    const char* name;
    std::function<void(quazel_tool_metadata&)> set;
  };
  const writer_case writers[] = {
      {"JSON", [](quazel_tool_metadata& ctx) { ctx.options.to_json = 1; }},
      {"HTML", [](quazel_tool_metadata& ctx) { ctx.options.to_html = 1; }},
      {"cleanup", [](quazel_tool_metadata& ctx) {
         ctx.options.cleanup = 1;
         ctx.options.change_separator = 1;
         ctx.options.new_separator = "|";
       }},
  };
  temp_folder folder("csv_driver_chunks");
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.file("source.csv");
  for (const source_case& c : cases) {
    const std::string source = banner + c.rows;
    folder.put("source.csv", source);
    for (const writer_case& w : writers) {
      auto convert_at = [&](u32 chunk, bool from_banner_bytes) {
        quazel_tool_metadata ctx;
        ctx.status_display = 0;
        w.set(ctx);
        std::vector<u8> whole_source;
        EXPECT_TRUE(read_csv_banner(ctx, path, &whole_source));
        testing::internal::CaptureStderr();
        const conversion result = convert(ctx, chunk, from_banner_bytes ? &whole_source : nullptr);
        testing::internal::GetCapturedStderr();
        return result;
      };
      const conversion whole = convert_at(uni::fileio::default_chunk_bytes, false);
      ASSERT_TRUE(whole.ok) << c.name << ", " << w.name;
      ASSERT_NE(whole.text.find('5'), std::string::npos) << c.name << ", " << w.name << ": " << whole.text;
      // Reads of 1 to 64 bytes put an edge on every byte of every row; the last sizes end the
      // source in the read that begins it, or just before.
      std::vector<u32> sizes;
      for (u32 size = 1; size <= 64; ++size) sizes.push_back(size);
      for (u32 size = static_cast<u32>(source.size()) - 1; size <= source.size() + 1; ++size) sizes.push_back(size);
      for (const u32 chunk : sizes) {
        SCOPED_TRACE(std::string(c.name) + ", " + w.name + ", reads of " + std::to_string(chunk) + " bytes");
        const bool from_banner_bytes = chunk % 2 == 0;
        const conversion cut = convert_at(chunk, from_banner_bytes);
        EXPECT_TRUE(cut.ok);
        ASSERT_EQ(cut.text, whole.text);
      }
    }
  }
}

// A line is sorted (banner line, line of separators alone, row) from its text with its blanks,
// whether the writer trims its lines (HTML) or not (JSON): a rule with a blank before it, or
// blanks around separators, must not be a banner line or nothing in one output and a row in the
// other. Both hold the four rows: 1, 5 (no header row: no banner line came before it), the
// empty one and 9.
TEST(CsvConvertChunks, EveryWriterSortsALineWithItsBlanksAlike) {
  const std::string source =
      run_keys_banner +
      "date,time,name,data\n"
      "1,2,3,4\n"
      " -------------------------------------------------------------------------------\n"
      "5,6,7,8\n"
      "  ,,,  \n"
      "9,10,11,12\n";
  temp_folder folder("csv_driver_blanks");
  ASSERT_FALSE(folder.path().empty());
  folder.put("source.csv", source);
  auto converted = [&](bool json) {
    quazel_tool_metadata ctx;
    ctx.status_display = 0;
    if (json) {
      ctx.options.to_json = 1;
    } else {
      ctx.options.to_html = 1;
    }
    EXPECT_TRUE(read_csv_banner(ctx, folder.file("source.csv"), nullptr));
    testing::internal::CaptureStderr();
    const conversion result = convert(ctx);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(result.ok);
    return result.text;
  };
  auto count = [](const std::string& text, const std::string& mark) {
    size_t found = 0;
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) ++found;
    return found;
  };
  const size_t json_records = count(converted(true), "\n      {\n");
  const size_t html_rows = count(converted(false), "\n   <tr>\n");
  EXPECT_EQ(json_records, html_rows);
  EXPECT_EQ(json_records, 4u);
}

// A row hook whose output fails at the row "2": the journal notes it like note_row.
int failing_row(std::ostream& out, std::vector<std::string_view>& cells, const csv_writer_input& in,
                const test_writer_parts& conv) {
  note_row(out, cells, in, conv);
  return cells[0] == "2" ? hook_output_failed : 1;
}

TEST(CsvDispatch, AFailedOutputStopsTheSource) {
  const std::vector<std::string> lines = {"Date,Time,Name", "1,1,a", "2,2,b", "3,3,c", "Artifact: x", "4,4,d"};
  for (size_t chunk_lines : {size_t(1), size_t(2), size_t(10)}) {
    SCOPED_TRACE(std::to_string(chunk_lines) + " lines a chunk");
    quazel_tool_metadata ctx;
    set_classify_source(ctx);
    std::ostringstream out;
    ctx.conversion.out = &out;
    csv_writer_hooks failing = noting_writer(csv_writer_kind::html);
    failing.write_row = writer_hook<failing_row>;
    csv_dispatch dispatch(ctx, &failing);
    std::vector<std::string> noted;
    journal = &noted;
    size_t chunks_taken = 0;
    for (size_t at = 0; at < lines.size(); at += chunk_lines) {
      std::vector<std::string> chunk(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                     lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), at + chunk_lines)));
      // The reader stops at the first 0.
      if (dispatch_csv_lines(dispatch, chunk, static_cast<u32>(chunk.size())) == 0) break;
      ++chunks_taken;
    }
    finish_csv_lines(dispatch);
    journal = nullptr;
    EXPECT_TRUE(dispatch.output_failed);
    EXPECT_EQ(noted, (std::vector<std::string>{"group:Date|Time|Name", "row:1|1|a", "row:2|2|b"}));
    EXPECT_EQ(chunks_taken, 2 / chunk_lines);
  }
}

TEST(CsvDispatch, RefusesWithoutOutputOrLines) {
  quazel_tool_metadata ctx;
  set_classify_source(ctx);
  csv_dispatch dispatch(ctx, nullptr);
  std::vector<std::string> lines = {"Date,Time,Name", "1,2,3"};
  EXPECT_EQ(dispatch_csv_lines(dispatch, lines, 2), 0u) << "no output stream";
  std::ostringstream out;
  ctx.conversion.out = &out;
  std::vector<std::string> none;
  EXPECT_EQ(dispatch_csv_lines(dispatch, none, 0), 0u);
  out.setstate(std::ios::badbit);
  EXPECT_EQ(dispatch_csv_lines(dispatch, lines, 2), 0u) << "a stream that failed";
  EXPECT_EQ(ctx.conversion.head_pending, 1) << "nothing was touched";
  out.clear();
  EXPECT_EQ(dispatch_csv_lines(dispatch, lines, 2), 2u);
  uni::fileio reader;
  ctx.conversion.out = nullptr;
  std::vector<std::string_view> views(lines.begin(), lines.end());
  EXPECT_EQ(process_csv_lines(reader, dispatch, views, 2, 0, line_room()), 0u) << "the callback stops without an output";
}

// ---- The driver.

class CsvConvert : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    path_ = folder_.file("run.csv");
    folder_.put("run.csv", "Date,Time,Name\n1,2,3\n");
    set_source(ctx_, path_, ",", {"Date", "Time", "Name"}, nullptr);
    ctx_.options.to_html = 1;
  }

  temp_folder folder_{"csv_driver"};
  std::string path_;
  quazel_tool_metadata ctx_;
};

TEST_F(CsvConvert, RefusesWhatItCannotConvert) {
  struct refusal_case {
    const char* name;
    std::function<void(quazel_tool_metadata&)> setup;
  };
  const refusal_case cases[] = {
      {"no source path", [](quazel_tool_metadata& ctx) { ctx.banner.source_path.clear(); }},
      {"no columns from the banner",
       [](quazel_tool_metadata& ctx) { ctx.source_columns.clear(); }},
      {"a source that does not open",
       [](quazel_tool_metadata& ctx) { ctx.banner.source_path += ".missing"; }},
      {"more pairs than columns",
       [](quazel_tool_metadata& ctx) {
         for (int i = 0; i < 4; ++i) ctx.options.pair_map[i] = csv_formating();
       }},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    quazel_tool_metadata ctx;
    set_source(ctx, path_, ",", {"Date", "Time", "Name"}, nullptr);
    ctx.options.to_html = 1;
    c.setup(ctx);
    conversion result = convert(ctx);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "") << "nothing written";
  }
}

int output_fails(std::ostream&, std::vector<std::string_view>&, const csv_writer_input&, const test_writer_parts&) {
  return hook_output_failed;
}

// The caller reports by how the conversion ended: header rows that all fell short of the
// producing tool's minimum, or a writer's output that failed, apart from any other failure.
TEST_F(CsvConvert, TellsHowTheConversionEnded) {
  csv_writer_hooks failing_rows = html_writer_hooks;
  failing_rows.write_row = writer_hook<output_fails>;
  struct end_case {
    const char* name;
    int min_columns;
    const csv_writer_hooks* writer;
    csv_conversion expected;
    bool written;  // the document is written and closed; else nothing is written
  };
  const end_case cases[] = {
      {"converted", 2, &html_writer_hooks, csv_conversion::converted, true},
      {"every header row too short", 4, &html_writer_hooks, csv_conversion::header_too_short, false},
      {"a writer's output failed", 2, &failing_rows, csv_conversion::output_failed, true},
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.name);
    set_source(ctx_, path_, ",", {"Date", "Time", "Name"}, nullptr);
    ctx_.banner.min_columns = c.min_columns;
    std::ostringstream out;
    EXPECT_EQ(convert_csv_file(out, ctx_, c.writer), c.expected);
    if (c.written) {
      EXPECT_NE(out.str().find("</html>"), std::string::npos) << "the document is closed all the same";
    } else {
      EXPECT_EQ(out.str(), "");
    }
  }
}

// A source whose header rows all fall short of the producing tool's minimum is refused before a
// byte of it is written, by every writer, however long it is: what went out of it could not be
// taken back from a pipe. The verdict is the one the conversion itself would reach under each
// writer's rules: the cleanup writer, which copies every line, takes a header row with enough
// names wherever it comes; the others give up the header search after its first lines.
TEST_F(CsvConvert, ASourceRefusedForItsHeaderRowsIsJudgedBeforeAnythingIsWritten) {
  std::string many_rows;
  for (int i = 0; i < 20; ++i) many_rows += std::to_string(i) + "," + std::to_string(i) + "\n";
  struct judged_case {
    const char* name;
    std::string source;
    csv_writer_kind kind;
    csv_conversion expected;
  };
  const judged_case cases[] = {
      {"every header row short, html", "Date,Time\n" + many_rows, csv_writer_kind::html, csv_conversion::header_too_short},
      {"every header row short, json", "Date,Time\n" + many_rows, csv_writer_kind::json, csv_conversion::header_too_short},
      {"every header row short, cleanup", "Date,Time\n" + many_rows, csv_writer_kind::cleanup,
       csv_conversion::header_too_short},
      {"a long header row after the header search, html", "Date,Time\n" + many_rows + "Date,Time,Name\n5,6,7\n",
       csv_writer_kind::html, csv_conversion::header_too_short},
      {"a long header row after the header search, cleanup", "Date,Time\n" + many_rows + "Date,Time,Name\n5,6,7\n",
       csv_writer_kind::cleanup, csv_conversion::converted},
      {"a long header row within the search, json", "Date,Time\n1,2\nDate,Time,Name\n5,6,7\n" + many_rows,
       csv_writer_kind::json, csv_conversion::converted},
      {"a long header row within the search, cleanup", "Date,Time\n1,2\nDate,Time,Name\n5,6,7\n" + many_rows,
       csv_writer_kind::cleanup, csv_conversion::converted},
  };
  for (const judged_case& c : cases) {
    for (u32 chunk_bytes : {u32(64), uni::fileio::default_chunk_bytes}) {
      SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk_bytes) + " bytes");
      folder_.put("run.csv", c.source);
      set_source(ctx_, path_, ",", {"Date", "Time"}, nullptr);
      ctx_.banner.min_columns = 3;
      std::ostringstream out;
      testing::internal::CaptureStderr();
      const csv_conversion result = convert_csv_file(out, ctx_, csv_writer_hooks_for(c.kind), chunk_bytes).how;
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(result, c.expected);
      if (c.expected == csv_conversion::header_too_short) {
        EXPECT_EQ(out.str(), "") << "nothing of a refused source is written";
        EXPECT_EQ(err, "") << "nor told of its lines";
      } else {
        // The group found after the judging pass is the one the conversion opens.
        EXPECT_NE(out.str().find("5"), std::string::npos) << out.str();
        EXPECT_NE(out.str().find("Name"), std::string::npos) << out.str();
      }
    }
  }
}

// A stream buffer that writes over the source file's header row at its first write (the opening
// text a writer writes before any line is read), so that the conversion reads another header row
// than the one its judging pass read.
class header_changing_output : public std::stringbuf {
 public:
  header_changing_output(std::string path, std::string header) : path_(std::move(path)), header_(std::move(header)) {}

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (!changed_) {
      std::fstream source(path_, std::ios::in | std::ios::out | std::ios::binary);
      source.write(header_.data(), static_cast<std::streamsize>(header_.size()));
      changed_ = source.good();
    }
    return std::stringbuf::xsputn(text, count);
  }

 private:
  std::string path_;
  std::string header_;
  bool changed_ = false;
};

// A source that the conversion reads otherwise than the pass that judged it (its header row
// rewritten in between) is refused only once its text went out: that is told as a read that
// failed, the document left without its closing text, never as a refusal that wrote nothing.
TEST_F(CsvConvert, ASourceThatChangesAfterItsJudgingEndsAsAReadFailure) {
  folder_.put("run.csv", "Date,Time,Name\n1,2,3\n");
  set_source(ctx_, path_, ",", {"Date", "Time", "Name"}, nullptr);
  ctx_.banner.min_columns = 3;
  header_changing_output changer(path_, "Date,Time;Name\n");
  std::ostream out(&changer);
  const csv_conversion_outcome result = convert_csv_file(out, ctx_, &json_writer_hooks);
  EXPECT_EQ(result.how, csv_conversion::read_failed);
  EXPECT_EQ(result.read_failure, "it changed while it was read");
  EXPECT_NE(changer.str(), "");
  EXPECT_EQ(changer.str().find('}'), std::string::npos) << changer.str();
}

// ---- The dispatcher alone takes a source's header row.

// Every hook call, with what ctx.first_header_pending() said in it.
std::vector<std::string>* hook_states = nullptr;

int note_state(const char* hook, const test_writer_parts& conv) {
  hook_states->push_back(std::string(hook) + (conv.group.first_header_pending() ? ": pending" : ": taken"));
  return 1;
}
int state_begin(std::ostream&, const csv_writer_input&, const test_writer_parts& conv) {
  return note_state("begin", conv);
}
int state_head(std::ostringstream&, const csv_writer_input&, const test_writer_parts& conv) {
  return note_state("head", conv);
}
int state_banner_begin(const csv_writer_input&, const test_writer_parts&) { return 1; }
int state_banner(const std::string&, const tag_instr&, const csv_writer_input&, const test_writer_parts& conv) {
  return note_state("banner", conv);
}
group_opening state_group(std::ostream&, std::ostringstream&, const std::vector<std::string>&, const csv_writer_input&,
                          const test_writer_parts& conv) {
  return {.result = note_state("group", conv)};
}
int state_short(const std::string&, const csv_writer_input&, const test_writer_parts& conv) {
  return note_state("short", conv);
}
int state_row(std::ostream&, std::vector<std::string_view>&, const csv_writer_input&, const test_writer_parts& conv) {
  return note_state("row", conv);
}
int state_end(std::ostream&, std::ostringstream&, const csv_writer_input&, const test_writer_parts& conv, bool) {
  return note_state("end", conv);
}

// A writer that changes nothing sees the first header row still pending in its end_group and
// taken from then on: the dispatcher clears the state once that call returns, a header row
// that falls short leaves it set, and the next conversion starts with it set again.
TEST_F(CsvConvert, TheDispatcherTakesTheFirstHeaderRowOnce) {
  const csv_writer_hooks recording = {writer_hook<state_head>,  writer_hook<state_banner_begin>,        writer_hook<state_banner>,
                                      writer_hook<state_group>, writer_hook<state_short>, writer_hook<state_row>,
                                      writer_hook<state_begin>, writer_hook<state_end>,   false,
                                      false,                    false,                    false,
                                      nullptr};
  struct header_case {
    const char* name;
    const char* source;
    int min_columns;
    std::vector<std::string> expected;
  };
  const header_case cases[] = {
      {"two groups",
       "Logon report,,,\nDate,Time,Name\n1,2,3\nArtifact: b\nWhen,Who,What\n4,5,6\n", 2,
       {"begin: pending", "head: pending", "short: pending", "group: pending", "row: taken", "banner: taken",
        "group: taken", "row: taken", "end: taken"}},
      {"a header row short of names", "Date,Time\n1,2\nDate,Time,Name\n4,5,6\n", 3,
       {"begin: pending", "head: pending", "short: pending", "group: pending", "row: taken", "end: taken"}},
  };
  for (const header_case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.put("run.csv", c.source);
    set_source(ctx_, path_, ",", {"Date", "Time", "Name"}, nullptr);
    ctx_.conversion.tags.emplace_back("Artifact:", html_title_line, 0);
    ctx_.banner.min_columns = c.min_columns;
    // Twice on one context: the second conversion does not inherit the first one's header.
    for (int run = 0; run < 2; ++run) {
      std::vector<std::string> seen;
      hook_states = &seen;
      std::ostringstream out;
      convert_csv_file(out, ctx_, &recording);
      hook_states = nullptr;
      EXPECT_EQ(seen, c.expected) << "run " << run;
    }
  }
}

// ---- The dispatcher alone marks a group that took rows.

// Takes every row but one whose first cell is "skip"; notes at each group and at the end
// whether the group before took a row.
int rows_but_skip(std::ostream&, std::vector<std::string_view>& cells, const csv_writer_input&,
                  const test_writer_parts&) {
  return cells[0] == "skip" ? 0 : 1;
}
int note_rows_taken(const char* hook, const test_writer_parts& conv) {
  hook_states->push_back(std::string(hook) + (conv.group.group_has_rows ? ": rows" : ": none"));
  return 1;
}
group_opening rows_group(std::ostream&, std::ostringstream&, const std::vector<std::string>&, const csv_writer_input&,
                         const test_writer_parts& conv) {
  return {.result = note_rows_taken("group", conv)};
}
int rows_end(std::ostream&, std::ostringstream&, const csv_writer_input&, const test_writer_parts& conv, bool) {
  return note_rows_taken("end", conv);
}

// A group has rows once its writer took one (a result other than 0), whatever the writer keeps,
// and none again at the next header row.
TEST_F(CsvConvert, TheDispatcherMarksAGroupThatTookRows) {
  const csv_writer_hooks counting = {writer_hook<note_head>,  writer_hook<note_banner_begin>,           writer_hook<note_banner_line>,
                                     writer_hook<rows_group>, writer_hook<note_short>,     writer_hook<rows_but_skip>,
                                     nullptr,                 writer_hook<rows_end>,       false,
                                     true,                    false,                       false,
                                     nullptr};
  folder_.put("run.csv", "Date,Time,Name\nskip,1,2\nArtifact: b\nDate,Time,Name\n4,5,6\n");
  set_source(ctx_, path_, ",", {"Date", "Time", "Name"}, nullptr);
  ctx_.conversion.tags.emplace_back("Artifact:", html_title_line, 0);
  std::vector<std::string> seen;
  std::vector<std::string> noted;
  hook_states = &seen;
  journal = &noted;
  std::ostringstream out;
  convert_csv_file(out, ctx_, &counting);
  hook_states = nullptr;
  journal = nullptr;
  EXPECT_EQ(seen, (std::vector<std::string>{"group: none", "group: none", "end: rows"}));
}

// A writer whose groups' rows may all come from their lines: write_line notes the line, and
// leaves one holding "cut" to write_row; write_row takes every row but a "skip" one.
group_opening lines_group(std::ostream&, std::ostringstream&, const std::vector<std::string>& columns,
                          const csv_writer_input&, const test_writer_parts&) {
  journal->push_back("group:" + joined(columns, "|"));
  return {.result = 1, .rows_from_lines = true};
}
int note_line(std::ostream&, padded_line line, const csv_writer_input&, const test_writer_parts&) {
  if (line.text().find("cut") != std::string_view::npos) return hook_row_not_written;
  journal->push_back("line:" + std::string(line.text()));
  return 1;
}
int note_row_but_skip(std::ostream& out, std::vector<std::string_view>& cells, const csv_writer_input& in,
                      const test_writer_parts& conv) {
  if (cells[0] == "skip") return 0;
  return note_row(out, cells, in, conv);
}

// The dispatcher answers "has the group's first row gone out?" for every writer: a group's
// rows are offered to write_line only once its writer took its first row through write_row
// (which names the group and opens its table, array or file), in every group and whatever the
// writer makes of the later rows.
TEST_F(CsvConvert, AGroupsFirstRowIsNeverOfferedStraightFromItsLine) {
  csv_writer_hooks lines = noting_writer(csv_writer_kind::json);
  lines.end_group = writer_hook<lines_group>;
  lines.write_row = writer_hook<note_row_but_skip>;
  lines.write_line = writer_hook<note_line>;
  folder_.put("run.csv",
              "Date,Time,Name\n1,1,a\n2,2,b\n3,cut,c\n4,4,d\n"
              "Artifact: b\nDate,Time,Name\nskip,0,x\n5,5,e\n6,6,f\n");
  set_source(ctx_, path_, ",", {"Date", "Time", "Name"}, nullptr);
  ctx_.conversion.tags.emplace_back("Artifact:", html_title_line, 0);
  std::vector<std::string> noted;
  journal = &noted;
  std::ostringstream out;
  convert_csv_file(out, ctx_, &lines);
  journal = nullptr;
  EXPECT_EQ(noted, (std::vector<std::string>{"group:Date|Time|Name", "row:1|1|a", "line:2,2,b", "row:3|cut|c",
                                             "line:4,4,d", "begin", "banner:Artifact: b", "group:Date|Time|Name",
                                             "row:5|5|e", "line:6,6,f"}));
}

TEST_F(CsvConvert, WithoutWriterLinesAreOnlyRead) {
  ctx_.options.to_html = 0;
  conversion result = convert(ctx_);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.text, "");
  EXPECT_EQ(ctx_.conversion.out, nullptr) << "no pointer to the caller's stream is kept";
}

// A stream buffer that takes `room` bytes and refuses the rest.
class full_disk : public std::streambuf {
 public:
  explicit full_disk(size_t room) : room_(room) {}
  std::string taken;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (taken.size() >= room_) return traits_type::eof();
    taken += traits_type::to_char_type(c);
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    std::streamsize fit = std::min<std::streamsize>(count, room_ - taken.size());
    taken.append(text, fit);
    return fit;
  }

 private:
  size_t room_;
};

TEST_F(CsvConvert, AFailedWriteFailsTheConversion) {
  for (size_t room : {size_t(0), size_t(10), size_t(300)}) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    set_source(ctx_, path_, ",", {"Date", "Time", "Name"}, nullptr);
    full_disk disk(room);
    std::ostream out(&disk);
    EXPECT_EQ(convert_csv_file(out, ctx_, &html_writer_hooks), csv_conversion::failed);
  }
  set_source(ctx_, path_, ",", {"Date", "Time", "Name"}, nullptr);
  full_disk roomy(1 << 20);
  std::ostream out(&roomy);
  EXPECT_EQ(convert_csv_file(out, ctx_, &html_writer_hooks), csv_conversion::converted);
  EXPECT_NE(roomy.taken.find("<td>3</td>"), std::string::npos);
}

// A stream buffer that cuts the source file short at its first write of a row (after the
// opening text a writer may write before any line is read), so that the reader meets the end
// of the file before the end it measured.
class cutting_output : public std::stringbuf {
 public:
  explicit cutting_output(std::string path) : path_(std::move(path)) {}

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    if (!cut_ && str().size() + static_cast<size_t>(count) > opening_bytes) cut_ = truncate(path_.c_str(), 0) == 0;
    return std::stringbuf::xsputn(text, count);
  }

 private:
  static constexpr size_t opening_bytes = 8;
  std::string path_;
  bool cut_ = false;
};

// A source cut short while it is read leaves a document without its closing text, which would
// make it pass for whole: the rows before the cut are written, the conversion says why it failed.
TEST_F(CsvConvert, ASourceCutShortWhileReadLeavesTheDocumentOpen) {
  std::string source = "Date,Time,Name\n";
  for (int i = 0; i < 50; ++i) source += "1,2," + std::to_string(i) + "\n";
  struct writer_case {
    const char* name;
    const csv_writer_hooks* writer;
    const char* closing;
    const char* first_row;
  };
  const writer_case writers[] = {
      {"html", &html_writer_hooks, "</html>", "<td>0</td>"},
      {"json", &json_writer_hooks, "]\n}", "\"Name\": \"0\""},
  };
  for (const writer_case& w : writers) {
    SCOPED_TRACE(w.name);
    folder_.put("run.csv", source);
    set_source(ctx_, path_, ",", {"Date", "Time", "Name"}, nullptr);
    cutting_output cutter(path_);
    std::ostream out(&cutter);
    const csv_conversion_outcome result = convert_csv_file(out, ctx_, w.writer, 64);
    EXPECT_EQ(result.how, csv_conversion::read_failed);
    EXPECT_EQ(result.read_failure, "it became shorter while it was read");
    EXPECT_EQ(cutter.str().find(w.closing), std::string::npos) << cutter.str();
    EXPECT_NE(cutter.str().find(w.first_row), std::string::npos) << "the rows before the cut are written";
  }
}

// ---- Lines of text that reach no output.

// Each source read as the run reads it (its banner first) and converted by a writer: what the
// writer's run prints on standard error, "{src}" standing for the source's path. Every writer
// but the cleanup one drops the lines that are no record; one note at the end of the source
// tells how many held text, why and where, whatever the size of the chunks read.
TEST(CsvUnwrittenLines, ANoteTellsTheLinesOfTextNoOutputTook) {
  temp_folder folder{"csv_unwritten"};
  ASSERT_FALSE(folder.path().empty());
  const std::string banner = std::string("dorvel - 64 ver: 1.2; ") + banner_title_mark +
                             "\nLicensed to the lab\nRun time: 2015-06-01 10:00:00; local\n"
                             "Command line: dorvel -hive C:\\cases\\SOFTWARE -csv\n";
  const std::string lost = "note: 1 line of {src} reached no output: ";
  struct unwritten_case {
    const char* name;
    std::string source;
    std::string err;
    csv_writer_kind kind = csv_writer_kind::json;
    int min_columns = 0;  // 0: as the banner read leaves it
  };
  const unwritten_case cases[] = {
      {"a total line between rows", "Name,City,Amount\nAnn,Paris,99\nTOTAL\nBob,Oslo,5\n",
       lost + "it holds no separator (line 3)\n"},
      {"the same in HTML", "Name,City,Amount\nAnn,Paris,99\nTOTAL\nBob,Oslo,5\n",
       lost + "it holds no separator (line 3)\n", csv_writer_kind::html},
      {"the cleanup writer copies it", "Name,City,Amount\nAnn,Paris,99\nTOTAL\nBob,Oslo,5\n", "",
       csv_writer_kind::cleanup},
      {"lines apart", "Name,City\nTOTAL\nAnn,Paris\nSUM\n",
       "note: 2 lines of {src} reached no output: they hold no separator (the first on line 2)\n"},
      {"separators inside quotes only", "Name,City,Amount\nAnn,Paris,99\n\"TOTAL, all\"\n",
       lost + "it holds its separators only inside quotes (line 3)\n"},
      // A ';' export whose decimal comma made a row its header row.
      {"a ';' export, its header row late", "Name;City;Amount\nAnn;Paris;9\nBob;Oslo;5\nCid;Rome;7,5\nDan;Bern;2,5\n",
       "note: 3 lines of {src} before its header row reached no output (lines 1-3); is it separated by ';'?\n"},
      {"a ';' export, one decimal comma", "Name;City;Amount\nAnn;Paris;9,5\nBob;Oslo;5\nCid;Rome;7\n",
       "note: 3 lines of {src} reached no output: 1 comes before its header row (line 1), 2 hold no separator "
       "(lines 3-4); is it separated by ';'?\n"},
      {"a TAB source under a comma title", "Exported by x, y, z\nName\tCity\nAnn\tParis\n",
       "note: 2 lines of {src} reached no output: they hold no separator (lines 2-3); is it separated by TAB?\n"},
      // A ';' in a title or in stray lines of a source whose rows convert is no sign.
      {"a title with a ';'", "Report; today\nName,City\nAnn,Paris\n",
       "note: 1 line of {src} before its header row reached no output (line 1)\n"},
      {"stray lines with a ';'", "Name,City\nNote; a\nAnn,Paris\nNote; b\nBob,Oslo\nCid,Rome\n",
       "note: 2 lines of {src} reached no output: they hold no separator (the first on line 2)\n"},
      {"rows under a header row short of names", "a,b,c\n1,2,3\na,b\n4,5,6\n7,8,9\n",
       "note: 2 lines of {src} reached no output: they follow a header row of fewer than 3 names (lines 4-5)\n",
       csv_writer_kind::json, 3},
      // Banner, tag and rule lines, empty and blank lines, lines of separators or NULs, header
      // rows and a row short of fields (padded) are none of them.
      {"a banner source", banner + "---------------------\nArtifact: Run keys\n\nDate,Time,Name\n1,2,3\n \t\n,,\n4,5\n",
       ""},
      {"NULs that pad the end", std::string("Name,City\nAnn,Paris\n\0\0\0\n", 23), ""},
      {"a bodyfile's title line opens its group",
       std::string("fendral - 64 ver: 3.07; ") + banner_title_mark +
           "\nLicense: to the lab\nRun time: 2024-03-11; UTC\ncmd line: fendral64 -bodyfile;\n"
           "md5|name|inode|mode as string|uid|gid|size|access time|modify time|mft time|create time\n"
           "0|/a.exe|1|r|0|0|1|1|1|1|1\n",
       ""},
      {"the bundled sample", "", ""},
  };
  for (const unwritten_case& c : cases) {
    const bool sample = c.source.empty();
    const std::string path = sample ? std::string(TELVAR_SOURCE_DIR "/samples/dorvel_software.csv")
                                    : folder.file("source.csv");
    if (!sample) folder.put("source.csv", c.source);
    for (u32 chunk_bytes : {u32(64), uni::fileio::default_chunk_bytes}) {
      SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk_bytes) + " bytes");
      quazel_tool_metadata ctx;
      ctx.status_display = 0;
      ASSERT_TRUE(read_csv_banner(ctx, path));
      if (c.min_columns != 0) ctx.banner.min_columns = c.min_columns;
      std::ostringstream out;
      testing::internal::CaptureStderr();
      const csv_conversion_outcome result = convert_csv_file(out, ctx, csv_writer_hooks_for(c.kind), chunk_bytes);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(result.how, csv_conversion::converted);
      std::string expected = c.err;
      if (const size_t at = expected.find("{src}"); at != std::string::npos) expected.replace(at, 5, path);
      EXPECT_EQ(err, expected);
    }
  }
}

}  // namespace

// A source no longer than the banner's prefix is converted from the bytes the banner read
// took, never read again; a longer one is read from its file. Either way the output is the
// one the file gives, whatever the mark, the line ends or a missing last line end.
TEST(CsvConvertSmallSources, ConvertedFromTheBannerBytesAsFromTheFile) {
  temp_folder folder{"csv_small_sources"};
  ASSERT_FALSE(folder.path().empty());
  struct Case {
    const char* name;
    const char* mark;
    bool utf16;
    bool crlf;
    bool last_line_end;
  };
  const Case cases[] = {
      {"plain", "", false, false, true},
      {"no last line end", "", false, false, false},
      {"CR LF", "", false, true, true},
      {"UTF-8 mark", "\xEF\xBB\xBF", false, false, true},
      {"UTF-16 mark", "\xFF\xFE", true, true, false},
  };
  constexpr size_t prefix = 16384;
  for (const Case& c : cases) {
    for (size_t target : {size_t(4000), prefix - 2, prefix, prefix + 2, 3 * prefix}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(target) + " bytes");
      const std::string end = c.crlf ? "\r\n" : "\n";
      std::string text = std::string(two_groups_source) + end;
      if (c.crlf) {
        std::string crlf;
        for (char ch : std::string(two_groups_source)) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        text = crlf + end;
      }
      // Rows until the encoded file reaches the target size exactly.
      const size_t unit = c.utf16 ? 2 : 1;
      auto encoded_size = [&](const std::string& t) { return std::strlen(c.mark) + t.size() * unit; };
      for (int row = 0; encoded_size(text) + 128 * unit < target; ++row)
        text += "2016-01-02,12:00:00,svc" + std::to_string(row) + ",C:\\x.exe,run" + end;
      std::string last = "2016-01-03,12:00:00,pad,x,";
      const size_t fixed = encoded_size(text) + (last.size() + (c.last_line_end ? end.size() : 0)) * unit;
      ASSERT_LE(fixed, target);
      last += std::string((target - fixed) / unit, 'p');
      text += last;
      if (c.last_line_end) text += end;
      std::string bytes = c.mark;
      for (char ch : text) {
        bytes += ch;
        if (c.utf16) bytes += '\0';
      }
      ASSERT_EQ(bytes.size(), target);
      folder.put("small.csv", bytes);
      const std::string path = folder.file("small.csv");

      quazel_tool_metadata ctx;
      ctx.status_display = 0;
      ctx.options.to_html = 1;
      std::vector<u8> whole_source;
      ASSERT_TRUE(read_csv_banner(ctx, path, &whole_source));
      EXPECT_EQ(whole_source.empty(), target > prefix);
      // Emptied under the conversion: only the bytes already read can give its rows.
      folder.put("small.csv", "");
      const conversion from_banner = convert(ctx, uni::fileio::default_chunk_bytes, &whole_source);
      EXPECT_TRUE(whole_source.empty());
      folder.put("small.csv", bytes);
      ASSERT_TRUE(read_csv_banner(ctx, path));
      const conversion from_file = convert(ctx);
      EXPECT_TRUE(from_file.ok);
      EXPECT_NE(from_file.text.find("pppp</td>"), std::string::npos) << "the last row is converted";
      if (target <= prefix) {
        EXPECT_TRUE(from_banner.ok);
        EXPECT_EQ(from_banner.text, from_file.text);
      } else {
        EXPECT_EQ(from_banner.text.find("pppp</td>"), std::string::npos) << "a longer source is read from its file";
      }
    }
  }
}
