/*
 * Builds SQLite databases in the store's own layout and checks the store's readers against them:
 * data tables exported with their run-record columns appended, single tables exported or dumped,
 * generic_data lines written one file per run, and rows printed as aligned typed columns.
 * store_database writes the ref register, the metadata run records and the data tables with raw
 * SQL, one connection per statement. reader_run then opens the finished file read-only, the way
 * the tool opens a reader's source. Standard error is captured around each call and compared once
 * the status line's erasures are stripped. The message-sink and aligned-print tests report through
 * globals that each case resets before its call.
 */
#include "sqlite_store/sqlite_readers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "framework/cmdline/qz_cmd_params.h"
#include "framework/time/qz_variant.h"
#include "sqlite_store/sqlite_artifact.h"
#include "tests/text/temp_folder.h"
#include "tests/sqlite_store/db_rows.h"
#include "tests/sqlite_store/shell_tools.h"

namespace {

// Column order matters: add_run inserts into metadata by position, without naming columns, so its
// 22 values must line up with these 22 columns.
const char* const create_store_tables =
    "create table `ref` (`table_name` varchar primary key  not null, `last_rowid` integer, `last_update` integer);"
    "create table `metadata` (`runtime` integer, `chunk` integer, `parent` integer, `lic_num` integer, "
    "`lic_name` varchar, `cmdline` varchar, `gen_hdrs` varchar, `col_hdrs` varchar, `col_types` varchar, "
    "`extra_args` varchar, `host` varchar, `user` varchar, `file` varchar, `file_other` varchar, "
    "`output_option` integer, `separator` varchar, `notes` varchar, `toolname` varchar, `artifact_type` varchar, "
    "`data_tbl_name` varchar, `row_data_start` integer, `row_data_end` integer);";

// One run record with the fields the exports read.
struct run_record {
  // Stored in runtime; a data row names its run by putting this value in its [metaref] column.
  u64 runtime;
  std::string toolname;
  std::string notes;
  std::string artifact_type;
  std::string extra_args;
  // Goes into file_other and is exported as "csv src".
  std::string csv_source;
  // Goes into the record's file column and is exported as "artifact src".
  std::string artifact_source;
  // The data columns' names joined by '|'; the export splits them to make the header, e.g. "a|b"
  // gives "a|b|tool used|...".
  std::string col_hdrs;
  // Stored as data_tbl_name; a record whose table is another one is not matched to this table's
  // rows.
  std::string table;
  // start and end fill row_data_start and row_data_end; the metaref cases show rows are matched by
  // metaref, not by these bounds.
  u64 start;
  u64 end;
};

// Makes an SQL string literal by doubling each single quote, e.g. it's becomes 'it''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// What was printed on standard error since CaptureStderr, without the status line's erasures
// that come before each message.
std::string captured_messages() {
  // Strips each ANSI erase-line sequence together with the carriage return, the padding spaces and
  // the optional second carriage return that follow it, leaving only the message text.
  return std::regex_replace(testing::internal::GetCapturedStderr(), std::regex("\x1b\\[2K\r *\r?"), "");
}

// runtime fills the [metaref] column, while a and b fill [1-a] and [2-b].
struct data_row {
  u64 runtime;
  std::string a;
  std::string b;
};

// A database laid out as the store writes it, filled by SQL of the test's own.
class store_database {
 public:
  // Opening a path that does not exist creates the file, so the constructor leaves an empty store
  // with only ref and metadata.
  explicit store_database(const std::string& path) : path_(path) { run(create_store_tables); }

  // Each call opens and closes a connection of its own, so everything is on disk before a reader
  // opens the file. ASSERT_EQ can only return from this void function, so a failed open skips the
  // statement.
  void run(const std::string& sql) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << " in " << sql;
    sqlite3_free(error);
    sqlite3_close(db);
  }

  // The zeros and empty strings fill the columns no export reads; 261 and '|' are the fixed
  // output_option and separator every test record gets.
  void add_run(const run_record& r) const {
    run("insert into metadata values(" + std::to_string(r.runtime) + ",0,0,0,'','',''," + quoted(r.col_hdrs) +
        ",''," + quoted(r.extra_args) + ",'',''," + quoted(r.artifact_source) + "," + quoted(r.csv_source) +
        ",261,'|'," + quoted(r.notes) + "," + quoted(r.toolname) + "," + quoted(r.artifact_type) + "," +
        quoted(r.table) + "," + std::to_string(r.start) + "," + std::to_string(r.end) + ");");
  }

  // A data table of two columns holding the rows.
  void add_table(const std::string& table, const std::vector<data_row>& rows) const {
    // Column names hold a dash and so are bracketed; export_table shows them as "metaref|1-a|2-b".
    std::string sql = "create table " + quoted_id(table) + " ([metaref] integer, [1-a] varchar, [2-b] varchar);";
    for (const data_row& row : rows) {
      sql += "insert into " + quoted_id(table) + " values(" + std::to_string(row.runtime) + "," + quoted(row.a) +
             "," + quoted(row.b) + ");";
    }
    // Registers the table in ref with its row count as last_rowid; "or replace" keeps one ref row
    // per table name.
    sql += "insert or replace into ref values(" + quoted(table) + "," + std::to_string(rows.size()) + ",0);";
    run(sql);
  }

 private:
  // Quotes an identifier by doubling each double quote, e.g. a"b becomes "a""b".
  static std::string quoted_id(const std::string& name) {
    std::string out = "\"";
    for (const char c : name) {
      if (c == '"') out += '"';
      out += c;
    }
    return out + "\"";
  }
  std::string path_;
};

// A reader run: the database opened read-only as the tool opens a reader's source.
struct reader_run {
  // status_display 0 keeps the status line off, so no erasures are expected in captured output;
  // opened keeps the result of the opening, and each test checks it or relies on it before
  // exporting.
  explicit reader_run(const std::string& db) : tool(0, false) {
    tool.status_display = 0;
    tool.sqlite_on = 1;
    tool.sqlite_path = db;
    opened = store.init_from_cmdline({}, std::string(), tool).ok;
  }
  cmd_params tool;
  sqlite_cmd_params store;
  bool opened = false;
};

// Both bounds are inclusive: (100, 6, 8) gives r6/v6, r7/v7 and r8/v8, all naming run 100.
std::vector<data_row> numbered_rows(u64 runtime, int first, int last) {
  std::vector<data_row> rows;
  for (int i = first; i <= last; ++i) {
    const std::string number = std::to_string(i);
    rows.push_back({runtime, "r" + number, "v" + number});
  }
  return rows;
}

// Run 100's notes carry a run time, which the export shows under "orig runtime" without the
// "Runtime: " prefix, as 2020-01-01 10:00:00.
run_record first_batch(const std::string& table, u64 end) {
  return {100, "t1 v1", "Runtime: 2020-01-01 10:00:00", "A1", "", "/src/one.csv", "/art/one", "a|b", table,
          1,   end};
}
run_record second_batch(const std::string& table, u64 start, u64 end) {
  // A run time of nothing: notes holds "Runtime: " alone.
  return {200, "t2 v2", "Runtime: ", "A2", "", "/src/two.csv", "/art/two", "a|b", table, start, end};
}

// Two tables of one row, each written by a run of its own.
void add_two_tables(const store_database& db, const std::string& first, const std::string& second) {
  // Each table's rows name a different run (100 and 200), so the tool name in an output file shows
  // which table was written there.
  db.add_table(first, numbered_rows(100, 1, 1));
  db.add_table(second, numbered_rows(200, 1, 1));
  db.add_run(first_batch(first, 1));
  db.add_run(second_batch(second, 1, 1));
}

// Five rows of run 100 are followed by three of run 200, and each row must carry its own run's
// tool, time, type and sources.
TEST(sqlite_artifact_tables, rows_carry_the_run_record_of_their_batch) {
  temp_folder folder("sqlite_readers");
  store_database db(folder.file("case.db"));
  auto rows = numbered_rows(100, 1, 5);
  auto later = numbered_rows(200, 6, 8);
  rows.insert(rows.end(), later.begin(), later.end());
  db.add_table("tbl", rows);
  db.add_run(first_batch("tbl", 5));
  db.add_run(second_batch("tbl", 6, 8));
  // Registers metadata in ref as well, so the export has to pass over it rather than write it out
  // as a data table.
  db.run("insert into ref values('metadata',2,0);");

  reader_run reader(folder.file("case.db"));
  ASSERT_TRUE(reader.opened);
  ASSERT_EQ(reader.store.export_artifact_tables({}, folder.file("out"), false, reader.tool), reader_outcome::found);
  EXPECT_EQ(folder.get("out/tbl.csv"),
            "a|b|tool used|orig runtime|artifact type|csv src|artifact src\n"
            "r1|v1|t1 v1|2020-01-01 10:00:00|A1|/src/one.csv|/art/one\n"
            "r2|v2|t1 v1|2020-01-01 10:00:00|A1|/src/one.csv|/art/one\n"
            "r3|v3|t1 v1|2020-01-01 10:00:00|A1|/src/one.csv|/art/one\n"
            "r4|v4|t1 v1|2020-01-01 10:00:00|A1|/src/one.csv|/art/one\n"
            "r5|v5|t1 v1|2020-01-01 10:00:00|A1|/src/one.csv|/art/one\n"
            "r6|v6|t2 v2||A2|/src/two.csv|/art/two\n"
            "r7|v7|t2 v2||A2|/src/two.csv|/art/two\n"
            "r8|v8|t2 v2||A2|/src/two.csv|/art/two\n");
  // The run records themselves are no data table.
  struct stat info;
  // stat failing means no metadata.csv was made.
  EXPECT_NE(stat(folder.file("out/metadata.csv").c_str(), &info), 0);
}

// A row takes the run record its [metaref] names, wherever it stands in the table; a row that
// names none keeps its values, with empty run-record columns, and the table is reported.
TEST(sqlite_artifact_tables, rows_carry_the_run_record_their_metaref_names) {
  // first, second and none are the tails appended after a row's own two values; none holds the
  // five run-record columns, all empty.
  const std::string header = "a|b|tool used|orig runtime|artifact type|csv src|artifact src\n";
  const std::string first = "|t1 v1|2020-01-01 10:00:00|A1|/src/one.csv|/art/one\n";
  const std::string second = "|t2 v2||A2|/src/two.csv|/art/two\n";
  const std::string none = "|||||\n";
  // An empty message means the export reports nothing and returns found; any message means it
  // returns failed, as checked after the call.
  struct metaref_case {
    const char* name;
    std::vector<data_row> rows;
    std::vector<run_record> runs;
    const char* change;  // SQL run on the table before the export; null for none
    std::string expected;
    const char* message;
  } cases[] = {
      {"a deleted row moves no row into another run",
       {{100, "r1", "v1"}, {100, "r2", "v2"}, {100, "r3", "v3"}, {200, "r4", "v4"}, {200, "r5", "v5"}},
       {first_batch("tbl", 3), second_batch("tbl", 4, 5)},
       "delete from tbl where rowid = 2;",
       header + "r1|v1" + first + "r3|v3" + first + "r4|v4" + second + "r5|v5" + second,
       ""},
      {"rows past the last record's end keep their run", numbered_rows(100, 1, 3), {first_batch("tbl", 2)}, nullptr,
       header + "r1|v1" + first + "r2|v2" + first + "r3|v3" + first, ""},
      {"rows naming no run record",
       {{100, "r1", "v1"}, {999, "r2", "v2"}, {200, "r3", "v3"}, {999, "r4", "v4"}},
       {first_batch("tbl", 1), second_batch("tbl", 2, 4)},
       nullptr,
       header + "r1|v1" + first + "r2|v2" + none + "r3|v3" + second + "r4|v4" + none,
       "prob exporting tbl: 2 rows name no run record; their run-record columns are empty\n"},
      {"a metaref that is no whole number names no run",
       numbered_rows(100, 1, 3),
       {first_batch("tbl", 3)},
       "update tbl set metaref = '100x' where rowid = 2; update tbl set metaref = null where rowid = 3;",
       header + "r1|v1" + first + "r2|v2" + none + "r3|v3" + none,
       "prob exporting tbl: 2 rows name no run record; their run-record columns are empty\n"},
      {"a record of another table is not the row's", {{300, "r1", "v1"}, {100, "r2", "v2"}},
       {first_batch("tbl", 2), {300, "t3 v3", "Runtime: ", "A3", "", "/src/3.csv", "/art/3", "x|y", "other", 1, 1}},
       nullptr, header + "r1|v1" + none + "r2|v2" + first,
       "prob exporting tbl: 1 row names no run record; its run-record columns are empty\n"},
      {"the first row naming none: the earliest record names the columns",
       {{999, "r1", "v1"}, {200, "r2", "v2"}, {100, "r3", "v3"}},
       {[] {
          // A record for run 200 whose column names differ, added before run 100's record, so the
          // header cannot come from insertion order or from the first row that names a run: the
          // expected header is still a|b.
          run_record later = second_batch("tbl", 2, 2);
          later.col_hdrs = "x|y";
          return later;
        }(),
        first_batch("tbl", 3)},
       nullptr, header + "r1|v1" + none + "r2|v2" + second + "r3|v3" + first,
       "prob exporting tbl: 1 row names no run record; its run-record columns are empty\n"},
  };
  // Each case starts with a folder and database of its own, so no table, record or output file
  // carries over between cases.
  for (const metaref_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_folder folder("sqlite_readers");
    store_database db(folder.file("case.db"));
    db.add_table("tbl", c.rows);
    for (const run_record& run : c.runs) db.add_run(run);
    // The change runs after the ref row was written, so a deleted row leaves ref counting one row
    // too many.
    if (c.change != nullptr) db.run(c.change);

    reader_run reader(folder.file("case.db"));
    testing::internal::CaptureStderr();
    const reader_outcome result = reader.store.export_artifact_tables({}, folder.file("out"), false, reader.tool);
    EXPECT_EQ(captured_messages(), c.message);
    // The count in the message follows the rows naming no record, e.g. 999 twice gives "2 rows".
    EXPECT_EQ(result, std::string(c.message).empty() ? reader_outcome::found : reader_outcome::failed);
    EXPECT_EQ(folder.get("out/tbl.csv"), c.expected);
  }
}

// Only run 200 has extra args, yet the column appears for both rows, after "artifact type"; run
// 100's row gets an empty cell there.
TEST(sqlite_artifact_tables, extra_args_column_is_there_for_every_row_when_any_run_has_it) {
  temp_folder folder("sqlite_readers");
  store_database db(folder.file("case.db"));
  auto rows = numbered_rows(100, 1, 1);
  rows.push_back({200, "r2", "v2"});
  db.add_table("tbl", rows);
  db.add_run(first_batch("tbl", 1));
  run_record second = second_batch("tbl", 2, 2);
  second.extra_args = "job 12";
  db.add_run(second);

  reader_run reader(folder.file("case.db"));
  ASSERT_EQ(reader.store.export_artifact_tables({}, folder.file("out"), false, reader.tool), reader_outcome::found);
  EXPECT_EQ(folder.get("out/tbl.csv"),
            "a|b|tool used|orig runtime|artifact type|extra args|csv src|artifact src\n"
            "r1|v1|t1 v1|2020-01-01 10:00:00|A1||/src/one.csv|/art/one\n"
            "r2|v2|t2 v2||A2|job 12|/src/two.csv|/art/two\n");
}

// Each separator found inside a value is replaced, and a newline is always written as [LF]. With
// the bar, "x|y" becomes "x;y"; with a comma or a tab, the separator becomes a space; with "<>",
// "/src/<>one.csv" becomes "/src/ one.csv".
TEST(sqlite_artifact_tables, values_never_break_the_line_or_its_columns) {
  struct separator_case {
    const char* name;
    const char* separator;  // "-change_csv_separator"; null for none
    std::string expected;
  } cases[] = {
      {"default bar", nullptr,
       "a|b|tool used|orig runtime|artifact type|csv src|artifact src\n"
       "x;y[LF]z|p,q\tr|t1 v1|2020-01-01 10:00:00|A1|/src/<>one.csv|/art/one\n"},
      {"comma", ",",
       "a,b,tool used,orig runtime,artifact type,csv src,artifact src\n"
       "x|y[LF]z,p q\tr,t1 v1,2020-01-01 10:00:00,A1,/src/<>one.csv,/art/one\n"},
      {"tab", "tab",
       "a\tb\ttool used\torig runtime\tartifact type\tcsv src\tartifact src\n"
       "x|y[LF]z\tp,q r\tt1 v1\t2020-01-01 10:00:00\tA1\t/src/<>one.csv\t/art/one\n"},
      {"several characters", "<>",
       "a<>b<>tool used<>orig runtime<>artifact type<>csv src<>artifact src\n"
       "x|y[LF]z<>p,q\tr<>t1 v1<>2020-01-01 10:00:00<>A1<>/src/ one.csv<>/art/one\n"},
  };
  for (const separator_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_folder folder("sqlite_readers");
    store_database db(folder.file("case.db"));
    // One row holds a bar, a newline, a comma and a tab, so each separator case finds its own
    // separator inside a value.
    db.add_table("tbl", {{100, "x|y\nz", "p,q\tr"}});
    run_record run = first_batch("tbl", 1);
    run.csv_source = "/src/<>one.csv";
    db.add_run(run);

    reader_run reader(folder.file("case.db"));
    if (c.separator != nullptr) {
      std::string separator = c.separator;
      // set_csv_separator is handed a named string, so the literal is copied into one first.
      reader.tool.set_csv_separator(separator, false);
    }
    // The third argument is true only when the case set a separator.
    ASSERT_EQ(reader.store.export_artifact_tables({}, folder.file("out"), c.separator != nullptr, reader.tool),
              reader_outcome::found);
    EXPECT_EQ(folder.get("out/tbl.csv"), c.expected);
  }
}

// Texts the store bound with their lengths may hold zero bytes; no export ends a value there.
TEST(sqlite_readers, zero_bytes_in_values_are_kept) {
  temp_folder folder("sqlite_readers");
  store_database db(folder.file("case.db"));
  db.add_table("tbl", numbered_rows(100, 1, 1));
  // char(0) puts a zero byte inside the stored text, giving the three bytes x, zero, y.
  db.run("update tbl set [1-a] = 'x' || char(0) || 'y';");
  db.add_run(first_batch("tbl", 1));
  // Built with an explicit length; a plain literal would end the string at the zero byte.
  const std::string value("x\0y", 3);

  reader_run reader(folder.file("case.db"));
  ASSERT_EQ(reader.store.export_artifact_tables({}, folder.file("out"), false, reader.tool), reader_outcome::found);
  EXPECT_EQ(folder.get("out/tbl.csv"),
            "a|b|tool used|orig runtime|artifact type|csv src|artifact src\n" + value +
                "|v1|t1 v1|2020-01-01 10:00:00|A1|/src/one.csv|/art/one\n");
  // export_table writes the three bytes as they are, while dump_table without raw output shows the
  // whole value in hex and does not stop at the zero.
  ASSERT_EQ(reader.store.export_table(folder.file("tbl.csv"), "tbl", reader.tool), reader_outcome::found);
  EXPECT_EQ(folder.get("tbl.csv"), "metaref|1-a|2-b\n100|" + value + "|v1\n");
  std::ostringstream out;
  ASSERT_TRUE(reader.store.dump_table(&out, "tbl", reader.tool, false));
  EXPECT_EQ(out.str(), "metaref|1-a|2-b\n100|hex={78 00 79}|v1\n");
}

// "a b" and "a_b" both clean to a_b; the first table keeps a_b.csv and the second gets a_b-2.csv,
// so neither overwrites the other.
TEST(sqlite_artifact_tables, tables_whose_names_clean_alike_get_files_of_their_own) {
  temp_folder folder("sqlite_readers");
  store_database db(folder.file("case.db"));
  add_two_tables(db, "a b", "a_b");

  reader_run reader(folder.file("case.db"));
  ASSERT_EQ(reader.store.export_artifact_tables({}, folder.file("out"), false, reader.tool), reader_outcome::found);
  EXPECT_NE(folder.get("out/a_b.csv").find("|t1 v1|"), std::string::npos);
  EXPECT_NE(folder.get("out/a_b-2.csv").find("|t2 v2|"), std::string::npos);
}

TEST(sqlite_artifact_tables, a_table_that_cannot_be_written_is_skipped_and_counted) {
  temp_folder folder("sqlite_readers");
  store_database db(folder.file("case.db"));
  add_two_tables(db, "first", "second");
  ASSERT_EQ(mkdir(folder.file("out").c_str(), 0777), 0);
  // A folder standing at out/first.csv makes that file impossible to open, while second.csv can
  // still be written.
  ASSERT_EQ(mkdir(folder.file("out/first.csv").c_str(), 0777), 0);

  reader_run reader(folder.file("case.db"));
  testing::internal::CaptureStderr();
  // The export goes on past the failed table and returns failed, with one message naming the path
  // and the system's reason.
  const reader_outcome result = reader.store.export_artifact_tables({}, folder.file("out"), false, reader.tool);
  EXPECT_EQ(captured_messages(),
            "prob opening " + folder.file("out/first.csv") + " for output, skipping this data table: Is a directory\n");
  EXPECT_EQ(result, reader_outcome::failed);
  EXPECT_NE(folder.get("out/second.csv").find("r1|v1|t2 v2"), std::string::npos);
}

// A store with its tables but no data tables gives none, not failed.
TEST(sqlite_artifact_tables, nothing_to_export) {
  temp_folder folder("sqlite_readers");
  store_database db(folder.file("case.db"));
  reader_run empty(folder.file("case.db"));
  EXPECT_EQ(empty.store.export_artifact_tables({}, folder.file("out"), false, empty.tool), reader_outcome::none);

  db.add_table("tbl", numbered_rows(100, 1, 1));
  db.add_run(first_batch("tbl", 1));
  // A plain file named "file" means "file/out" cannot be made, so the export fails with "Not a
  // directory" before writing any table.
  folder.put("file", "x");
  reader_run reader(folder.file("case.db"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(reader.store.export_artifact_tables({}, folder.file("file/out"), false, reader.tool),
            reader_outcome::failed);
  EXPECT_EQ(captured_messages(),
            "prob creating destination folder: " + folder.file("file/out") + ": Not a directory\n");
}

// export_table writes every column, including metaref; a bar inside a value becomes ';' and a CR
// LF pair is written as [CRLF], so each row stays on one line.
TEST(sqlite_table_export, writes_every_column_with_values_kept_on_their_line) {
  temp_folder folder("sqlite_readers");
  store_database db(folder.file("case.db"));
  db.add_table("tbl", {{100, "x", "y|z"}, {100, "line\r\nend", "{\"k\":1}"}});

  reader_run reader(folder.file("case.db"));
  ASSERT_EQ(reader.store.export_table(folder.file("tbl.csv"), "tbl", reader.tool), reader_outcome::found);
  EXPECT_EQ(folder.get("tbl.csv"),
            "metaref|1-a|2-b\n"
            "100|x|y;z\n"
            "100|line[CRLF]end|{\"k\":1}\n");
}

// With quoted_fields set and the last argument true, dump_table quotes each field and doubles its
// inner quotes, e.g. say "hi" becomes "say ""hi""". The JSON value without a bar is left bare,
// while the one holding a bar is quoted, and the header is not quoted.
TEST(sqlite_table_export, quoted_fields_read_back_as_they_were) {
  temp_folder folder("sqlite_readers");
  store_database db(folder.file("case.db"));
  db.add_table("tbl", {{1, "abc", "{\"k\":\"v\"}"}, {2, "say \"hi\"", "{\"k\":\"a|b\"}"}});

  reader_run reader(folder.file("case.db"));
  reader.tool.quoted_fields = 1;
  std::string bar = "|";
  reader.tool.set_csv_separator(bar, false);
  std::ostringstream out;
  ASSERT_TRUE(reader.store.dump_table(&out, "tbl", reader.tool, true));
  EXPECT_EQ(out.str(),
            "metaref|1-a|2-b\n"
            "\"1\"|\"abc\"|{\"k\":\"v\"}\n"
            "\"2\"|\"say \"\"hi\"\"\"|\"{\"\"k\"\":\"\"a|b\"\"}\"\n");
}

// With the last argument false, a value holding a control byte or a byte at or above 0x80 is shown
// whole as hex, e.g. "a\tb" becomes hex={61 09 62}.
TEST(sqlite_table_export, without_raw_control_and_non_ascii_bytes_are_shown_in_hex) {
  temp_folder folder("sqlite_readers");
  store_database db(folder.file("case.db"));
  db.add_table("tbl", {{1, "a\tb", "\xc3\xa9"}});
  reader_run reader(folder.file("case.db"));
  std::ostringstream out;
  ASSERT_TRUE(reader.store.dump_table(&out, "tbl", reader.tool, false));
  EXPECT_EQ(out.str(), "metaref|1-a|2-b\n1|hex={61 09 62}|hex={c3 a9}\n");
}

// Each case writes "kept" to out.csv first. When there is nothing to export, the file must still
// read "kept" afterwards; when a table is found, it is overwritten.
TEST(sqlite_table_export, nothing_to_write_leaves_the_destination_alone) {
  temp_folder folder("sqlite_readers");
  store_database db(folder.file("case.db"));
  db.run("create table empty ([metaref] integer);");
  // A name holding a single quote, looked up below as WE'IRD, which shows the name is matched
  // without regard to case.
  db.add_table("we'ird", {{1, "q", "r"}});
  const std::string before = "kept\n";

  struct export_case {
    const char* name;
    std::string table;
    reader_outcome result;
    std::string file;
  } cases[] = {
      {"missing table", "nothere", reader_outcome::none, before},
      {"empty table", "empty", reader_outcome::none, before},
      {"a name that would end its quotes", "x'; drop table ref; --", reader_outcome::none, before},
      {"a name holding a quote, any case", "WE'IRD", reader_outcome::found, "metaref|1-a|2-b\n1|q|r\n"},
  };
  for (const export_case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.put("out.csv", before);
    reader_run reader(folder.file("case.db"));
    EXPECT_EQ(reader.store.export_table(folder.file("out.csv"), c.table, reader.tool), c.result);
    EXPECT_EQ(folder.get("out.csv"), c.file);
  }
  // ref still holds its single row (we'ird's, since "empty" was never registered), so the name
  // with a quote and a comment marker was taken only as a table name.
  EXPECT_EQ(db_rows(folder.file("case.db"), "select count(*) from ref;"), std::vector<std::string>{"1"});
}

// Each destination fails before any writing, with "aborting" and a reason; writing onto the
// database file is refused by the store itself, not by the system.
TEST(sqlite_table_export, destination_that_cannot_be_written) {
  temp_folder folder("sqlite_readers");
  const std::string path = folder.file("case.db");
  store_database db(path);
  db.add_table("tbl", {{1, "q", "r"}});
  ASSERT_EQ(mkdir(folder.file("folder").c_str(), 0777), 0);

  struct destination_case {
    const char* name;
    std::string dst;
    std::string message;
  } cases[] = {
      {"a folder", folder.file("folder"), "prob accessing " + folder.file("folder") + ", aborting: Is a directory\n"},
      {"a file in a missing folder", folder.file("nodir/t.csv"),
       "prob accessing " + folder.file("nodir/t.csv") + ", aborting: No such file or directory\n"},
      {"the database itself", path, "prob accessing " + path + ", aborting: it is the database being read\n"},
  };
  for (const destination_case& c : cases) {
    SCOPED_TRACE(c.name);
    reader_run reader(path);
    testing::internal::CaptureStderr();
    EXPECT_EQ(reader.store.export_table(c.dst, "tbl", reader.tool), reader_outcome::failed);
    EXPECT_EQ(captured_messages(), c.message);
  }
  // The database still holds its row after the attempt to export onto it.
  EXPECT_EQ(db_rows(path, "select [1-a] from tbl;"), std::vector<std::string>{"q"});
}

// What the message sink of the next test was handed, with whether it was to erase first.
std::string sink_messages;

// Formats into a 512-byte buffer, so text longer than 511 characters is cut; it returns the length
// vsnprintf reports. "[erase]" marks a message handed over with the status-line erase flag set.
int collecting_sink(bool erase_status, const char* format, va_list args) {
  char text[512];
  const int length = std::vsnprintf(text, sizeof text, format, args);
  sink_messages += (erase_status ? "[erase]" : "") + std::string(text);
  return length;
}

// The store's messages go where the tool says; a store told nothing prints them on standard
// error, and so does one whose sink is taken back.
TEST(sqlite_store_messages, go_to_the_sink_handed_in_else_to_standard_error) {
  temp_folder folder("sqlite_readers");
  const std::string path = folder.file("case.db");
  store_database db(path);
  db.add_table("tbl", {{1, "q", "r"}});
  const std::string message = "prob accessing " + path + ", aborting: it is the database being read\n";

  struct sink_case {
    const char* name;
    bool handed;      // a sink is set
    bool taken_back;  // and set back to none
    u8 status_display;
    std::string to_sink;
    std::string to_stderr;
  } cases[] = {
      {"no sink", false, false, 0, "", message},
      {"a sink", true, false, 0, message, ""},
      {"a sink, status line shown", true, false, 1, "[erase]" + message, ""},
      {"a sink taken back", true, true, 0, "", message},
  };
  // Each case builds its own tool and store, so a sink set in one case does not reach the next;
  // sink_messages is cleared for the same reason.
  for (const sink_case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_messages.clear();
    cmd_params tool(0, false);
    tool.status_display = c.status_display;
    tool.sqlite_on = 1;
    tool.sqlite_path = path;
    sqlite_cmd_params store;
    // status_display 1 is the only case in which the sink is told to erase first.
    ASSERT_TRUE(store.init_from_cmdline({}, std::string(), tool));
    if (c.handed) store.set_message_sink(collecting_sink);
    // Setting nullptr after a sink sends messages back to standard error.
    if (c.taken_back) store.set_message_sink(nullptr);
    testing::internal::CaptureStderr();
    // Exporting onto the database itself reliably gives exactly one message, the same in every
    // case.
    EXPECT_EQ(store.export_table(path, "tbl", tool), reader_outcome::failed);
    EXPECT_EQ(captured_messages(), c.to_stderr);
    EXPECT_EQ(sink_messages, c.to_sink);
  }
}

}  // namespace

// ---- Stored lines of generic_data, one file per run ----

namespace {

// A generic_data table as the store makes it, holding lines of the given runs.
void add_generic_lines(const store_database& db, const std::string& table,
                       const std::vector<std::pair<u64, std::string>>& lines_by_run) {
  // "if not exists" lets several calls add lines to one table; only metaref and desired_output are
  // filled, and the other columns stay null.
  std::string sql = "create table if not exists \"" + table +
                    "\" (`metaref` integer, `val1` integer, `val2` integer, `val3` integer, `val4` integer, "
                    "`val5` integer, `str1` varchar, `str2` varchar, `desired_output` varchar);";
  for (const auto& [run, line] : lines_by_run) {
    sql += "insert into \"" + table + "\" (metaref, desired_output) values(" + std::to_string(run) + "," +
           quoted(line) + ");";
  }
  // The ref row counts the lines, and "or replace" keeps one row per table.
  sql += "insert or replace into ref values(" + quoted(table) + "," + std::to_string(lines_by_run.size()) + ",0);";
  db.run(sql);
}

// The record's col_hdrs "when|what" becomes the first line of every exported file; the tool,
// source file, artifact type and run time make up the file's name.
run_record generic_run(u64 runtime, const std::string& tool, const std::string& file, const std::string& artifact) {
  return {runtime, tool, "Runtime: ", artifact, "", "", file, "when|what", "generic_data", 1, 1};
}

std::string file_text(const std::string& path) { return whole_file(path); }

// Members initialise in declaration order: db_path uses folder and db uses db_path, so reordering
// them would read unset members.
struct generic_export_test : ::testing::Test {
  void SetUp() override { ASSERT_FALSE(folder.path().empty()); }
  // Opens the database for reading and exports into <folder>/out.
  bool export_all() {
    reader_run reader(db_path);
    EXPECT_TRUE(reader.opened);
    // export_generic_files appends the path of each file it writes to files, so tests clear files
    // before a second export.
    return reader.store.export_generic_files(files, out());
  }
  std::string out() const { return folder.file("out"); }
  temp_folder folder{"telvar_generic_export"};
  std::string db_path = folder.file("case.db");
  store_database db{db_path};
  std::vector<std::string> files;
};

// The file name takes only the last part of the source path and turns spaces into underscores. Run
// 200's record has an empty separator, so its file ends in .txt, while run 100's ends in .csv;
// files lists them in the order their runs were first met.
TEST_F(generic_export_test, one_file_per_run_named_after_its_record) {
  db.add_run(generic_run(100, "evtparse", "/data/case one/Sys.evt", "Event Log"));
  db.add_run(generic_run(200, "t2", "", "x"));
  db.run("update metadata set separator = '' where runtime = 200;");
  add_generic_lines(db, "generic_data", {{100, "l1"}, {100, "l2"}, {200, "m1"}});
  ASSERT_TRUE(export_all());
  const std::string first = out() + "/evtparse_Sys.evt_Event_Log_100.csv";
  const std::string second = out() + "/t2___x_200.txt";
  EXPECT_EQ(files, (std::vector<std::string>{first, second}));
  EXPECT_EQ(file_text(first), "when|what\nl1\nl2\n");
  EXPECT_EQ(file_text(second), "when|what\nm1\n");
}

// Lines for run 100 come before and after run 200's line, and both of them land in run 100's file,
// in stored order.
TEST_F(generic_export_test, a_run_met_again_goes_on_in_its_file) {
  db.add_run(generic_run(100, "a", "f", "k"));
  db.add_run(generic_run(200, "b", "f", "k"));
  add_generic_lines(db, "generic_data", {{100, "one"}, {200, "two"}, {100, "three"}});
  ASSERT_TRUE(export_all());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(file_text(out() + "/a_f_k_100.csv"), "when|what\none\nthree\n");
  EXPECT_EQ(file_text(out() + "/b_f_k_200.csv"), "when|what\ntwo\n");
}

// Record fields holding "..", slashes and backslashes must still give file names directly inside
// out; the folder's two entries show nothing was made anywhere else.
TEST_F(generic_export_test, names_from_run_records_stay_in_the_folder) {
  db.add_run(generic_run(100, "../../escape", "/x/..", "a/b\\c"));
  db.add_run(generic_run(200, "/", "..", ".."));
  add_generic_lines(db, "generic_data", {{100, "l"}, {200, "m"}});
  ASSERT_TRUE(export_all());
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& file : files) {
    EXPECT_EQ(std::filesystem::path(file).parent_path(), std::filesystem::path(out())) << file;
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
  }
  // directory_iterator with a default-constructed end counts the entries of the temp folder
  // itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2) << "only case.db and out";
}

// The data table named data-1f2e is passed over, while the dashed generic table lines-2 is read
// like generic_data; each table's lines go to their own run's file.
TEST_F(generic_export_test, tables_with_a_dash_are_exported_and_data_tables_passed_over) {
  db.add_table("data-1f2e", numbered_rows(100, 1, 2));
  db.add_run(generic_run(100, "a", "f", "k"));
  db.add_run(generic_run(200, "b", "f", "k"));
  add_generic_lines(db, "lines-2", {{200, "from the dashed table"}});
  add_generic_lines(db, "generic_data", {{100, "plain"}});
  ASSERT_TRUE(export_all());
  EXPECT_EQ(file_text(out() + "/b_f_k_200.csv"), "when|what\nfrom the dashed table\n");
  EXPECT_EQ(file_text(out() + "/a_f_k_100.csv"), "when|what\nplain\n");
}

TEST_F(generic_export_test, failures_are_reported_and_fail_the_export) {
  db.add_run(generic_run(100, "a", "f", "k"));
  add_generic_lines(db, "generic_data", {{100, "kept"}, {999, "no run"}});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(export_all());
  EXPECT_NE(captured_messages().find("prob finding the run record"), std::string::npos);
  EXPECT_EQ(file_text(out() + "/a_f_k_100.csv"), "when|what\nkept\n");

  // A folder where the file would go: the file cannot be opened.
  std::filesystem::remove_all(out());
  // A folder at the file's path makes the open fail; no path is added to files.
  std::filesystem::create_directories(out() + "/a_f_k_100.csv");
  files.clear();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(export_all());
  EXPECT_NE(captured_messages().find("prob writing " + out() + "/a_f_k_100.csv"), std::string::npos);
  EXPECT_TRUE(files.empty());

  // A destination that is a file cannot be made a folder.
  folder.put("plain", "x");
  reader_run reader(db_path);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reader.store.export_generic_files(files, folder.file("plain")));
  EXPECT_NE(captured_messages().find("prob creating destination folder"), std::string::npos);
  // A store that was never opened has no database to read and returns false.
  sqlite_cmd_params closed;
  EXPECT_FALSE(closed.export_generic_files(files, out()));
}

// What stands at a run's file name is judged on the file the open reaches: a link, or the
// database being read under that name, is refused and left as it was; the export fails and says
// why.
TEST_F(generic_export_test, what_stands_at_a_files_name_is_never_written_through) {
  db.add_run(generic_run(100, "a", "f", "k"));
  add_generic_lines(db, "generic_data", {{100, "line"}});
  folder.put("victim.txt", "case notes\n");
  const std::string name = out() + "/a_f_k_100.csv";
  const struct {
    const char* what;
    std::function<void()> plant;
    const char* why;
  } cases[] = {
      {"a symbolic link", [&] { std::filesystem::create_symlink(folder.file("victim.txt"), name); },
       ": it is a symbolic link"},
      {"the database itself", [&] { std::filesystem::create_hard_link(db_path, name); },
       ": it is the database being read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(out());
    std::filesystem::create_directories(out());
    c.plant();
    // Taken before the export, so a write through the hard link would show as a change in the
    // database's bytes.
    const std::string database_before = file_text(db_path);
    files.clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(export_all());
    EXPECT_EQ(captured_messages(), "prob writing " + name + c.why + "\n");
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(file_text(folder.file("victim.txt")), "case notes\n");
    EXPECT_EQ(file_text(db_path), database_before);
  }
}

// A run met again goes on in its file only while its name still leads to that file: another
// file put there since is not written.
TEST_F(generic_export_test, a_file_swapped_before_its_run_comes_back_is_left_alone) {
  // Drives the row callback directly, as a query over generic_data would, so a file can be swapped
  // between two lines of the same run.
  sql_file_results state;
  state.out_folder = out();
  ASSERT_TRUE(open_folder_made(out(), state.folder));
  // Run records are keyed by runtime and hold nothing else, so their column names are empty and
  // each file begins with an empty header line.
  state.runs.emplace(100, sqlite_metadata_row());
  state.runs.emplace(200, sqlite_metadata_row());
  state.runs[100].runtime = 100;
  state.runs[200].runtime = 200;
  // Hands two columns, metaref and the line, as an sqlite3_exec callback receives them; 0 lets the
  // query go on, and a non-zero return stops it.
  auto row = [&state](const char* id, const char* line) {
    char* values[] = {const_cast<char*>(id), const_cast<char*>(line)};
    return sql_file_results::sql_generic_data_cb(&state, 2, values, nullptr);
  };
  ASSERT_EQ(row("100", "one"), 0);
  ASSERT_EQ(row("200", "two"), 0);
  const std::string first = state.written_files.at(0);
  // The file run 100 wrote is moved away and a different file is put at its name.
  std::filesystem::rename(first, out() + "/moved");
  folder.put("out/" + std::filesystem::path(first).filename().string(), "someone else's\n");
  // Run 100's next line is refused because the name no longer leads to its file, and the name and
  // cause are kept in the state.
  EXPECT_EQ(row("100", "three"), 1);
  EXPECT_EQ(state.failed_file, first);
  EXPECT_EQ(state.failed_cause, "another file was put in its place");
  EXPECT_EQ(file_text(first), "someone else's\n");
  // The moved file holds the empty header line and "one", and nothing was appended after it.
  EXPECT_EQ(file_text(out() + "/moved"), "\none\n");
}

// Lines a timeline writer stored, with every kind of cell users' data holds, read back by
// Python's csv module from the exported file: every cell comes back as it was.
TEST(generic_export_reference, exported_lines_read_back_by_pythons_csv_module) {
  // The test skips itself when python3 is not on the path, since it needs Python's csv module to
  // read the export back.
  if (!has_program("python3")) GTEST_SKIP() << "python3 missing: skipped";
  temp_folder folder("telvar_generic_csv");
  const std::string db = folder.file("case.db");
  // Cells with quotes, commas, LF, CR LF, a lone CR, a 4096-character cell, one mixing 2000
  // commas, a quote and 2000 newlines, and empty cells.
  const std::vector<std::vector<std::string>> rows = {
      {"plain", "2024-01-31 13:45:07", "x"},
      {"with \"quotes\" inside", "\"", "\"\""},
      {"a,comma", ",", ",,,"},
      {"line\nend", "crlf\r\nend", "\r"},
      {std::string(4096, 'k'), std::string(2000, ',') + "\"" + std::string(2000, '\n'), ""},
      {"", "", "last"},
  };
  // Quotes every cell and doubles its inner quotes, e.g. a"b becomes "a""b", so any cell passes
  // through as one CSV field.
  auto csv_line = [](const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += ',';
      line += '"';
      for (const char c : cells[i]) line += c == '"' ? std::string("\"\"") : std::string(1, c);
      line += '"';
    }
    return line;
  };
  {
    cmd_params tool(0, false);
    tool.sqlite_on = 1;
    tool.sqlite_path = db;
    tool.kind_csv = 1;
    tool.program_name = "writer";
    sqlite_cmd_params store;
    ASSERT_TRUE(store.init_from_cmdline({}, "", tool));
    // Names holding commas, which come back as the first row Python reads.
    store.meta_row.col_hdrs = "first,second,third";
    for (const auto& cells : rows) {
      std::ostringstream line(csv_line(cells));
      store.add_generic_row(line, 0, 0, "", "", 0, 0, 0);
    }
    // The added rows are only required to be in the database once flush has returned true.
    ASSERT_TRUE(store.flush());
  }
  reader_run reader(db);
  std::vector<std::string> files;
  ASSERT_TRUE(reader.store.export_generic_files(files, folder.file("out")));
  ASSERT_EQ(files.size(), 1u);
  expect_whole(db);
  int status = 0;
  // Python prints each cell of a row as hex, or '-' when it is empty, joined by spaces, so
  // newlines and commas in cells cannot blur the comparison.
  const std::string read_back = command_output(
      "python3 -c 'import csv,sys\n"
      "with open(sys.argv[1], newline=\"\") as f:\n"
      "  for row in csv.reader(f): print(\" \".join(c.encode().hex() or \"-\" for c in row))' " +
          shell_quoted(files[0]),
      &status);
  ASSERT_EQ(status, 0);
  std::string expected;
  // Matches the Python output byte for byte: two lowercase hex digits per byte, e.g. "ab" gives
  // 6162, and '-' for an empty cell.
  auto hex_line = [](const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += ' ';
      if (cells[i].empty()) line += '-';
      for (const unsigned char c : cells[i]) {
        static const char digits[] = "0123456789abcdef";
        line += digits[c >> 4];
        line += digits[c & 15];
      }
    }
    return line + "\n";
  };
  // The header row comes first, split from the record's col_hdrs.
  expected += hex_line({"first", "second", "third"});
  for (const auto& cells : rows) expected += hex_line(cells);
  EXPECT_EQ(read_back, expected);
}

// "one\ntwo  \n\n  three\n" gives three rows: the blank line is dropped and the spaces around
// "two" and "three" are trimmed. Text with no line end, or no text at all, returns false and adds
// nothing.
TEST(generic_rows, text_cut_into_lines_becomes_rows_of_one_run) {
  temp_folder folder("telvar_generic_split");
  cmd_params tool(0, false);
  tool.sqlite_on = 1;
  tool.sqlite_path = folder.file("case.db");
  tool.kind_csv = 1;
  sqlite_cmd_params store;
  ASSERT_TRUE(store.init_from_cmdline({}, "", tool));
  std::ostringstream text("one\ntwo  \n\n  three\n");
  EXPECT_TRUE(store.split_generic_rows(text, 7, 8, "s"));
  ASSERT_EQ(store.pending.size(), 3u);
  std::ostringstream no_line_end("no line end");
  EXPECT_FALSE(store.split_generic_rows(no_line_end, 1, 1, ""));
  std::ostringstream empty;
  EXPECT_FALSE(store.split_generic_rows(empty, 1, 1, ""));
  ASSERT_TRUE(store.flush());
  // Every row carries the 7, 8 and "s" handed to split_generic_rows, in rowid order.
  EXPECT_EQ(db_rows(tool.sqlite_path, "select val1, val2, str1, desired_output from generic_data order by rowid;"),
            (std::vector<std::string>{"7,8,s,one", "7,8,s,two", "7,8,s,three"}));
}

// ---- Rows printed as aligned typed columns ----

// Stands in for the timeline layer's writers: records what it was handed.
struct recorded_print {
  // What each writer was handed, in the order the calls came; rows, row_templates and row_flags
  // gain one entry per row.
  std::vector<qz_variant_lite> header;
  bool header_no_widths = false;
  std::string header_separator;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::vector<qz_variant_lite>> row_templates;
  std::vector<u32> row_flags;
};
// The writer's lambdas capture nothing, so they reach the current record through this pointer;
// each test points it at its own record before printing.
recorded_print* recording = nullptr;

// Each writer also writes a marker line, so the stream shows that the header came first and one
// line was written per row.
const aligned_row_writer recording_writer = {
    [](std::ostream& out, const std::vector<qz_variant_lite>& cells, const std::string& separator,
       name_line_form form) {
      recording->header = cells;
      recording->header_separator = separator;
      recording->header_no_widths = form.no_widths;
      out << "header\n";
    },
    [](std::ostream& out, const std::vector<std::string>& values, cmd_params& settings, u32 flags,
       aligned_cell_text_fn, aligned_cell_text_fn) {
      recording->rows.push_back(values);
      recording->row_templates.push_back(settings.source_columns);
      recording->row_flags.push_back(flags);
      out << "row\n";
    }};

// Uncapped widths are the wider of name and values: name 4 over "abcd", when 11 from "a long
// text", sz 3 from "100". A cap of 5 cuts when to 5 and sets the cut flag only when cutting is
// asked; with trim set, no widths are checked.
TEST(print_rows_aligned, widths_come_from_names_and_values) {
  struct width_case {
    const char* name;
    u32 max_width;
    bool cut;
    u8 trim;
    std::vector<u64> widths;
    u16 limit;
    bool cut_flag;
  };
  const width_case cases[] = {
      {"widest of name and values", 0, false, 0, {4, 11, 3}, 20, false},
      {"capped", 5, true, 0, {4, 5, 3}, 5, true},
      {"capped without cutting", 5, false, 0, {4, 5, 3}, 5, false},
      {"no widths", 0, false, 1, {4, 4, 0}, 20, false},
  };
  const std::vector<std::string> names = {"name", "when", "sz"};
  const std::vector<std::vector<std::string>> rows = {{"ab", "a long text", "100"}, {"abcd"}};
  for (const width_case& c : cases) {
    recorded_print printed;
    recording = &printed;
    cmd_params tool(0, false);
    tool.trim_fields = c.trim;
    // The second template shares the name "when", so the header's when column takes its type; name
    // and sz are typed as text.
    tool.source_columns = {qz_variant_lite("", 0), qz_variant_lite("when", 4, variant_unix_time + 1, 0x80)};
    sqlite_cmd_params store;
    std::ostringstream out;
    ASSERT_TRUE(store.print_rows_aligned(out, names, rows, tool, c.max_width, c.cut, nullptr, nullptr,
                                         &recording_writer))
        << c.name;
    EXPECT_EQ(out.str(), "header\nrow\nrow\n") << c.name;
    ASSERT_EQ(printed.header.size(), 3u) << c.name;
    EXPECT_EQ(printed.header[0].text, "name") << c.name;
    EXPECT_EQ(printed.header[0].type, variant_text) << c.name;
    EXPECT_EQ(printed.header[1].type, variant_unix_time + 1) << c.name;
    EXPECT_EQ(printed.header[2].text, "sz") << c.name;
    EXPECT_EQ(printed.header_no_widths, c.trim != 0) << c.name;
    for (size_t i = 0; i < 3; ++i) {
      if (!c.trim) {
        EXPECT_EQ(printed.header[i].aux, c.widths[i]) << c.name << " column " << i;
      }
      EXPECT_EQ(printed.header[i].text_limit, c.limit) << c.name;
      EXPECT_EQ((printed.header[i].flags & variant_flag_cut_text) != 0, c.cut_flag) << c.name;
    }
    // The short row is given one value per name; every row sees the templates.
    EXPECT_EQ(printed.rows[1], (std::vector<std::string>{"abcd", "", ""})) << c.name;
    EXPECT_EQ(printed.row_templates[0], printed.header) << c.name;
  }
}

// quoted_fields turns into the row flag checked below. The calls that follow each lack names,
// rows, a writer, or the writer's row function; all of them return false and write nothing.
TEST(print_rows_aligned, quoted_fields_and_refusals) {
  recorded_print printed;
  recording = &printed;
  cmd_params tool(0, false);
  tool.quoted_fields = 1;
  sqlite_cmd_params store;
  std::ostringstream out;
  ASSERT_TRUE(store.print_rows_aligned(out, {"a"}, {{"1"}}, tool, 0, false, nullptr, nullptr, &recording_writer));
  EXPECT_EQ(printed.row_flags, std::vector<u32>{0x8000});
  const aligned_row_writer half = {recording_writer.write_header, nullptr};
  std::ostringstream nothing;
  EXPECT_FALSE(store.print_rows_aligned(nothing, {}, {{"1"}}, tool, 0, false, nullptr, nullptr, &recording_writer));
  EXPECT_FALSE(store.print_rows_aligned(nothing, {"a"}, {}, tool, 0, false, nullptr, nullptr, &recording_writer));
  EXPECT_FALSE(store.print_rows_aligned(nothing, {"a"}, {{"1"}}, tool, 0, false, nullptr, nullptr, nullptr));
  EXPECT_FALSE(store.print_rows_aligned(nothing, {"a"}, {{"1"}}, tool, 0, false, nullptr, nullptr, &half));
  EXPECT_EQ(nothing.str(), "");
}

}  // namespace
