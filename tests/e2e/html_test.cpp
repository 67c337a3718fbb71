// CSV to HTML as a user runs it: sources of several producing tools and encodings, the
// destinations (-dst, standard output, -out with and without -append).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/telvar_process.h"

namespace {

using e2e::run_telvar;

// A temporary folder holding fixture files; telvar runs inside it with relative names, so
// the path in each document's title is the same on every machine.
class html_run : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  std::string put_fixture(const std::string& name) {
    e2e::write_file(dir_.file(name), e2e::fixture(name));
    return name;
  }
  e2e::run_result run(const std::vector<std::string>& args, e2e::stderr_to err = e2e::stderr_to::file) {
    e2e::run_options options;
    options.cwd = dir_.path();
    options.err = err;
    return run_telvar(args, options);
  }

  temp_folder dir_{"telvar_html"};
};

TEST_F(html_run, EachKindOfSourceGivesItsDocument) {
  struct row {
    const char* name;
    const char* fixture;
    const char* expected;
  };
  const row rows[] = {
      // Three groups: title fields, an extra column from a banner line, a header found by
      // count after a banner line, escaping in run stats and cells, a row of separators.
      {"registry groups", "registry_groups.csv", "registry_groups.html"},
      // A column of nested "!*<" cells becomes tables inside the cells.
      {"nested cells", "lnk_nested.csv", "lnk_nested.html"},
      {"bodyfile", "bodyfile.csv", "bodyfile.html"},
      {"no banner", "no_banner.csv", "no_banner.html"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    put_fixture(r.fixture);
    const e2e::run_result run = this->run({"-src", r.fixture, "-dst", "out.html", "-csv_to_html", "-quiet"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    e2e::expect_matches_file(e2e::read_file(dir_.file("out.html")), r.expected);
  }
}

// UTF-8 with a mark, UTF-16LE with its mark and CR LF line ends give the same document.
// A document is whole and its tables balanced however the source's groups end: a group
// without rows opens no table and closes none. A source whose header row is never accepted is
// refused and leaves no document, which would pass for an empty result.
TEST_F(html_run, EveryDocumentIsWholeAndItsTablesBalanced) {
  auto count = [](const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
    return n;
  };
  struct source_case {
    const char* name;
    std::string text;
    size_t tables;
    bool refused = false;
  };
  const source_case sources[] = {
      {"a header row ends a group", "a,b,c\n1,2,3\na,bb,c\n", 1},
      {"a group without rows between two with rows", "a,b,c\n1,2,3\na,bb,c\na,b,cc\n4,5,6\n", 2},
      {"a header and no rows", "host,user,result\n", 0},
      {"no header row accepted", "plivet - 64 ver: 1.0; (c) Quazel LLC\nLicensed to the lab\n"
                                 "Run time: 2015-06-01 10:00:00\nCmd line: plivet -log x.etl -csv\nDate,Time\n1,2\n", 0, true},
  };
  for (const source_case& c : sources) {
    SCOPED_TRACE(c.name);
    e2e::write_file(dir_.file("source.csv"), c.text);
    std::remove(dir_.file("out.html").c_str());
    const e2e::run_result converted = run({"-src", "source.csv", "-dst", "out.html", "-csv_to_html", "-quiet"});
    EXPECT_EQ(converted.status, c.refused ? 255 : 0) << converted.err;
    if (c.refused) {
      EXPECT_FALSE(std::filesystem::exists(dir_.file("out.html")));
      continue;
    }
    const std::string html = e2e::read_file(dir_.file("out.html"));
    EXPECT_EQ(html.rfind("<html>\n<head>\n", 0), 0u) << html;
    EXPECT_EQ(count(html, "</head>\n<body>\n"), 1u) << html;
    EXPECT_TRUE(html.ends_with("</body>\n</html>\n")) << html;
    EXPECT_EQ(count(html, "<table"), c.tables) << html;
    EXPECT_EQ(count(html, "</table>"), c.tables) << html;
  }
}

TEST_F(html_run, EncodingsAndLineEndsGiveOneDocument) {
  const std::string text = e2e::fixture("event_log.csv");
  auto crlf = [](const std::string& in) {
    std::string out;
    for (char c : in) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  };
  auto utf16le = [](const std::string& in) {
    // The fixture holds ASCII and two-byte UTF-8 sequences only.
    std::string out = "\xff\xfe";
    for (size_t i = 0; i < in.size(); ++i) {
      unsigned code = static_cast<unsigned char>(in[i]);
      if (code >= 0xC0) code = ((code & 0x1F) << 6) | (static_cast<unsigned char>(in[++i]) & 0x3F);
      out += static_cast<char>(code & 0xFF);
      out += static_cast<char>(code >> 8);
    }
    return out;
  };
  struct row {
    const char* name;
    std::string bytes;
  };
  const row rows[] = {
      {"utf-8", text},
      {"utf-8 with mark", "\xef\xbb\xbf" + text},
      {"cr lf", crlf(text)},
      {"utf-16le", utf16le(text)},
      {"utf-16le with cr lf", utf16le(crlf(text))},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    e2e::write_file(dir_.file("event_log.csv"), r.bytes);
    const e2e::run_result run = this->run({"-src", "event_log.csv", "-csv_to_html", "-quiet"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    e2e::expect_matches_file(run.out, "event_log.html");
  }
}

TEST_F(html_run, ResultsFileIsReplacedOrExtended) {
  put_fixture("no_banner.csv");
  const std::string document = e2e::fixture("expected/no_banner.html");
  struct row {
    const char* name;
    const char* earlier;  // null: no results file before the run
    bool append;
    std::string expected;
  };
  const row rows[] = {
      {"new file", nullptr, false, document},
      {"replaced", "earlier results\n", false, document},
      {"extended", "earlier results\n", true, "earlier results\n" + document},
      {"created by -append", nullptr, true, document},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::remove(dir_.file("results.html").c_str());
    if (r.earlier) e2e::write_file(dir_.file("results.html"), r.earlier);
    std::vector<std::string> args = {"-src", "no_banner.csv", "-csv_to_html", "-out", "results.html", "-quiet"};
    if (r.append) args.push_back("-append");
    const e2e::run_result run = this->run(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(e2e::read_file(dir_.file("results.html")), r.expected);
  }
}

// A source written in Windows-1252 gives a page that is the UTF-8 it declares, and its run
// stats, column names and cells read as the JSON document of the same source reads them: its
// euro sign and typographic quotes as those characters.
TEST_F(html_run, SourceInAnotherEncodingGivesValidUtf8AgreeingWithJson) {
  if (std::system("python3 -c 'import json, html' 2>/dev/null") != 0) GTEST_SKIP() << "python3 not found";
  e2e::write_file(dir_.file("cp1252.csv"),
                  "dorvel - 64 ver: 1.2; (c) Quazel LLC\r\n"
                  "Licensed to J\xf6rg M\xfcller\r\n"
                  "Run time: 2015-06-01 10:00:00; local\r\n"
                  "Cmd line: dorvel -hive SOFTWARE -csv\r\n"
                  "-----------------------------------------\r\n"
                  "Artifact: Run keys\r\n"
                  "Registry key: Software\\Caf\xe9\r\n"
                  "Date,Time,Name\xe9\r\n"
                  "2015-01-01,10:00:00,J\xf6rg \x93quoted\x94 \xff\r\n"
                  "2015-01-02,10:00:00,Stra\xdf" "e \xe2\x82\xac\xe9 \xe2\x82\r\n"
                  "2015-01-03,10:00:00,\x80 5\r\n");
  for (const char* kind : {"html", "json"}) {
    const std::string dst = std::string("out.") + kind;
    const e2e::run_result run = this->run({"-src", "cp1252.csv", "-dst", dst, std::string("-csv_to_") + kind, "-quiet"});
    ASSERT_EQ(run.status, 0) << kind;
  }
  // The page decodes strictly as UTF-8; its header and data cells, in order, against the JSON
  // document's member names and values, group by group, and the licence line.
  e2e::write_file(dir_.file("agree.py"),
                  "import html, json, re, sys\n"
                  "page = open(sys.argv[1], 'rb').read().decode('utf-8')\n"
                  "doc = json.load(open(sys.argv[2], encoding='utf-8'))\n"
                  "names = [html.unescape(t) for t in re.findall(r'<th align=\"center\">(.*?)</th>', page)]\n"
                  "cells = [html.unescape(t) for t in re.findall(r'<td>(.*?)</td>', page)]\n"
                  "records = [r for v in doc.values() if isinstance(v, list) for r in v]\n"
                  "want_names = list(records[0].keys())\n"
                  "want_cells = [value for r in records for value in r.values()]\n"
                  "licence = 'License: ' + doc['license'] + '\\n'\n"
                  "if names != want_names: sys.exit('names %r != %r' % (names, want_names))\n"
                  "if cells != want_cells: sys.exit('cells %r != %r' % (cells, want_cells))\n"
                  "if licence not in page: sys.exit('no %r in the page' % licence)\n"
                  // Bytes 0x80-0x9F are read as Windows-1252, not as invisible C1 controls.
                  "for text in ('\\u20ac 5', '\\u201cquoted\\u201d'):\n"
                  "    if not any(text in c for c in cells): sys.exit('no %r in the cells' % text)\n");
  const std::string command = "cd '" + dir_.path() + "' && python3 agree.py out.html out.json 2>&1";
  std::string report;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) report.append(buffer, got);
  EXPECT_EQ(pclose(pipe), 0) << report;
}

// HTML goes to standard output, often a terminal: no control byte of a source (ESC, BEL, NUL,
// ...) reaches the page as it is, in the banner's lines, the header row or the cells, written
// from their lines or from their cells. Each stands as its character reference, NUL, which none
// may name, as U+FFFD; TAB, LF and CR stay the white space they are.
TEST_F(html_run, ControlBytesOfASourceReachThePageAsReferences) {
  e2e::write_file(dir_.file("controls.csv"),
                  "dorvel - 64 ver: 1.31; (c) Quazel LLC\x1b]0;owned\x07\n"
                  "License: L7c2 issued to \x1b[2JLab\n"
                  "Run time: 2024-03-11 14:22:05; UTC\n"
                  "cmd line: dorvel64 -csv\x1b[8m;\n"
                  "-------------------------------------------------------------------------------\n"
                  "date,time,na\x1bme,value\n"
                  "2024-02-27,08:14:51,a\tb,\x1b[31mred\x1b[0m\n"
                  "2024-02-28,08:14:52,bell\x07,\"q\x1b,\x01\"\n" +
                      std::string("2024-02-29,08:14:53,nul\0here,\x0e\x1f\r\n", 33) +
                      "2024-03-01,08:14:54,\x08\x0b\x0c,last\n");
  const e2e::run_result run = this->run({"-src", "controls.csv", "-csv_to_html", "-quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char c : run.out) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_TRUE(byte >= 0x20 || c == '\t' || c == '\n' || c == '\r') << "byte " << int(byte) << " in:\n" << run.out;
  }
  for (const char* written : {"License: L7c2 - &#27;[2JLab\n", "User input: dorvel64 -csv&#27;[8m\n",
                              "<th align=\"center\">na&#27;me</th>", "<td>a\tb</td>",
                              "<td>&#27;[31mred&#27;[0m</td>", "<td>bell&#7;</td>", "<td>&quot;q&#27;,&#1;&quot;</td>",
                              "<td>nul\xEF\xBF\xBDhere</td>", "<td>&#14;&#31;</td>", "<td>&#8;&#11;&#12;</td>"}) {
    EXPECT_NE(run.out.find(written), std::string::npos) << written << " in:\n" << run.out;
  }
}

// Progress lives on standard error (when it is a terminal), off the results; "-quiet" turns
// it off.
TEST_F(html_run, QuietLeavesStandardErrorEmpty) {
  put_fixture("no_banner.csv");
  const e2e::run_result loud = run({"-src", "no_banner.csv", "-csv_to_html"}, e2e::stderr_to::terminal);
  EXPECT_EQ(loud.status, 0);
  EXPECT_NE(loud.err.find("\x1b[2K"), std::string::npos);
  EXPECT_EQ(loud.out, e2e::fixture("expected/no_banner.html"));

  const e2e::run_result quiet = run({"-src", "no_banner.csv", "-csv_to_html", "-quiet"}, e2e::stderr_to::terminal);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, loud.out);
}

}  // namespace

namespace {

// The bundled samples stay convertible: every one gives a whole document and status 0.
TEST(Samples, EverySampleConvertsToHtml) {
  temp_folder dir("telvar_samples");
  for (const auto& entry : std::filesystem::directory_iterator(e2e::samples_dir)) {
    if (entry.path().extension() != ".csv") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const std::string out = dir.file(name + ".html");
    const e2e::run_result run =
        e2e::run_telvar({"-src", entry.path().string(), "-dst", out, "-csv_to_html", "-quiet"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string document = e2e::read_file(out);
    EXPECT_NE(document.find("<table"), std::string::npos);
    EXPECT_EQ(document.substr(document.size() - 8), "</html>\n");
  }
}

}  // namespace
