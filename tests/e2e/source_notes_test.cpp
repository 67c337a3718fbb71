// Sources that convert, yet not as their maker meant: telvar keeps its rules for them and says
// on standard error what it did, so that the user knows why rows are missing or merged. The
// status stays 0 and the outputs are what the rules make of the source.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/telvar_process.h"
#include "tests/sqlite_store/shell_tools.h"

namespace {

namespace fs = std::filesystem;

struct writer {
  const char* name;
  std::vector<std::string> options;
  const char* output;
};

const writer writers[] = {
    {"html", {"-csv_to_html"}, "out.html"},
    {"json", {"-csv_to_json"}, "out.json"},
    {"json -flat", {"-csv_to_json", "-flat"}, "flat.json"},
    {"sqlite", {"-csv_to_sqlite"}, "out.db"},
    {"split", {"-split_into_files"}, "split"},
    {"cleanup", {"-no_whitespace"}, "out.csv"},
};

struct source_case {
  const char* name;
  const char* file;
  std::string text;
  std::string err;  // what every writer's run prints on standard error
  // What every writer but the cleanup one (which copies every line) prints after err.
  std::string unwritten_err = {};
};

class source_notes : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // Converts each source with every writer (in a folder per source, each writer to an output
  // of its own): status 0 and err each time.
  void expect_notes(const std::vector<source_case>& cases) {
    for (const source_case& c : cases) {
      const fs::path folder = fs::path(dir_.path()) / c.name;
      fs::create_directories(folder / "split");
      e2e::write_file((folder / c.file).string(), c.text);
      e2e::run_options in_folder;
      in_folder.cwd = folder.string();
      for (const writer& w : writers) {
        SCOPED_TRACE(std::string(c.name) + ", " + w.name);
        std::vector<std::string> args = w.options;
        args.insert(args.end(), {"-src", c.file, "-dst", w.output, "-quiet"});
        const e2e::run_result run = e2e::run_telvar(args, in_folder);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, c.err + (std::string(w.name) == "cleanup" ? std::string() : c.unwritten_err));
      }
    }
  }

  temp_folder dir_{"telvar_notes"};
};

// The first n lines of text, each with its LF.
std::string first_lines(const std::string& text, size_t n) {
  size_t end = 0;
  for (size_t k = 0; k < n; ++k) {
    end = text.find('\n', end);
    if (end == std::string::npos) return text;
    ++end;
  }
  return text.substr(0, end);
}

// A source whose header line is missing: its first data row is taken as the header, and every
// later row with the same first value as a header row too, so no output holds a row. The user
// is told how many lines went so. A source of one header row and no rows, or of sections whose
// header rows each follow a banner line, holds no row either and is told nothing.
TEST_F(source_notes, header_rows_without_data_rows_are_told) {
  const std::string missing = e2e::fixture("records_missing_header.csv");
  const std::string asked = "; is its header line missing?\n";
  expect_notes({
      {"four rows of one first value, no header line", "records_missing_header.csv", missing,
       "records_missing_header.csv: 3 lines after its first header row were taken as header rows and no data "
       "row followed" + asked},
      {"two such rows", "two_rows.csv", first_lines(missing, 10),
       "two_rows.csv: 1 line after its first header row was taken as a header row and no data row followed" + asked},
      {"one header row, no rows", "records_header_only.csv", e2e::fixture("records_header_only.csv"), ""},
      {"sections without rows", "records_empty_sections.csv", e2e::fixture("records_empty_sections.csv"), ""},
  });
}

// A source whose rows end in CR alone after an LF header: a line ends at LF, so its ten rows
// are read as one line, the one row most writers hold. The user is told, once per source, of
// the first line holding such a CR. CRs inside quoted fields (over one line or several), CR LF
// line ends, a CR LF written twice (CR CR LF) and a CR in an unquoted cell with less than a
// row after it are no such line end: nothing is said.
TEST_F(source_notes, a_cr_that_looks_like_a_line_end_is_told) {
  const std::string cr_rows = e2e::fixture("records_cr_line_ends.csv");
  const std::string told = " holds a CR that no LF follows and a row after it (the line end of an old Mac "
                           "file?); a line ends only at LF, so the rows such CRs seem to end are read as one line\n";
  // The same rows with an LF after the fifth: lines 9 and 10 both hold CRs.
  std::string two_lines = cr_rows;
  size_t fifth = 0;
  for (int k = 0; k < 5; ++k) fifth = two_lines.find('\r', fifth) + 1;
  two_lines.insert(fifth, "\n");
  expect_notes({
      {"ten rows ending in CR", "records_cr_line_ends.csv", cr_rows, "records_cr_line_ends.csv: line 9" + told},
      {"two lines of such rows", "two_lines.csv", two_lines, "two_lines.csv: line 9" + told},
      {"CRs in quoted cells", "records_cr_in_quoted_cells.csv", e2e::fixture("records_cr_in_quoted_cells.csv"), ""},
      {"CR LF source", "records_mixed_line_ends.csv", e2e::fixture("records_mixed_line_ends.csv"), ""},
      {"CR LF in the cell of an LF source", "records_crlf_in_lf_source.csv",
       e2e::fixture("records_crlf_in_lf_source.csv"), ""},
      {"CR CR LF line ends", "records_doubled_cr.csv", e2e::fixture("records_doubled_cr.csv"), ""},
      {"a CR in an unquoted cell", "json_hostile.csv", e2e::fixture("json_hostile.csv"), ""},
  });
}

// The rows a CR seemed to end are one record: the first row's last cell runs on into the next
// rows, which a writer with an overflow column keeps there.
TEST_F(source_notes, rows_ended_by_cr_alone_are_one_record) {
  const fs::path folder = fs::path(dir_.path()) / "one_record";
  fs::create_directories(folder);
  e2e::write_file((folder / "cr.csv").string(), e2e::fixture("records_cr_line_ends.csv"));
  e2e::run_options in_folder;
  in_folder.cwd = folder.string();
  const e2e::run_result run =
      e2e::run_telvar({"-src", "cr.csv", "-dst", "out.json", "-csv_to_json", "-flat", "-quiet"}, in_folder);
  ASSERT_EQ(run.status, 0);
  const std::string records = e2e::read_file((folder / "out.json").string());
  EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 1) << records;
  EXPECT_NE(records.find("run0.exe\\r2024-03-02"), std::string::npos) << records;
}

// Lines that hold text and reach no record (a total line between rows; the rows of a ';'
// export that one decimal comma made look comma-separated) are dropped by every writer but the
// cleanup one, which copies every line; at the end of the source one note says how many, why, where, and
// the separator the lines seem cut at. The bundled samples, whose banner, tag and rule lines
// and blank lines are no records either, give no note in any writer.
TEST_F(source_notes, lines_of_text_that_reach_no_output_are_told) {
  std::vector<source_case> cases = {
      {"a total line between rows", "tot.csv", "Name,City,Amount\nAnn,Paris,99\nTOTAL\nBob,Oslo,5\n", "",
       "note: 1 line of tot.csv reached no output: it holds no separator (line 3)\n"},
      {"a ';' export with a decimal comma", "semi.csv", "Name;City;Amount\nAnn;Paris;9,5\nBob;Oslo;5\nCid;Rome;12\n",
       "",
       "note: 3 lines of semi.csv reached no output: 1 comes before its header row (line 1), 2 hold no separator "
       "(lines 3-4); is it separated by ';'?\n"},
  };
  // Each sample under its own name, in a folder of its own.
  std::vector<std::string> samples;
  for (const fs::directory_entry& sample : fs::directory_iterator(e2e::samples_dir)) {
    if (sample.path().extension() == ".csv") samples.push_back(sample.path().filename().string());
  }
  ASSERT_FALSE(samples.empty());
  for (const std::string& sample : samples) {
    cases.push_back({sample.c_str(), sample.c_str(), e2e::read_file(e2e::samples_dir + "/" + sample), ""});
  }
  expect_notes(cases);
}

// The README's way to give telvar a ';' export: the separator is changed from the header row on,
// so the banner keeps its ';'s and the run is converted as the same export with '|' would be:
// no note, the producing tool, run time and command line as the banner gives them.
TEST_F(source_notes, the_readme_separator_recipe_keeps_the_banner) {
  const std::string banner =
      "dorvel - 64 ver: 1.31; (c) Quazel LLC\nLicense: L7c2 issued to Harbor County\n"
      "Run time: 2024-03-11 14:22:05; UTC\ncmd line: dorvel64 -hive /cases/SOFTWARE -csv;\n" +
      std::string(79, '-') + "\n";
  const fs::path folder = fs::path(dir_.path()) / "recipe";
  fs::create_directories(folder);
  e2e::write_file((folder / "semi.csv").string(),
                  banner + "date;time;name;size\n2024-02-27;08:14:51;a.exe;1,5\n2024-02-27;08:14:52;b.exe;2\n");
  e2e::write_file((folder / "bar.csv").string(),
                  banner + "date|time|name|size\n2024-02-27|08:14:51|a.exe|1,5\n2024-02-27|08:14:52|b.exe|2\n");
  const int status = std::system(("cd " + shell_quoted(folder.string()) +
                                  " && sed '/^date;time;/,$ s/;/|/g' semi.csv > semi_bar.csv")
                                     .c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  e2e::run_options in_folder;
  in_folder.cwd = folder.string();
  const e2e::run_result recipe = e2e::run_telvar({"-src", "semi_bar.csv", "-csv_to_json", "-quiet"}, in_folder);
  const e2e::run_result by_hand = e2e::run_telvar({"-src", "bar.csv", "-csv_to_json", "-quiet"}, in_folder);
  EXPECT_EQ(recipe.status, 0);
  EXPECT_EQ(recipe.err, "");
  EXPECT_EQ(recipe.out, by_hand.out);
  EXPECT_NE(recipe.out.find("\"runtime\": \"2024-03-11 14:22:05\""), std::string::npos) << recipe.out;
}

}  // namespace
