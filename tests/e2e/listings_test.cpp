// The two listings of a database's run records on the results stream.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/telvar_process.h"

namespace {

using e2e::run_telvar;

// A database with the run-record tables as telvar writes them, filled by hand.
bool make_database(const std::string& path, const std::string& rows_sql) {
  std::string sql =
      "create table `ref` (`table_name` varchar primary key not null, `last_rowid` integer, `last_update` integer);"
      "create table `metadata` (`runtime` integer, `chunk` integer, `parent` integer, `lic_num` integer, "
      "`lic_name` varchar, `cmdline` varchar, `gen_hdrs` varchar, `col_hdrs` varchar, `col_types` varchar, "
      "`extra_args` varchar, `host` varchar, `user` varchar, `file` varchar, `file_other` varchar, "
      "`output_option` integer, `separator` varchar, `notes` varchar, `toolname` varchar, "
      "`artifact_type` varchar, `data_tbl_name` varchar, `row_data_start` integer, `row_data_end` integer);" +
      rows_sql;
  sqlite3* db = nullptr;
  const bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

std::string metadata_row(int runtime, const char* table, int start, int end) {
  return "insert into `metadata` values(" + std::to_string(runtime) + ",0,0,1,'lab','cmd','','','','','h','u','f','',0,"
         "'|','','dorvel','Registry','" + table + "'," + std::to_string(start) + "," + std::to_string(end) + ");";
}

std::string ref_row(const char* table, int last) {
  return "insert into `ref` values('" + std::string(table) + "'," + std::to_string(last) + ",0);";
}

// What option lists of the database db in dir; the run must end in success without a message.
std::string listing(const temp_folder& dir, const char* db, const char* option) {
  e2e::run_options options;
  options.cwd = dir.path();
  const e2e::run_result run = run_telvar({"-src", db, option, "-quiet"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  return run.out;
}

// Of two records of one run time the first stored is listed.
TEST(Listings, RunRecordsAndTablesAreListedInOrder) {
  temp_folder dir("telvar_listing");
  ASSERT_TRUE(make_database(dir.file("run.db"), metadata_row(300, "group_b", 251, 400) +
                                                    metadata_row(100, "group_a", 1, 250) +
                                                    metadata_row(300, "group_b_again", 401, 500) +
                                                    ref_row("metadata", 12) + ref_row("group_a", 250) +
                                                    ref_row("Zeta", 5)));
  const std::string pad = "                              ";  // a name field of 30
  struct row {
    const char* name;
    const char* option;
    std::string expected;
  };
  const row rows[] = {
      {"run records by run time", "-metadata_records", "     1 :    250 : group_a\n   251 :    400 : group_b\n"},
      {"tables by name, bytewise", "-ref_records",
       "  count : table name\n"
       "      5 : Zeta" + pad.substr(4) + "\n"
       "    250 : group_a" + pad.substr(7) + "\n"
       "     12 : metadata" + pad.substr(8) + "\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(listing(dir, "run.db", r.option), r.expected);
  }
}

// Names come from the database as anyone may have written them: their control bytes are
// written escaped, as messages show them, so that none reaches a terminal as a command (a
// window title, a cleared screen) or starts a line that looks like a listing's own.
TEST(Listings, ControlBytesOfNamesAreWrittenEscaped) {
  temp_folder dir("telvar_listing");
  ASSERT_TRUE(make_database(dir.file("run.db"), metadata_row(100, "a\x1b]0;owned\x07\n     9 :      9 : fake", 1, 2) +
                                                    ref_row("b\x1b[2J\r\n      7 : fake", 3)));
  const struct {
    const char* option;
    std::string expected;
  } rows[] = {
      {"-metadata_records", "     1 :      2 : a\\x1b]0;owned\\x07\\x0a     9 :      9 : fake\n"},
      {"-ref_records", "  count : table name\n      3 : b\\x1b[2J\\x0d\\x0a      7 : fake\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.option);
    EXPECT_EQ(listing(dir, "run.db", r.option), r.expected);
  }
}

// Each record is written as it is read: the memory a listing takes does not grow with the
// number of records.
TEST(Listings, MemoryStaysFlatWhateverTheNumberOfRecords) {
  temp_folder dir("telvar_listing");
  ASSERT_TRUE(make_database(dir.file("small.db"), metadata_row(1, "t", 1, 1) + ref_row("t", 1)));
  const std::string many = "with recursive n(i) as (select 1 union all select i + 1 from n where i < 200000) ";
  ASSERT_TRUE(make_database(
      dir.file("large.db"),
      many + "insert into `metadata` select i,0,0,1,'lab','cmd','','','','','h','u','f','',0,'|','','dorvel',"
             "'Registry','table ' || i,i,i from n;" +
          many + "insert into `ref` select printf('table %060d', i), i, 0 from n;"));
  const struct {
    const char* option;
    long lines;  // one per record, and the header line of the tables
  } listings[] = {{"-metadata_records", 200000}, {"-ref_records", 200001}};
  for (const auto& l : listings) {
    SCOPED_TRACE(l.option);
    e2e::run_options options;
    options.cwd = dir.path();
    const e2e::run_result small = run_telvar({"-src", "small.db", l.option, "-quiet"}, options);
    const e2e::run_result large = run_telvar({"-src", "large.db", l.option, "-quiet"}, options);
    EXPECT_EQ(large.status, 0) << large.err;
    EXPECT_EQ(std::count(large.out.begin(), large.out.end(), '\n'), l.lines);
    EXPECT_LT(large.peak_kib, small.peak_kib + 32 * 1024);
  }
}

TEST(Listings, ADatabaseWithoutRecordsHasNoResults) {
  temp_folder dir("telvar_listing");
  ASSERT_TRUE(make_database(dir.file("empty.db"), ""));
  for (const char* option : {"-metadata_records", "-ref_records"}) {
    SCOPED_TRACE(option);
    e2e::run_options options;
    options.cwd = dir.path();
    const e2e::run_result run = run_telvar({"-src", "empty.db", option, "-quiet"}, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "no results\n");
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
