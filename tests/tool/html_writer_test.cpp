/*
 * Checks the HTML writer end to end and hook by hook. The fixture writes a source into a temporary
 * folder, sets ctx_ up through set_source and runs convert. The text is compared with whole
 * documents built from document_head, a body and document_end, or searched for fragments. The
 * sources cover banners in several encodings, escaping of every piece of source text, stray 8-bit
 * bytes, nested cells, titled and numbered groups, short and long rows, and bodyfiles. The
 * HtmlWriterParts tests call the writer's hooks on a group built by hand, to compare a row written
 * from its line with the row written from its cut cells and to keep each row's stores within a
 * guarded page.
 */
#include "tool/html_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "framework/text/uni_unicode.h"
#include "tests/tool/csv_source_fixture.h"
#include "tests/tool/guarded_record.h"
#include "tests/tool/line_cells_check.h"
#include "tool/csv_banner.h"

namespace {

// The search goes on after the inserted text, so a replacement that contains from, such as "&"
// into "&amp;", is not replaced again.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The document start written for every source, with the source path as given. The escaped-name
// test checks its title line by fragments instead.
std::string document_head(const std::string& source) {
  return "<html>\n"
         "<head>\n"
         "   <title>telvar conversion of " + source + " to html</title>\n"
         "   <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n"
         "</head>\n"
         "<body>\n";
}

// Closes the last group's table and the document. A source that never opens a group ends with the
// body and html closing tags only.
const char* const document_end = "</table>\n</body>\n</html>\n";

// The expected body for two_groups_source converted with banner_ and the fixture's tags. It holds
// the run stats, a first heading made of the Artifact value and the first row's Name cell, a
// nested table in Segments, and Registry key as an extra column. Backslashes in values are written
// as slashes, and the second table's closing tag comes from document_end.
const char* const two_groups_body =
    "<h2>Run stats</h2>\n"
    "<pre>\n"
    "   Tool:    dorvel - ver: 1.2\n"
    "   License: to - the lab\n"
    "   Runtime: 2015-06-01 10:00:00\n"
    "   Extra Info: local\n"
    "   User input: dorvel -hive C:\\cases\\SOFTWARE -csv\n"
    "</pre>\n"
    "\n"
    "<h3>Run keys - Name->alpha</h3>\n"
    "<table border=\"1\" cellpadding = \"5\">\n"
    "   <tr bgcolor=\"yellow\">\n"
    "      <th align=\"center\">Date</th>\n"
    "      <th align=\"center\">Time</th>\n"
    "      <th align=\"center\">Name</th>\n"
    "      <th align=\"center\">Segments</th>\n"
    "      <th align=\"center\">Registry key</th>\n"
    "   </tr>\n"
    "   <tr>\n"
    "      <td>2015-01-01</td>\n"
    "      <td>10:00:00</td>\n"
    "      <td>alpha</td>\n"
    "      <td><table border=\"1\" cellpadding = \"5\">\n"
    "      <tr bgcolor=\"yellow\">\n"
    "         <th align=\"center\">name</th>\n"
    "         <th align=\"center\">size</th>\n"
    "      </tr>\n"
    "      <tr>\n"
    "         <td>a.txt</td>\n"
    "         <td>10</td>\n"
    "      </tr>\n"
    "      <tr>\n"
    "         <td>b.txt</td>\n"
    "         <td>20</td>\n"
    "      </tr>\n"
    "</table>\n"
    "</td>\n"
    "      <td>Software/Run</td>\n"
    "   </tr>\n"
    "   <tr>\n"
    "      <td>2015-01-02</td>\n"
    "      <td>11:00:00</td>\n"
    "      <td>beta</td>\n"
    "      <td>none</td>\n"
    "      <td>Software/Run</td>\n"
    "   </tr>\n"
    "   <tr>\n"
    "      <td>2015-01-03</td>\n"
    "      <td>12:00:00</td>\n"
    "      <td></td>\n"
    "      <td></td>\n"
    "      <td>Software/Run</td>\n"
    "   </tr>\n"
    "</table>\n"
    "<h3>Services</h3>\n"
    "<table border=\"1\" cellpadding = \"5\">\n"
    "   <tr bgcolor=\"yellow\">\n"
    "      <th align=\"center\">When</th>\n"
    "      <th align=\"center\">At</th>\n"
    "      <th align=\"center\">Who</th>\n"
    "      <th align=\"center\">What</th>\n"
    "      <th align=\"center\">Why</th>\n"
    "      <th align=\"center\">Registry key</th>\n"
    "   </tr>\n"
    "   <tr>\n"
    "      <td>2016-01-01</td>\n"
    "      <td>12:00:00</td>\n"
    "      <td>svc</td>\n"
    "      <td>C:/Windows/svc.exe</td>\n"
    "      <td>boot</td>\n"
    "      <td>Software/Run</td>\n"
    "   </tr>\n";

class HtmlWriter : public testing::Test {
 protected:
  // Every test writes its sources into folder_, so an empty path stops the test before anything is
  // written.
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }

  // content written into the file name, and ctx_ set up to convert it to HTML; the path.
  std::string html_source(const std::string& name, const std::string& content,
                          const std::string& separator, const std::vector<std::string>& columns,
                          const banner_values* banner) {
    folder_.put(name, content);
    set_source(ctx_, folder_.file(name), separator, columns, banner);
    // With to_html set, select_csv_writer picks the HTML writer, since html comes first in its
    // order.
    ctx_.options.to_html = 1;
    return folder_.file(name);
  }
  // The two-group source, written as content into name.
  std::string put_two_groups(const std::string& name, const std::string& content) {
    std::string path = html_source(name, content, ",", {"Date", "Time", "Name", "Segments"}, &banner_);
    add_dorvel_tags(ctx_);
    // This tag is what puts "Name->alpha" from the first row into the first group's heading.
    ctx_.conversion.tags.emplace_back("Name", 0, 0x4);
    // With the HTML nested bit, Segments cells in the nested form become nested tables.
    ctx_.conversion.tags.emplace_back("Segments", 0, tag_column_bit(tag_column_nested, tag_writer_html));
    return path;
  }

  temp_folder folder_{"html_writer"};
  banner_values banner_;
  quazel_tool_metadata ctx_;
};

TEST_F(HtmlWriter, TwoGroupsWithTitlesExtraColumnsAndNestedCells) {
  const std::string expected_body = two_groups_body;
  struct source_case {
    const char* name;
    std::string content;
  };
  const source_case sources[] = {
      {"LF", two_groups_source},
      {"CR LF", replace_all(two_groups_source, "\n", "\r\n") + "\r\n"},
  };
  for (const source_case& source : sources) {
    // The default chunk size plus every size from 1 to 64 bytes, so that line ends, CR LF pairs
    // and nested cells fall across chunk edges; every size must give the same document.
    std::vector<u32> chunk_sizes = {uni::fileio::default_chunk_bytes};
    for (u32 size = 1; size <= 64; ++size) chunk_sizes.push_back(size);
    for (u32 chunk : chunk_sizes) {
      SCOPED_TRACE(std::string(source.name) + ", chunks of " + std::to_string(chunk));
      // The source file and ctx_ are set up again before each run.
      std::string path = put_two_groups("run.csv", source.content);
      conversion result = convert(ctx_, chunk);
      EXPECT_TRUE(result.ok);
      EXPECT_EQ(result.text, document_head(path) + expected_body + document_end);
    }
  }
}

TEST_F(HtmlWriter, BannerReadFromTheSourceInEveryEncoding) {
  const std::string text =
      "dorvel - 64 ver: 1.2; (c) Quazel LLC\r\n"
      "Licensed to the lab\r\n"
      "Run time: 2015-06-01 10:00:00; local\r\n"
      "Cmd line: \"dorvel -hive C:\\cases\\SOFTWARE -csv\"\r\n"
      "-----------------------------------------\r\n"
      "Artifact: Run keys\r\n"
      "Registry key: Software\\Run\r\n"
      "Date,Time,Name\r\n"
      "2015-01-01,10:00:00,alpha\r\n";
  // The UTF-16LE form of the same text: the FF FE byte-order mark, then each ASCII byte followed
  // by a zero byte.
  std::string utf16 = "\xFF\xFE";
  for (char c : text) utf16 += std::string(1, c) + '\0';
  // The heading is the Artifact value alone, the Registry key line becomes an extra column whose
  // backslash is written as a slash, and the run stats come from the banner lines of the file.
  const std::string expected_body =
      "<h2>Run stats</h2>\n"
      "<pre>\n"
      "   Tool:    dorvel - ver: 1.2\n"
      "   License: to - the lab\n"
      "   Runtime: 2015-06-01 10:00:00\n"
      "   Extra Info: local\n"
      "   User input: &quot;dorvel -hive C:\\cases\\SOFTWARE -csv\n"
      "</pre>\n"
      "\n"
      "<h3>Run keys</h3>\n"
      "<table border=\"1\" cellpadding = \"5\">\n"
      "   <tr bgcolor=\"yellow\">\n"
      "      <th align=\"center\">Date</th>\n"
      "      <th align=\"center\">Time</th>\n"
      "      <th align=\"center\">Name</th>\n"
      "      <th align=\"center\">Registry key</th>\n"
      "   </tr>\n"
      "   <tr>\n"
      "      <td>2015-01-01</td>\n"
      "      <td>10:00:00</td>\n"
      "      <td>alpha</td>\n"
      "      <td>Software/Run</td>\n"
      "   </tr>\n";
  struct encoding_case {
    const char* name;
    std::string bytes;
  };
  const encoding_case encodings[] = {
      {"UTF-8", text},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + text},
      {"UTF-16LE with its mark", utf16},
  };
  for (const encoding_case& encoding : encodings) {
    SCOPED_TRACE(encoding.name);
    folder_.put("banner.csv", encoding.bytes);
    const std::string path = folder_.file("banner.csv");
    // read_csv_banner reads the banner and header from the file itself in place of set_source, and
    // must detect each encoding to give the same body.
    ASSERT_TRUE(read_csv_banner(ctx_, path));
    ctx_.status_display = 0;
    ctx_.options.to_html = 1;
    conversion result = convert(ctx_, 16);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, document_head(path) + expected_body + document_end);
  }
}

// Every "<" of the document opens one of the writer's own elements.
bool only_own_markup(const std::string& document) {
  // Each '<' in the document must start one of these openings of the writer's own elements; any
  // other means source text went out unescaped. The first stray one is reported with 40 characters
  // after it.
  static const char* const own[] = {
      "<html>", "</html>", "<head>", "</head>", "<title>", "</title>", "<meta ",  "<body>",
      "</body>", "<h2>",   "</h2>",  "<pre>",   "</pre>",  "<h3>",     "</h3>",   "<table ",
      "</table>", "<tr>",  "<tr ",   "</tr>",   "<th ",    "</th>",    "<td>",    "</td>"};
  for (size_t at = document.find('<'); at != std::string::npos; at = document.find('<', at + 1)) {
    bool known = false;
    for (const char* tag : own) known = known || document.compare(at, strlen(tag), tag) == 0;
    if (!known) {
      ADD_FAILURE() << "stray markup at: " << document.substr(at, 40);
      return false;
    }
  }
  return true;
}

TEST_F(HtmlWriter, SourceTextIsEscapedEverywhere) {
  // The file name holds every character the writer escapes, so the title line shows how the source
  // path is written.
  const std::string name = "a<b>&'q\".csv";
  const std::string source =
      "x - ver: 1; (c) Quazel LLC\n"
      "<Key>: <b>bold</b>\n"
      "Artifact: <i>Run</i> & \"keys\"\n"
      "Date,<Name>,Value & more\n"
      "1,<script>alert('x')</script>,\"quoted\"\n"
      "2,a&b,!*<[n&m;s'z]><a\"b;1&2>\r\n";
  // The banner values are set directly, each with markup characters, rather than read from the
  // first line of the source.
  banner_values hostile;
  hostile.tool_name = "<script>t</script>";
  hostile.tool_version = "1<2";
  hostile.licence_word = "a&b";
  hostile.licence_text = "\"lab\"";
  hostile.run_time = "<t>";
  hostile.extra_info = "it's";
  hostile.command_line = "-x <y>";
  html_source(name, source, ",", {"Date", "<Name>", "Value & more"}, &hostile);
  ctx_.conversion.tags.emplace_back("Artifact:", 0x8, 0);
  // An extra-column tag whose own text is markup: its header cell must be escaped and shown
  // without the colon.
  ctx_.conversion.tags.emplace_back("<Key>:", tag_line_bit(tag_line_extra_column, tag_writer_html), 0);
  ctx_.conversion.tags.emplace_back("<Name>", 0, 0x4);
  conversion result = convert(ctx_);
  ASSERT_TRUE(result.ok);
  EXPECT_TRUE(only_own_markup(result.text));

  // The title line is checked in two parts because the folder part of the path lies between them.
  // The last cell looks nested, but its column has no nested tag, so it stays one escaped cell.
  const char* const expected_lines[] = {
      "   <title>telvar conversion of ",
      "/a&lt;b&gt;&amp;&#39;q&quot;.csv to html</title>\n",
      "   Tool:    &lt;script&gt;t&lt;/script&gt; - ver: 1&lt;2\n",
      "   License: a&amp;b - &quot;lab&quot;\n",
      "   Runtime: &lt;t&gt;\n",
      "   Extra Info: it&#39;s\n",
      "   User input: -x &lt;y&gt;\n",
      "<h3>&lt;i&gt;Run&lt;/i&gt; &amp; &quot;keys&quot; - &lt;Name&gt;->&lt;script&gt;"
      "alert(&#39;x&#39;)&lt;/script&gt;</h3>\n",
      "      <th align=\"center\">&lt;Name&gt;</th>\n",
      "      <th align=\"center\">Value &amp; more</th>\n",
      "      <th align=\"center\">&lt;Key&gt;</th>\n",
      "      <td>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</td>\n",
      "      <td>&quot;quoted&quot;</td>\n",
      "      <td>&lt;b&gt;bold&lt;/b&gt;</td>\n",
      "      <td>a&amp;b</td>\n",
      "      <td>!*&lt;[n&amp;m;s&#39;z]&gt;&lt;a&quot;b;1&amp;2&gt;</td>\n",
  };
  for (const char* line : expected_lines) {
    EXPECT_NE(result.text.find(line), std::string::npos) << "missing: " << line;
  }
}

// A source in another 8-bit encoding: wherever its text lands (run stats, a heading from a
// title field or a title column, a column name, a cell, an extra column's value, a nested
// value) each stray byte is written as the UTF-8 of its Windows-1252 reading, the code point
// the JSON writer gives it, and a valid character beside it stays as it is.
TEST_F(HtmlWriter, StrayBytesOfTheSourceAreWrittenAsTheirWindows1252ReadingEverywhere) {
  struct byte_case {
    const char* name;
    std::string stray;
    std::string written;
  };
  const byte_case bytes[] = {
      {"lone F6", "J\xF6rg", "J\xC3\xB6rg"},
      {"FF", "\xFF", "\xC3\xBF"},
      {"sequence cut at the end", "x\xE2\x82", "x\xC3\xA2\xE2\x80\x9A"},
      {"euro sign and quotes", "\x80 \x93q\x94", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
      {"undefined in Windows-1252", "\x8D", "\xC2\x8D"},
      {"overlong form", "\xC0\xAFx", "\xC3\x80\xC2\xAFx"},
      {"valid character beside a stray byte", "\xC3\xA9\xE9", "\xC3\xA9\xC3\xA9"},
  };
  for (const byte_case& b : bytes) {
    SCOPED_TRACE(b.name);
    const std::string& x = b.stray;
    const std::string& w = b.written;
    // Each value ends its field, so a cut sequence meets the separator or the line end.
    const std::string source = "Artifact: " + x + "\nKey: " + x + "\nDate,Name" + x + ",Parts\n1," + x +
                               ",!*<[" + x + "]><" + x + ">\n";
    banner_values banner;
    banner.tool_name = x;
    banner.licence_text = x;
    banner.command_line = x;
    // The column name itself carries the stray bytes, so the Name tag is given the same bytes in
    // order to match it.
    html_source("stray.csv", source, ",", {"Date", "Name" + x, "Parts"}, &banner);
    ctx_.conversion.tags.emplace_back("Artifact:", 0x8, 0);
    ctx_.conversion.tags.emplace_back("Key:", tag_line_bit(tag_line_extra_column, tag_writer_html), 0);
    ctx_.conversion.tags.emplace_back("Name" + x, 0, 0x4);
    ctx_.conversion.tags.emplace_back("Parts", 0, tag_column_bit(tag_column_nested, tag_writer_html));
    conversion result = convert(ctx_);
    ASSERT_TRUE(result.ok);
    const std::string expected_lines[] = {
        "   Tool:    " + w + " - ver: 1.2\n",
        "   License: to - " + w + "\n",
        "   User input: " + w + "\n",
        "<h3>" + w + " - Name" + w + "->" + w + "</h3>\n",
        "      <th align=\"center\">Name" + w + "</th>\n",
        "      <th align=\"center\">Key</th>\n",
        "      <td>" + w + "</td>\n      <td><table",
        "         <th align=\"center\">" + w + "</th>\n",
        "         <td>" + w + "</td>\n",
        "</td>\n      <td>" + w + "</td>\n   </tr>\n",
    };
    for (const std::string& line : expected_lines) {
      EXPECT_NE(result.text.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << result.text;
    }
    // The whole document must be valid UTF-8, not only the fragments checked above.
    EXPECT_TRUE(is_valid_utf8(result.text)) << result.text;
  }
}

TEST_F(HtmlWriter, NestedCellsOfANestedColumnAreEscaped) {
  html_source("nested.csv", "Name,Parts\nx,!*<[n&m;s'z]><a\"b;1&2>\n", ",", {"Name", "Parts"},
              nullptr);
  ctx_.conversion.tags.emplace_back("Parts", 0, tag_column_bit(tag_column_nested, tag_writer_html));
  conversion result = convert(ctx_);
  ASSERT_TRUE(result.ok);
  EXPECT_TRUE(only_own_markup(result.text));
  // The table markup stays as written, while each nested name and value is escaped one by one.
  EXPECT_NE(result.text.find("      <td><table border=\"1\" cellpadding = \"5\">\n"
                             "      <tr bgcolor=\"yellow\">\n"
                             "         <th align=\"center\">n&amp;m</th>\n"
                             "         <th align=\"center\">s&#39;z</th>\n"
                             "      </tr>\n"
                             "      <tr>\n"
                             "         <td>a&quot;b</td>\n"
                             "         <td>1&amp;2</td>\n"
                             "      </tr>\n"
                             "</table>\n"
                             "</td>\n"),
            std::string::npos)
      << result.text;
}

// The text of a cell in a row, its text as written.
std::string plain_cell(const std::string& text) { return "      <td>" + text + "</td>\n"; }

// The text of a nested table in a row: its names and its rows of values, as written.
std::string nested_table_cell(const std::vector<std::string>& names,
                              const std::vector<std::vector<std::string>>& rows) {
  // The writer's exact layout for a nested table: the header row at six spaces and its cells at
  // nine, then "</table>" at the line start followed by "</td>".
  std::string text = "      <td><table border=\"1\" cellpadding = \"5\">\n      <tr bgcolor=\"yellow\">\n";
  for (const std::string& name : names) text += "         <th align=\"center\">" + name + "</th>\n";
  text += "      </tr>\n";
  for (const std::vector<std::string>& row : rows) {
    text += "      <tr>\n";
    for (const std::string& value : row) text += "         <td>" + value + "</td>\n";
    text += "      </tr>\n";
  }
  return text + "</table>\n</td>\n";
}

// Nested cells, value by value: the sub-column names that apply, values that are empty, cut
// short or beyond the names, and a cell that is no nested cell after all.
TEST_F(HtmlWriter, NestedCellsValueByValue) {
  struct nested_case {
    const char* name;
    std::string row;  // under the columns a, c and c.n, the last two nested
    std::string nested;
    std::string last;
  };
  // The third column's cell when it is not nested.
  const std::string dash = plain_cell("-");
  // "<;>" gives two empty values, and "< ; ;\t>" three once blanks and the tab are trimmed. "!*<x"
  // with no end is still a table of one row, but "!*<" alone or names alone stay plain escaped
  // text. An empty "[]" keeps the earlier names. Names that come last, cut by the line end, apply
  // to every row. Inside a value '<', ']' and '[' are plain text. Backslashes become slashes and
  // an inner tab is kept.
  const nested_case cases[] = {
      {"names and rows", "1,!*<[n;s]><x;1><y;2>,-",
       nested_table_cell({"n", "s"}, {{"x", "1"}, {"y", "2"}}), dash},
      {"empty values and values beyond the names", "1,!*<[n;s]><;><;;>< ; ;\t>,-",
       nested_table_cell({"n", "s"}, {{"", ""}, {"", "", ""}, {"", "", ""}}), dash},
      {"a group of blanks is one empty value", "1,!*< >,-", nested_table_cell({}, {{""}}), dash},
      {"cut by the end of the line", "1,!*<[n;s]><x;1><y;",
       nested_table_cell({"n", "s"}, {{"x", "1"}, {"y", ""}}), plain_cell("")},
      {"the prefix alone", "1,!*<,-", plain_cell("!*&lt;"), dash},
      {"the prefix and a value without its end", "1,!*<x,-", nested_table_cell({}, {{"x"}}), dash},
      {"names only", "1,!*<[n;s]>,-", plain_cell("!*&lt;[n;s]&gt;"), dash},
      {"empty groups", "1,!*<><[]><x>,-", nested_table_cell({}, {{"x"}}), dash},
      {"a later header replaces the first, an empty one does not",
       "1,!*<[a]><1><[b;c]><2;3><[]><4;5;6>,-",
       nested_table_cell({"b", "c"}, {{"1"}, {"2", "3"}, {"4", "5", "6"}}), dash},
      {"names without their closing bracket", "1,!*<[n;s><a;1>,-",
       nested_table_cell({"n", "s"}, {{"a", "1"}}), dash},
      {"names last, cut by the end of the line", "1,!*<[a;b]><1;2><[c",
       nested_table_cell({"c"}, {{"1", "2"}}), plain_cell("")},
      {"an open bracket alone", "1,!*<[>,-", plain_cell("!*&lt;[&gt;"), dash},
      {"blanks between groups", "1,!*<a>  <b> ,-", nested_table_cell({}, {{"a"}, {"b"}}), dash},
      {"text between groups", "1,!*<a;1>lost<b;2>,-", plain_cell("!*&lt;a;1&gt;lost&lt;b;2&gt;"),
       dash},
      {"text after the last group", "1,!*<a;1>tail,-", plain_cell("!*&lt;a;1&gt;tail"), dash},
      {"brackets and separators inside values", "1,!*<[n;]><a<b;]c[;;d]><e>,-",
       nested_table_cell({"n", ""}, {{"a&lt;b", "]c[", "", "d]"}, {"e"}}), dash},
      {"escaped names and values, paths with slashes", "1,!*<[C:\\n;\"q\"]><C:\\x;'y'&><\xC3\xA9;a\tb>,-",
       nested_table_cell({"C:/n", "&quot;q&quot;"}, {{"C:/x", "&#39;y&#39;&amp;"}, {"\xC3\xA9", "a\tb"}}),
       dash},
      {"two nested columns", "1,!*<[n.s;n.s]><1;2><3>,!*<[s;s]><4;5;6><7>",
       nested_table_cell({"n.s", "n.s"}, {{"1", "2"}, {"3"}}),
       nested_table_cell({"s", "s"}, {{"4", "5", "6"}, {"7"}})},
  };
  for (const nested_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is its own source under a, c and c.n, with c and c.n both tagged as nested, so a
    // cell becomes a table only when its text is in the nested form.
    html_source("nested.csv", "a,c,c.n\n" + c.row + "\n", ",", {"a", "c", "c.n"}, nullptr);
    ctx_.conversion.tags.emplace_back("c", 0, tag_column_bit(tag_column_nested, tag_writer_html));
    ctx_.conversion.tags.emplace_back("c.n", 0, tag_column_bit(tag_column_nested, tag_writer_html));
    conversion result = convert(ctx_);
    ASSERT_TRUE(result.ok);
    // Only the row is matched, from a's cell to the row's end, so the heading and the header row
    // play no part.
    EXPECT_NE(result.text.find("   <tr>\n      <td>1</td>\n" + c.nested + c.last + "   </tr>\n"),
              std::string::npos)
        << result.text;
  }
}

// A nested table that far outgrows the output's buffer, one value among them longer than a
// slice: every value whole and in order.
TEST_F(HtmlWriter, NestedCellsOfManySubRows) {
  // 20000 sub-rows, and row 7777 holds 200001 bytes with one '&' in the middle, so that value is
  // larger than a slice and grows when it is escaped.
  constexpr int sub_rows = 20000;
  constexpr int long_row = 7777;
  const std::string long_value = std::string(100000, 'x') + "&" + std::string(100000, 'y');
  std::string cell = "!*<[n;s]>";
  std::vector<std::vector<std::string>> rows;
  for (int k = 0; k < sub_rows; ++k) {
    const std::string number = std::to_string(k);
    // Every other row holds C:\k, which is expected as C:/k.
    cell += "<" + number + ";" + (k == long_row ? long_value : "C:\\" + number) + ">";
    rows.push_back({number, k == long_row ? replace_all(long_value, "&", "&amp;") : "C:/" + number});
  }
  html_source("nested.csv", "a,c,d\n1," + cell + ",-\n", ",", {"a", "c", "d"}, nullptr);
  ctx_.conversion.tags.emplace_back("c", 0, tag_column_bit(tag_column_nested, tag_writer_html));
  conversion result = convert(ctx_);
  ASSERT_TRUE(result.ok);
  EXPECT_NE(result.text.find("   <tr>\n      <td>1</td>\n" + nested_table_cell({"n", "s"}, rows) +
                             plain_cell("-") + "   </tr>\n"),
            std::string::npos);
}

TEST_F(HtmlWriter, SourceWithoutBanner) {
  const std::string path =
      html_source("plain.csv", "a,b,c\n1,2,3\n4,5\n6,7,8,9\n", ",", {"a", "b", "c"}, nullptr);
  // Numbered titles start from group_counter, so 5 gives "Table-5".
  ctx_.conversion.group_counter = 5;
  conversion result = convert(ctx_);
  EXPECT_TRUE(result.ok);
  // The short row "4,5" gets an empty third cell, and the row "6,7,8,9" keeps its fourth cell with
  // no header above it.
  EXPECT_EQ(result.text, document_head(path) +
                             "<h3>Table-5</h3>\n"
                             "<table border=\"1\" cellpadding = \"5\">\n"
                             "   <tr bgcolor=\"yellow\">\n"
                             "      <th align=\"center\">a</th>\n"
                             "      <th align=\"center\">b</th>\n"
                             "      <th align=\"center\">c</th>\n"
                             "   </tr>\n"
                             "   <tr>\n"
                             "      <td>1</td>\n"
                             "      <td>2</td>\n"
                             "      <td>3</td>\n"
                             "   </tr>\n"
                             "   <tr>\n"
                             "      <td>4</td>\n"
                             "      <td>5</td>\n"
                             "      <td></td>\n"
                             "   </tr>\n"
                             "   <tr>\n"
                             "      <td>6</td>\n"
                             "      <td>7</td>\n"
                             "      <td>8</td>\n"
                             "      <td>9</td>\n"
                             "   </tr>\n" +
                             document_end);
}

TEST_F(HtmlWriter, UntitledGroupsAreNumberedAcrossSources) {
  std::vector<std::string> headings;
  // The first source repeats its header and so holds two groups, and the second holds one;
  // numbering goes on across sources, giving 1, 2 and then 3.
  for (const char* content : {"a,b\n1,2\na,b\n3,4\n", "a,b\n5,6\n"}) {
    html_source("run.csv", content, ",", {"a", "b"}, nullptr);
    conversion result = convert(ctx_);
    ASSERT_TRUE(result.ok);
    for (size_t at = result.text.find("<h3>"); at != std::string::npos;
         at = result.text.find("<h3>", at + 1)) {
      // Keeps each heading up to the end of its line.
      headings.push_back(result.text.substr(at, result.text.find('\n', at) - at));
    }
  }
  EXPECT_EQ(headings, (std::vector<std::string>{"<h3>Table-1</h3>", "<h3>Table-2</h3>",
                                                "<h3>Table-3</h3>"}));
}

TEST_F(HtmlWriter, GroupTitlesDoNotCarryIntoTheNextSource) {
  // The last Artifact line comes after the only row and opens no group of its own.
  html_source("titled.csv", "Artifact: first\nDate,Time\n1,2\nArtifact: unused\n", ",",
              {"Date", "Time"}, &banner_);
  add_dorvel_tags(ctx_);
  ASSERT_NE(convert(ctx_).text.find("<h3>first</h3>"), std::string::npos);
  html_source("plain.csv", "Date,Time\n3,4\n", ",", {"Date", "Time"}, nullptr);
  conversion result = convert(ctx_);
  // The titled group took no number and its title does not carry over, so the plain source's group
  // is Table-1.
  EXPECT_NE(result.text.find("<h3>Table-1</h3>"), std::string::npos) << result.text;
}

TEST_F(HtmlWriter, RowsShortOfColumnsAndRowsWithSurplusFields) {
  // Registry key gives the extra value K. The first row is short by one field, and the second has
  // two surplus fields.
  html_source("extra.csv", "Artifact: keys\nRegistry key: K\nDate,Time,Name\n1,2\n1,2,3,4,5\n",
              ",", {"Date", "Time", "Name"}, &banner_);
  add_dorvel_tags(ctx_);
  conversion result = convert(ctx_);
  ASSERT_TRUE(result.ok);
  // The short row gets empty cells before the extra value; the extra value stays under its
  // own name and the surplus fields follow it.
  EXPECT_NE(result.text.find("      <th align=\"center\">Name</th>\n"
                             "      <th align=\"center\">Registry key</th>\n"
                             "   </tr>\n"
                             "   <tr>\n"
                             "      <td>1</td>\n"
                             "      <td>2</td>\n"
                             "      <td></td>\n"
                             "      <td>K</td>\n"
                             "   </tr>\n"
                             "   <tr>\n"
                             "      <td>1</td>\n"
                             "      <td>2</td>\n"
                             "      <td>3</td>\n"
                             "      <td>K</td>\n"
                             "      <td>4</td>\n"
                             "      <td>5</td>\n"
                             "   </tr>\n"
                             "</table>\n"),
            std::string::npos)
      << result.text;
}

// The document stays whole: its head and run stats, no table, and its end.
// A group of four comma-separated columns and an extra value, its first row written: its later
// rows may be written from their lines.
void open_group_of_lines(quazel_tool_metadata& ctx) {
  ctx.banner.separator = ",";
  ctx.conversion.columns = {"a", "b", "c", "d"};
  // The extra value holds a backslash and markup, so the row paths must write it the way the cut
  // path does.
  ctx.conversion.extra_columns = {{"Registry key", "HKLM\\Run <x>"}};
  open_group_layout(ctx.banner, ctx.conversion, false);
  source_header_owner::header_taken(ctx.conversion);
  std::ostringstream opening;
  std::ostringstream head;
  ASSERT_EQ(call_hook(html_end_table, ctx, opening, head, ctx.conversion.columns), 1);
  std::ostringstream first;
  // The fifth cell is the extra value, matching extra_columns, so the first row fills every
  // column.
  std::vector<std::string> first_row = {"1", "2", "3", "4", "HKLM\\Run <x>"};
  ASSERT_EQ(call_hook(html_write_row, ctx, first, first_row), 1);
}

// A later row of a group is written straight from its line, its fields cut and escaped in one
// pass: the row must be the one html_write_row makes of the cut row. Entities and control bytes
// other than CR are written in that pass; a group with nested columns takes the cut.
TEST(HtmlWriterParts, ARowWrittenFromItsLineIsTheRowOfItsCutRow) {
  // hostile_line_cases plus two more lines. std::string("\0y", 2) keeps the NUL, where a plain
  // literal would end at it.
  std::vector<line_case> cases = hostile_line_cases();
  cases.push_back({"entities and control bytes", "<a>,b&c,'d' \"e\",f\tg\x01h\x7f", true});
  cases.push_back({"terminal controls and NUL across block edges",
                   "\x1b[2J," + std::string(29, 'x') + std::string("\0y", 2) + ",\x07\x1b]0;t\x07," +
                       std::string(15, 'z') + "\x1b",
                   true});
  quazel_tool_metadata ctx;
  open_group_of_lines(ctx);
  expect_lines_written_as_cut_rows(ctx, cases, html_write_line, html_write_row);
  // Once column 2 is marked nested, the line path writes nothing and returns hook_row_not_written,
  // even for a line that holds no nested cell.
  ctx.conversion.nested_flag = 1;
  ctx.conversion.nested_columns = {2};
  std::ostringstream nested_out;
  EXPECT_EQ(call_hook(html_write_line, ctx, nested_out, padded_line("1,2,3,4")), hook_row_not_written);
  EXPECT_EQ(nested_out.str(), "");
}

// The row cut and the escapers store whole blocks past what they copy, into the room the
// writer makes for a row: with the row's room ending at a guarded page, a row written from its
// line or from its cells stores nothing past it on any scan form.
TEST(HtmlWriterParts, RowsStoreNothingPastTheirRoom) {
  quazel_tool_metadata ctx;
  open_group_of_lines(ctx);
  // A quote is written as "&quot;", an apostrophe as "&#39;".
  expect_records_kept_in_their_room(ctx, ctx.conversion.html_state.row, longest_escape_lines({'"', '\''}),
                                    html_write_line, html_write_row);
}

TEST_F(HtmlWriter, NoHeaderRowLeavesTheHeadAndTheEnd) {
  // "something,else" is the only line after the banner, and no group is ever opened for it.
  const std::string path = html_source("noheader.csv", "x - ver: 1; (c) Quazel LLC\nsomething,else\n", ",",
                                       {"Date", "Time"}, &banner_);
  conversion result = convert(ctx_);
  EXPECT_TRUE(result.ok);
  // The stats come from banner_, as in the two-group case, so they are cut from two_groups_body at
  // its first heading.
  const std::string stats = std::string(two_groups_body).substr(0, std::string(two_groups_body).find("<h3>"));
  // With no table opened, the end has no "</table>", unlike document_end.
  EXPECT_EQ(result.text, document_head(path) + stats + "</body>\n</html>\n");
}

TEST_F(HtmlWriter, BodyfileKeepsItsColumns) {
  html_source("body.txt", "x - ver: 1; (c) Quazel LLC and more words\nmd5|name|inode\n0|C:\\a|12\n",
              "|", {"md5", "name", "inode"}, &banner_);
  ctx_.banner.is_bodyfile = 1;
  // A tag with the unstored line kind and the header's own text, to show that such a line tag does
  // not disturb the bodyfile's columns.
  ctx_.conversion.tags.emplace_back("md5|name", tag_line_unstored, 0);
  conversion result = convert(ctx_);
  ASSERT_TRUE(result.ok);
  // The bodyfile keeps all three columns and splits at '|'. Its group is headed by the tool name
  // from banner_, and the backslash in "C:\a" is written as a slash.
  EXPECT_NE(result.text.find("<h3>dorvel</h3>\n"
                             "<table border=\"1\" cellpadding = \"5\">\n"
                             "   <tr bgcolor=\"yellow\">\n"
                             "      <th align=\"center\">md5</th>\n"
                             "      <th align=\"center\">name</th>\n"
                             "      <th align=\"center\">inode</th>\n"
                             "   </tr>\n"
                             "   <tr>\n"
                             "      <td>0</td>\n"
                             "      <td>C:/a</td>\n"
                             "      <td>12</td>\n"
                             "   </tr>\n"),
            std::string::npos)
      << result.text;
}

TEST(HtmlWriterParts, IndentKeepsTheStreamSettings) {
  std::ostringstream out;
  out.fill('*');
  out.setf(std::ios::hex, std::ios::basefield);
  const auto flags = out.flags();
  // write_indent writes its count in spaces, writes nothing for 0, and returns the stream so that
  // output can follow it. The fill character and hex base set before must come back unchanged.
  write_indent(out, 0);
  write_indent(out, 3) << '|';
  write_indent(out, 30) << '|';
  EXPECT_EQ(out.str(), "   |" + std::string(30, ' ') + "|");
  EXPECT_EQ(out.fill(), '*');
  EXPECT_EQ(out.flags(), flags);
}

TEST(HtmlWriterParts, HeadIsMadeOncePerSource) {
  quazel_tool_metadata ctx;
  ctx.banner.source_path = "s.csv";
  ctx.conversion.columns = {"a", "b"};
  std::ostringstream head;
  // Without banner_found the head is the document start alone, with no Run stats, and the columns
  // are kept.
  EXPECT_EQ(call_hook(html_write_head, ctx, head), 1);
  EXPECT_EQ(ctx.conversion.head_pending, 0);
  EXPECT_EQ(ctx.conversion.columns.size(), 2u) << "without a banner the columns stay";
  EXPECT_EQ(head.str().find("Run stats"), std::string::npos);
  // A second call on the same source returns 0 and adds nothing to the stream.
  EXPECT_EQ(call_hook(html_write_head, ctx, head), 0);
  EXPECT_EQ(head.str(), document_head("s.csv"));

  // Setting head_pending again starts a new source. With a banner found the columns are dropped,
  // and an empty extra_info leaves out the Extra Info line.
  ctx.conversion.head_pending = 1;
  ctx.banner.banner_found = 1;
  ctx.banner.extra_info.clear();
  std::ostringstream banner_head;
  EXPECT_EQ(call_hook(html_write_head, ctx, banner_head), 1);
  EXPECT_TRUE(ctx.conversion.columns.empty());
  EXPECT_EQ(banner_head.str().find("Extra Info"), std::string::npos);
}

}  // namespace
