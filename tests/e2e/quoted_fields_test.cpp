// "-enable_quoted_csv_fields": the CSV outputs (split files by either route, the cleaned-up copy
// under a new separator, the table exports) write a quoted cell as it stands, the separators
// inside its quotes included, since their readers take quotes; a separator outside quotes
// still takes its stand-in, so that no cell is cut in two.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/telvar_process.h"

namespace {

namespace fs = std::filesystem;

class quoted_fields : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    dir_.put("quoted.csv", e2e::fixture("quoted_fields.csv"));
  }
  e2e::run_result run(std::vector<std::string> args, const std::string& names = "") {
    args.push_back("-enable_quoted_csv_fields");
    args.push_back("-quiet");
    e2e::run_options options;
    options.cwd = dir_.path();
    options.stdin_text = names;
    options.stdin_given = !names.empty();
    return e2e::run_telvar(args, options);
  }
  // The text of the one file in folder.
  std::string only_file(const std::string& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir_.file(folder), error)) files.push_back(entry.path());
    if (files.size() != 1) {
      ADD_FAILURE() << files.size() << " files in " << folder;
      return std::string();
    }
    return e2e::read_file(files[0].string());
  }

  temp_folder dir_{"telvar_quoted"};
};

TEST_F(quoted_fields, quoted_cells_keep_their_separators_in_every_csv_output) {
  // The database the table exports read.
  ASSERT_EQ(run({"-src", "quoted.csv", "-dst", "quoted.db", "-csv_to_sqlite"}).status, 0);
  struct output_case {
    const char* name;
    std::vector<std::string> args;
    std::string names;  // on standard input
    const char* output;
    bool folder;  // the output is a folder of one file
    std::string expected;
  };
  const output_case cases[] = {
      {"split files from -src", {"-src", "quoted.csv", "-dst", "split_src", "-split_into_files"}, "",
       "split_src", true, "id,name,note\n1,\"bob, jr\",\"x|y\"\n2,plain,a|b\n"},
      {"split files from -pipe", {"-pipe", "-dst", "split_pipe", "-split_into_files"}, "quoted.csv\n",
       "split_pipe", true,
       "id,name,note,tool used,orig runtime,artifact type,csv src\n"
       "1,\"bob, jr\",\"x|y\",,,,quoted.csv\n"
       "2,plain,a|b,,,,quoted.csv\n"},
      {"cleaned-up copy under a new separator",
       {"-src", "quoted.csv", "-dst", "cleaned.csv", "-change_csv_separator", "|"}, "", "cleaned.csv", false,
       "id|name|note\n1|\"bob, jr\"|\"x|y\"\n2|plain|a;b\n"},
      {"table export under the vertical bar", {"-src", "quoted.db", "-dst", "tables_bar", "-artifact_tables"}, "",
       "tables_bar", true,
       "id|name|note|overflow|tool used|orig runtime|artifact type|csv src|artifact src\n"
       "1|\"bob, jr\"|\"x|y\"||telvar|||quoted.csv|\n"
       "2|plain|a;b||telvar|||quoted.csv|\n"},
      {"table export under a comma",
       {"-src", "quoted.db", "-dst", "tables_comma", "-artifact_tables", "-change_csv_separator", ","}, "",
       "tables_comma", true,
       "id,name,note,overflow,tool used,orig runtime,artifact type,csv src,artifact src\n"
       "1,\"bob, jr\",\"x|y\",,telvar,,,quoted.csv,\n"
       "2,plain,a|b,,telvar,,,quoted.csv,\n"},
  };
  for (const output_case& c : cases) {
    SCOPED_TRACE(c.name);
    const e2e::run_result result = run(c.args, c.names);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(c.folder ? only_file(c.output) : e2e::read_file(dir_.file(c.output)), c.expected);
  }
}

}  // namespace
