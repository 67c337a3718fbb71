// The README's commands for many hosts, run as a user runs them: a shell pipeline of find and
// xargs -0 -P starting several telvar processes at once. Each output must come out as whole as
// the output of one run alone, and runs that meet on one database must all land in it.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/telvar_process.h"
#include "tests/sqlite_store/db_rows.h"
#include "tests/sqlite_store/shell_tools.h"

namespace {

namespace fs = std::filesystem;

constexpr int host_count = 6;

class parallel_hosts : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string(TELVAR_BINARY).empty()) GTEST_SKIP() << "telvar is not built";
    ASSERT_FALSE(dir_.path().empty());
    // Every host holds the bundled samples, and one of them again a folder down.
    for (int host = 1; host <= host_count; ++host) {
      const fs::path folder = fs::path(dir_.path()) / "cases" / ("host" + std::to_string(host));
      fs::create_directories(folder / "sub");
      for (const fs::directory_entry& sample : fs::directory_iterator(e2e::samples_dir)) {
        if (sample.path().extension() != ".csv") continue;
        sources_.push_back("cases/host" + std::to_string(host) + "/" + sample.path().filename().string());
        fs::copy_file(sample.path(), folder / sample.path().filename());
      }
      fs::copy_file(fs::path(e2e::samples_dir) / "dorvel_software.csv", folder / "sub" / "dorvel_software.csv");
      sources_.push_back("cases/host" + std::to_string(host) + "/sub/dorvel_software.csv");
    }
  }

  // Runs command through sh in the test's folder, with the built telvar first on PATH; its
  // exit status.
  int run_pipeline(const std::string& command) const {
    const std::string bin = fs::path(TELVAR_BINARY).parent_path().string();
    const std::string line = "cd " + shell_quoted(dir_.path()) + " && PATH=" + shell_quoted(bin) +
                             ":\"$PATH\" && { " + command + "; } 2>/dev/null";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  e2e::run_options here() const {
    e2e::run_options o;
    o.cwd = dir_.path();
    return o;
  }

  // Every report is the document a run of its source alone writes, and nothing else is in the
  // folder.
  void expect_reports() const {
    std::size_t reports = 0;
    for (const std::string& source : sources_) {
      SCOPED_TRACE(source);
      // cases/hostN/[sub/]name.csv; the copy a folder down repeats a name and gets "-2".
      const fs::path path(source);
      const bool below = path.parent_path().filename() == "sub";
      const std::string host = (below ? path.parent_path().parent_path() : path.parent_path()).filename().string();
      const std::string stem = path.stem().string();
      const std::string alone = e2e::run_telvar({"-src", source, "-csv_to_html", "-quiet"}, here()).out;
      ASSERT_FALSE(alone.empty());
      // Which of the two dorvel sources got the plain name follows the walk's order.
      const std::string plain = dir_.get("reports/" + host + "/" + stem + ".html");
      const std::string second = dir_.get("reports/" + host + "/" + stem + "-2.html");
      EXPECT_TRUE(plain == alone || second == alone);
      ++reports;
    }
    std::size_t written = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_.file("reports")))
      if (entry.is_regular_file()) ++written;
    EXPECT_EQ(written, reports);
  }

  // Each source's rows are all in the database, once, as a run of it alone stores them, and
  // each data table holds exactly the rows its run records name.
  void expect_database() const {
    const std::string db = dir_.file("case.db");
    std::map<std::string, std::string> rows_alone;  // by file name
    for (const std::string& source : sources_) {
      SCOPED_TRACE(source);
      const std::string name = fs::path(source).filename().string();
      if (!rows_alone.count(name)) {
        const std::string lone = "alone-" + name + ".db";
        ASSERT_EQ(e2e::run_telvar({"-src", source, "-dst", lone, "-csv_to_sqlite", "-quiet"}, here()).status, 0);
        rows_alone[name] = db_rows(dir_.file(lone), "select sum(row_data_end - row_data_start + 1) from metadata;").at(0);
      }
      EXPECT_EQ(db_rows(db, "select sum(row_data_end - row_data_start + 1) from metadata where file_other = '" +
                                source + "';"),
                std::vector<std::string>{rows_alone[name]});
    }
    for (const std::string& table : db_rows(db, "select distinct data_tbl_name from metadata;")) {
      SCOPED_TRACE(table);
      EXPECT_EQ(db_rows(db, "select count(*) from [" + table + "];"),
                db_rows(db, "select sum(row_data_end - row_data_start + 1) from metadata where data_tbl_name = '" +
                                table + "';"));
    }
    expect_whole(db);
  }

  temp_folder dir_{"telvar_parallel_hosts"};
  std::vector<std::string> sources_;
};

// The README's two recipes, as it gives them.
const char* const reports_per_host =
    "mkdir -p reports && find cases -mindepth 1 -maxdepth 1 -type d -print0 |\n"
    "  xargs -0 -P 8 -n 1 sh -c 'telvar -enumdir \"$1\" -num_subdirs 9 -filter \"*.csv\" "
    "-dst \"reports/${1##*/}\" -csv_to_html -quiet || exit 1' sh";
const char* const one_database =
    "find cases -name '*.csv' -print0 |\n"
    "  xargs -0 -P 8 -n 1 sh -c 'telvar -src \"$1\" -dst case.db -csv_to_sqlite -quiet || exit 1' sh";

// One folder of HTML reports per host, eight hosts at a time.
TEST_F(parallel_hosts, reports_per_host_are_each_whole) {
  ASSERT_EQ(run_pipeline(reports_per_host), 0);
  expect_reports();
}

// Every source into one database, eight runs at a time: the runs take turns at its lock, every
// run ends with 0 and every source's rows land.
TEST_F(parallel_hosts, runs_into_one_database_all_land) {
  ASSERT_EQ(run_pipeline(one_database), 0);
  expect_database();
}

// A source telvar refuses (status 255) stops neither recipe: xargs stops starting commands at a
// status of 255, so each recipe turns a failure into 1; every other source is converted, and
// xargs ends with 123, which tells that a run failed.
TEST_F(parallel_hosts, a_refused_source_leaves_no_other_unconverted) {
  for (const char* host : {"host1", "host3"}) {
    dir_.put(std::string("cases/") + host + "/0_binary.csv", std::string(4096, '\0'));
  }
  EXPECT_EQ(run_pipeline(reports_per_host), 123);
  expect_reports();
  EXPECT_EQ(run_pipeline(one_database), 123);
  expect_database();
}

}  // namespace
