// "-csv_to_sqlite" end to end: the built telvar writes real database files, which the tests
// read back with SQL through the library itself.
#include <sys/stat.h>

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/e2e/folder_watch.h"
#include "tests/e2e/telvar_process.h"
#include "tests/sqlite_store/db_rows.h"
#include "tests/sqlite_store/reader_fixtures.h"
#include "tests/sqlite_store/shell_tools.h"

namespace {

using rows = std::vector<std::string>;

// A column name as an SQL identifier, its own double quotes doubled.
std::string quoted_name(const std::string& name) {
  std::string out = "\"";
  for (const char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

const std::string run_keys = "dorvel.Run_keys-754ab6811d9db6a942ec561ff24a2f8c";
const std::string services = "dorvel.Services-f4afda7a70966ae0482af1dc551cf170";

class sqlite_convert : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(TELVAR_BINARY).empty()) GTEST_SKIP() << "telvar is not built";
    ASSERT_FALSE(folder.path().empty());
  }

  // Copies a fixture into the run's folder under name.
  void take_fixture(const std::string& fixture_name, const std::string& name) const {
    e2e::write_file(folder.file(name), e2e::fixture(fixture_name));
  }

  // telvar -src <source> -dst case.db -csv_to_sqlite in the run's folder, so that the sources
  // are recorded by the names given here.
  e2e::run_result convert(const std::string& source, std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"-src", source, "-dst", "case.db", "-csv_to_sqlite", "-quiet"};
    args.insert(args.end(), more.begin(), more.end());
    e2e::run_options options;
    options.cwd = folder.path();
    return e2e::run_telvar(args, options);
  }

  rows query(const std::string& sql) const { return db_rows(folder.file("case.db"), sql); }

  // The note of a conversion of source into the database (named database on the command line,
  // the file db_file) that holds rows of it already: the time is that of the first of them, as
  // an analyst's query of `metadata` shows it.
  static std::string stored_again_note(const std::string& database, const std::string& db_file,
                                       const std::string& source) {
    const rows first =
        db_rows(db_file, "select datetime(min(runtime) / 10000000 - 11644473600, 'unixepoch') from metadata;");
    return "note: " + database + " already holds the rows of " + source + " from a run at " +
           (first.size() == 1 ? first[0] : "?") + " UTC; they are stored again\n";
  }

  temp_folder folder{"e2e_sqlite"};
};

TEST_F(sqlite_convert, two_sources_share_tables_by_title_and_columns) {
  take_fixture("sqlite_registry.csv", "registry.csv");
  take_fixture("sqlite_registry_later.csv", "later.csv");
  const e2e::run_result first = convert("registry.csv");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(first.err, "");
  const e2e::run_result second = convert("later.csv");
  EXPECT_EQ(second.status, 0) << second.err;

  EXPECT_EQ(query("select table_name, last_rowid from ref order by table_name;"),
            (rows{run_keys + ",4", services + ",1", "metadata,3"}));
  // One run record per batch, with the rowids it filled and what the source's banner said.
  EXPECT_EQ(query("select data_tbl_name, row_data_start, row_data_end, toolname, lic_num, lic_name, notes, "
                  "extra_args, file, file_other, artifact_type, separator, output_option from metadata "
                  "order by runtime;"),
            (rows{run_keys + ",1,3,dorvel v1.31,1986,Harbor County Lab,Runtime: 2024-03-11 14:22:05,UTC,"
                             "/cases/c1/SOFTWARE,registry.csv,Run keys,,,261",
                  services + ",1,1,dorvel v1.31,1986,Harbor County Lab,Runtime: 2024-03-11 14:22:05,UTC,"
                             "/cases/c1/SOFTWARE,registry.csv,Services,,,261",
                  run_keys + ",4,4,dorvel v1.32,1987,Harbor County Lab,Runtime: 2024-04-01 09:00:00,,"
                             "/cases/c2/SOFTWARE,later.csv,Run keys,,,261"}));
  EXPECT_EQ(query("select col_hdrs from metadata where data_tbl_name = '" + services + "';"),
            (rows{"date|time|service name|image path|Registry key|overflow"}));

  // Every row carries the runtime of its own batch's record.
  EXPECT_EQ(query("select m.toolname, t.rowid, t.[1-date], t.[3-value_na], t.[4-value_da], t.[5-Registry], "
                  "t.[6-overflow] from `" + run_keys + "` t join metadata m on m.runtime = t.[metaref] "
                  "order by t.rowid;"),
            (rows{"dorvel v1.31,1,2024-02-27,NoteWellSync,\"C:\\Program Files\\NoteWell\\nwsync.exe\" /minimized,"
                  "Microsoft/Windows/CurrentVersion/Run,",
                  // surplus fields go into overflow; the banner value keeps its column
                  "dorvel v1.31,2,2024-03-02,DisplayCfg,\"rundll32.exe C:\\svchelp\\dcfg.dll,Start\","
                  "Microsoft/Windows/CurrentVersion/Run,left over,and more",
                  // a short row is kept, its missing field stored as 0
                  "dorvel v1.31,3,2024-03-02,Orphan,,Microsoft/Windows/CurrentVersion/Run,",
                  "dorvel v1.32,4,2024-03-30,Updater,C:\\Updater\\up.exe,Microsoft/Windows/CurrentVersion/Run,"}));
  EXPECT_EQ(query("select [3-service], [5-Registry] from `" + services + "`;"),
            (rows{"svchlp,ControlSet001/Services"}));
}

TEST_F(sqlite_convert, a_piped_list_fills_one_database) {
  take_fixture("sqlite_registry.csv", "registry.csv");
  take_fixture("sqlite_registry_later.csv", "later.csv");
  e2e::run_options options;
  options.cwd = folder.path();
  // Sources without a banner are recorded by their paths too, so that their rows can be told
  // apart.
  take_fixture("sqlite_short_rows.csv", "plain.csv");
  take_fixture("sqlite_short_rows.csv", "plain_copy.csv");
  options.stdin_text = "registry.csv\nplain.csv\nlater.csv\nplain_copy.csv\n";
  options.stdin_given = true;
  const e2e::run_result run =
      e2e::run_telvar({"-pipe", "-dst", "case.db", "-csv_to_sqlite", "-quiet"}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(query("select data_tbl_name, row_data_start, row_data_end, file_other from metadata "
                  "where data_tbl_name not like 'Group-%' order by runtime;"),
            (rows{run_keys + ",1,3,registry.csv", services + ",1,1,registry.csv", run_keys + ",4,4,later.csv"}));
  EXPECT_EQ(query("select substr(data_tbl_name, 1, 8), row_data_start, row_data_end, file_other from metadata "
                  "where data_tbl_name like 'Group-%' order by runtime;"),
            (rows{"Group-1-,1,3,plain.csv", "Group-2-,1,3,plain_copy.csv"}));
}

TEST_F(sqlite_convert, batches_end_at_20001_rows) {
  std::string source = "n,v\n";
  for (int i = 1; i <= 40003; ++i) source += std::to_string(i) + ",x\n";
  e2e::write_file(folder.file("many.csv"), source);
  const e2e::run_result run = convert("many.csv");
  EXPECT_EQ(run.status, 0) << run.err;

  const std::string table = "Group-1-076331ca4b7ccd478a7780c981bd9775";
  EXPECT_EQ(query("select row_data_start, row_data_end from metadata order by runtime;"),
            (rows{"1,20001", "20002,40002", "40003,40003"}));
  EXPECT_EQ(query("select table_name, last_rowid from ref order by table_name;"),
            (rows{table + ",40003", "metadata,3"}));
  // Rows of one batch share its runtime, and the batches follow one another in the table.
  EXPECT_EQ(query("select min(rowid), max(rowid), min([1-n] + 0), max([1-n] + 0) from `" + table +
                  "` group by [metaref] order by [metaref];"),
            (rows{"1,20001,1,20001", "20002,40002,20002,40002", "40003,40003,40003,40003"}));
}

TEST_F(sqlite_convert, column_names_are_cleaned_and_always_quoted) {
  struct column_case {
    const char* name;
    const char* fixture;
    std::string table;
    rows columns;
    rows values;
  } cases[] = {
      {"cut to 8, brackets and # dropped, blanks made _", "sqlite_column_names.csv",
       "Group-1-d4b3aa1657a49f65e919856118db4efc",
       {"metaref", "1-Date_Tim", "2-Size", "3-Name", "4-padded", "5-averyver", "6-x_y", "7-overflow"},
       {"2024-01-01 10:00,1,a,b,c,d,"}},
      {"quotes, brackets and blanks", "sqlite_hostile_columns.csv", "Group-1-dff2518d9f0c5adf647a4e70ec3e1cab",
       {"metaref", "[x; drop table metadata; --", "a\"b", "c d", "ok", "overflow"}, {"1,2,3,4,"}},
  };
  for (const column_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(folder.file("case.db").c_str());
    take_fixture(c.fixture, "source.csv");
    const e2e::run_result run = convert("source.csv");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(query("select name from pragma_table_info('" + c.table + "') order by cid;"), c.columns);
    std::string select;
    for (size_t i = 1; i < c.columns.size(); ++i) select += (i > 1 ? ", " : "") + quoted_name(c.columns[i]);
    EXPECT_EQ(query("select " + select + " from `" + c.table + "`;"), c.values);
    EXPECT_EQ(query("select count(*) from metadata;"), rows{"1"});
  }
}

// A row that lacks its last fields leaves them empty, as an empty field does: 0 is a value
// the source never held.
TEST_F(sqlite_convert, missing_trailing_cells_are_stored_empty) {
  take_fixture("sqlite_short_rows.csv", "short.csv");
  const e2e::run_result run = convert("short.csv");
  EXPECT_EQ(run.status, 0) << run.err;
  const rows tables = query("select data_tbl_name from metadata;");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(query("select quote([1-a]), quote([2-b]), quote([3-c]), quote([4-d]) from `" + tables[0] +
                  "` order by rowid;"),
            (rows{"'1','2','',''", "'5','6','7','8'", "'3','4','',''"}));
}

TEST_F(sqlite_convert, a_database_that_cannot_be_set_up_stops_the_run) {
  take_fixture("sqlite_registry.csv", "registry.csv");
  // The write-protected run drops root (which would ignore the modes) and must still reach its
  // source, and a telvar it may run.
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  struct setup_case {
    const char* name;
    bool write_protected;  // else the file is no database
    const char* message;
  } cases[] = {{"not a database", false, "Issue with initializing SQLite, aborting: file is not a database\n"},
               {"write-protected", true,
                "Issue with initializing SQLite, aborting: attempt to write a readonly database\n"}};
  for (const setup_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.write_protected && geteuid() == 0 && e2e::telvar_for_other_users().empty()) {
      GTEST_SKIP() << "write-protected case: no folder that user " << e2e::other_user
                   << " can enter could be made for a copy of telvar";
    }
    const std::string db = folder.file("case.db");
    std::remove(db.c_str());
    if (c.write_protected) {
      ASSERT_EQ(convert("registry.csv").status, 0);
      ASSERT_EQ(chmod(db.c_str(), 0444), 0);
    } else {
      e2e::write_file(db, "case notes, not a database\n");
    }
    const std::string before = e2e::read_file(db);
    e2e::run_options options;
    options.cwd = folder.path();
    options.drop_root = c.write_protected;
    const e2e::run_result run = e2e::run_telvar({"-src", "registry.csv", "-dst", "case.db", "-csv_to_sqlite"}, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(e2e::read_file(db), before);
    chmod(db.c_str(), 0644);
  }
}

// A "-journal", "-wal" or "-shm" beside the database to write that is no regular file is refused
// before anything is made or opened: the library would wait on a FIFO for ever, and remove or
// write over what stands there (through a symbolic link, into the file it leads to, or making
// one where it leads nowhere, and then remove the link). The run ends at once with 255 and the
// side file's name, and the folder stays as it was, the FIFO in it too. A symbolic link at the
// database's name is refused as one, wherever it leads.
TEST_F(sqlite_convert, side_files_that_are_no_regular_file_refuse_the_database) {
  take_fixture("sqlite_registry.csv", "registry.csv");
  ASSERT_EQ(convert("registry.csv").status, 0);
  const std::string database = e2e::read_file(folder.file("case.db"));
  struct place_case {
    const char* name;
    bool database_there;
    bool through_link;  // -dst is a link to real/case.db, the side file beside its target: refused as a link
  } const places[] = {
      {"beside a database", true, false},
      {"where no database is yet", false, false},
      {"beside a link's target", true, true},
  };
  int number = 0;
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    for (const char* kind : {"fifo", "folder", "device", "link", "dangling link"}) {
      for (const place_case& place : places) {
        SCOPED_TRACE(std::string(suffix) + " is a " + kind + ", " + place.name);
        const std::string here = folder.file("case" + std::to_string(++number));
        std::filesystem::create_directories(here + "/real");
        if (place.database_there) e2e::write_file(here + "/real/case.db", database);
        std::string dst = "real/case.db";
        std::string shown_side = "real/case.db";
        if (place.through_link) {
          std::filesystem::create_symlink("real/case.db", here + "/case.db");
          dst = "case.db";
          shown_side = "./real/case.db";
        }
        shown_side += suffix;
        ASSERT_TRUE(make_irregular_file(here + "/real/case.db" + suffix, kind));
        const std::map<std::string, std::string> before = e2e::tree_in(here);
        e2e::run_options options;
        options.cwd = here;
        const e2e::run_result run = e2e::run_with_deadline(
            {"-src", folder.file("registry.csv"), "-dst", dst, "-csv_to_sqlite", "-quiet"}, options);
        EXPECT_EQ(run.signal, 0) << "the run did not end by itself";
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err, place.through_link
                               ? "prob opening " + dst + " as the database, aborting: it is a symbolic link\n"
                               : "prob opening " + dst + " as the database: " + shown_side + " is not a regular file, aborting\n");
        EXPECT_EQ(e2e::tree_in(here), before);
      }
    }
  }
}

// A batch the database refuses stops the run there: no later batch is written behind the hole,
// and the message names the rows that are not in the database, with the reason where telvar
// knows it: a group of more columns than a table of the database may have (the connection's
// limit, one over it here: [metaref], the names, a banner's extra column and overflow).
TEST_F(sqlite_convert, a_batch_that_cannot_be_written_stops_the_run_there) {
  take_fixture("sqlite_registry.csv", "registry.csv");
  sqlite3* memory = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &memory), SQLITE_OK);
  const int most_columns = sqlite3_limit(memory, SQLITE_LIMIT_COLUMN, -1);
  sqlite3_close(memory);
  const auto cells = [](const std::string& mark, int count) {
    std::string line = mark + "1";
    for (int i = 2; i <= count; ++i) line += "," + mark + std::to_string(i);
    return line + "\n";
  };
  // The names fit the first line's bytes a source without a banner is read for.
  ASSERT_LT(cells("c", most_columns).size(), 16384u);
  e2e::write_file(folder.file("wide.csv"), cells("c", most_columns - 1) + cells("v", most_columns - 1));
  e2e::write_file(folder.file("wide_group.csv"),
                  e2e::fixture("sqlite_registry.csv") + std::string(79, '-') +
                      "\nArtifact: Wide entries\nRegistry key: Wide\\Entries\n" + cells("c", most_columns - 2) +
                      cells("v", most_columns - 2));
  const std::string too_wide = ": its table would have " + std::to_string(most_columns + 1) +
                               " columns, more than the " + std::to_string(most_columns) +
                               " a table of the database can hold";
  struct batch_case {
    const char* name;
    const char* source;
    bool refused_row;  // the database, made from registry.csv, refuses its Run keys row DisplayCfg
    std::string message;
    rows tables;   // ref's rows
    rows records;  // metadata's rows
  } const cases[] = {
      {"a row the database refuses", "registry.csv", true,
       "prob writing rows into case.db: no data row of registry.csv was stored: UNIQUE constraint failed: " +
           run_keys + ".3-value_na\n",
       // The refused batch, the source's first, left nothing behind; the next group's was not
       // written.
       {run_keys + ",3", services + ",1", "metadata,2"}, {run_keys + ",1,3", services + ",1,1"}},
      {"a header wider than a table", "wide.csv", false,
       "prob writing rows into case.db: no data row of wide.csv was stored" + too_wide + "\n", {"metadata,0"}, {}},
      {"a group wider than a table after stored ones", "wide_group.csv", false,
       "prob writing rows into case.db: the rows of wide_group.csv from data row 5 on were not stored" + too_wide +
           "\n",
       {run_keys + ",3", services + ",1", "metadata,2"}, {run_keys + ",1,3", services + ",1,1"}},
  };
  for (const batch_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder.file("case.db"));
    if (c.refused_row) {
      ASSERT_EQ(convert("registry.csv").status, 0);
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(folder.file("case.db").c_str(), &db), SQLITE_OK);
      // An index of the analyst's that takes the row stored before once only.
      const std::string index = "create unique index refuse on `" + run_keys +
                                "` ([3-value_na]) where [3-value_na] = 'DisplayCfg';";
      EXPECT_EQ(sqlite3_exec(db, index.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    }
    // The refused batch is a second conversion of registry.csv, named as such before it fails.
    const std::string note = c.refused_row ? stored_again_note("case.db", folder.file("case.db"), c.source) : "";
    const e2e::run_result run = convert(c.source);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, note + c.message);
    EXPECT_EQ(query("select table_name, last_rowid from ref order by table_name;"), c.tables);
    EXPECT_EQ(query("select data_tbl_name, row_data_start, row_data_end from metadata order by runtime;"), c.records);
  }
}

}  // namespace

// A line whose separators all stand inside quotes is one cell: no writer takes it as a row,
// the store neither; a row of two fields or more is padded as every writer pads it.
TEST_F(sqlite_convert, a_line_of_one_quoted_cell_is_no_row) {
  take_fixture("records_short_rows.csv", "short.csv");
  const e2e::run_result run = convert("short.csv");
  EXPECT_EQ(run.status, 0) << run.err;
  const rows tables = query("select data_tbl_name from metadata;");
  ASSERT_EQ(tables.size(), 1u);
  // Each row after its run stamp.
  rows stored = query("select * from " + quoted_name(tables[0]) + " order by rowid;");
  for (std::string& row : stored) row.erase(0, row.find(',') + 1);
  EXPECT_EQ(stored, (rows{"WS1,jmarsh,10:00,ok,", "WS2,abc,,,"}));
}

// Group titles that differ only in case name one table to the library ("services" and
// "Services"): the second group's rows go into the table made for the first, every run record
// names that table, and nothing is refused.
TEST_F(sqlite_convert, groups_whose_titles_differ_only_in_case_share_one_table) {
  const std::string banner = "dorvel - 64 ver: 1.31; (c) Quazel LLC\n"
                             "License: L7c2 issued to Harbor County Lab\n"
                             "Run time: 2024-03-11 14:22:05; UTC\n"
                             "cmd line: dorvel64 -hive /cases/c1/SOFTWARE -csv;\n";
  std::string source = banner;
  for (const char* title : {"services", "Services", "SERVICES"}) {
    source += "-------------------------------------------------------------------------------\n";
    source += std::string("Artifact: ") + title + "\nRegistry key: ControlSet001\\Services\n";
    source += "date,time,service name,image path\n";
    source += std::string("2024-03-02,22:41:12,") + title + ",C:\\svc.exe\n";
  }
  e2e::write_file(folder.file("cased.csv"), source);
  const e2e::run_result run = convert("cased.csv");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const rows tables = query("select table_name from ref where table_name <> 'metadata';");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(query("select distinct data_tbl_name from metadata;"), tables);
  EXPECT_EQ(query("select [3-service] from " + quoted_name(tables[0]) + " order by rowid;"),
            (rows{"services", "Services", "SERVICES"}));
  EXPECT_EQ(query("select row_data_start, row_data_end from metadata order by runtime;"),
            (rows{"1,1", "2,2", "3,3"}));
}

// SQL that makes table anew as definition (what follows its name in a create statement), with
// the rows the new definition takes.
std::string remade(const std::string& table, const std::string& definition) {
  const std::string name = quoted_name(table);
  return "alter table " + name + " rename to old_rows; create table " + name + " " + definition +
         "; insert or ignore into " + name + " select * from old_rows; drop table old_rows;";
}

// The definition of the Run keys table with value_name as its [3-value_na] column, more after
// its columns and after behind the closing bracket.
std::string run_keys_definition(const std::string& value_name, const std::string& metaref = "[metaref] integer",
                                const std::string& more = "", const std::string& after = "") {
  return "(" + metaref + ", [1-date] varchar, [2-time] varchar, " + value_name +
         ", [4-value_da] varchar, [5-Registry] varchar, [6-overflow] varchar" + more + ")" + after;
}

// A database made elsewhere whose schema would change what is stored: a trigger (which may drop,
// rewrite or add rows while the run records say they were stored), something other than a
// table where telvar keeps `metadata`, `ref` or a data table, or such a table with a clause that
// drops, replaces or converts a row (a conflict clause, a key, no row ids, a column of another
// affinity: "007" stored as 7) or with columns telvar does not make. The run is refused before
// its first write, names what it found, ends with 255 and leaves the file byte for byte as it
// was, with no journal beside it. Types of the same affinity, and tables and indexes an analyst
// added, change nothing and are taken as they are; a unique index refuses a repeated row aloud.
TEST_F(sqlite_convert, a_database_whose_schema_would_change_the_rows_is_refused_untouched) {
  take_fixture("sqlite_registry.csv", "registry.csv");
  ASSERT_EQ(convert("registry.csv").status, 0);
  const std::string made = e2e::read_file(folder.file("case.db"));
  const std::string metadata_sql = query("select sql from sqlite_master where name = 'metadata';").at(0);
  const std::string metadata_columns = metadata_sql.substr(metadata_sql.find('('));
  const std::string refused = "prob opening case.db for writing: ";
  const std::string changes = ", which would change the rows telvar stores\n";
  const std::string in_run_keys = refused + "its table " + run_keys + " ";
  // A register that compares names by another collation than byte by byte, listing the Run keys
  // table under a name the library does not make it under: with trailing blanks (RTRIM takes
  // them for none) or in capitals (NOCASE).
  const std::string register_of = "(table_name varchar collate %s primary key not null, last_rowid integer, "
                                  "last_update integer)";
  const auto register_comparing = [&](const std::string& collation, const std::string& listed) {
    std::string definition = register_of;
    definition.replace(definition.find("%s"), 2, collation);
    return remade("ref", definition) + "update ref set table_name = " + listed + " where table_name = '" + run_keys +
           "';";
  };
  const std::string blanks_ignored = register_comparing("rtrim", "table_name || ' '");
  const std::string case_ignored = register_comparing("nocase", "upper(table_name)");
  struct schema_case {
    const char* name;
    std::string sql;  // run on the database telvar made
    int status;
    std::string err;  // with status 255 and no "prob writing": the database is left untouched
  } const cases[] = {
      {"triggers on a data table and on the run records",
       "create trigger t1 before insert on " + quoted_name(run_keys) + " begin select raise(ignore); end;"
       "create trigger t2 after insert on metadata begin delete from " + quoted_name(services) + "; end;",
       255, refused + "it holds triggers (t1, t2)" + changes},
      {"a view for the run records", "alter table metadata rename to kept; create view metadata as select * from kept;",
       255, refused + "it holds something other than a table where telvar keeps a table (metadata: view)" + changes},
      {"a view for a data table",
       "alter table " + quoted_name(services) + " rename to kept; create view " + quoted_name(services) +
           " as select * from kept;",
       255, refused + "it holds something other than a table where telvar keeps a table (" + services + ": view)" +
                changes},
      // A repeated value would be dropped, or the row before it deleted.
      {"a unique column that ignores a conflict",
       remade(run_keys, run_keys_definition("[3-value_na] varchar unique on conflict ignore")), 255,
       in_run_keys + "has ON CONFLICT IGNORE" + changes},
      {"a unique column that replaces on a conflict",
       remade(run_keys, run_keys_definition("[3-value_na] varchar unique on conflict replace")), 255,
       in_run_keys + "has ON CONFLICT REPLACE" + changes},
      {"a unique constraint of the table that ignores a conflict",
       remade(run_keys, run_keys_definition("[3-value_na] varchar", "[metaref] integer",
                                            ", unique ([1-date], [3-value_na]) on conflict ignore")),
       255, in_run_keys + "has ON CONFLICT IGNORE" + changes},
      {"a unique column", remade(run_keys, run_keys_definition("[3-value_na] varchar unique")), 255,
       in_run_keys + "has a UNIQUE constraint (3-value_na)" + changes},
      // All rows of a batch share their metaref: one of them would be kept.
      {"metaref as the row id, ignoring a conflict",
       remade(run_keys,
              run_keys_definition("[3-value_na] varchar", "[metaref] integer primary key on conflict ignore")),
       255, in_run_keys + "has ON CONFLICT IGNORE" + changes},
      {"metaref as the row id",
       remade(run_keys, run_keys_definition("[3-value_na] varchar", "[metaref] integer primary key")), 255,
       in_run_keys + "makes metaref its row id (INTEGER PRIMARY KEY)" + changes},
      {"without row ids",
       remade(run_keys, run_keys_definition("[3-value_na] varchar", "[metaref] integer",
                                            ", primary key ([1-date], [2-time], [3-value_na])", " without rowid")),
       255, in_run_keys + "is WITHOUT ROWID" + changes},
      // "007" would be stored as 7, "00042" as 42.0.
      {"an integer column", remade(run_keys, run_keys_definition("[3-value_na] integer")), 255,
       in_run_keys + "declares the column 3-value_na integer where telvar makes it varchar" + changes},
      {"a real column", remade(run_keys, run_keys_definition("[3-value_na] real")), 255,
       in_run_keys + "declares the column 3-value_na real where telvar makes it varchar" + changes},
      {"a numeric column", remade(run_keys, run_keys_definition("[3-value_na] numeric(10)")), 255,
       in_run_keys + "declares the column 3-value_na numeric(10) where telvar makes it varchar" + changes},
      {"a column without a type", remade(run_keys, run_keys_definition("[3-value_na]")), 255,
       in_run_keys + "declares the column 3-value_na without a type where telvar makes it varchar" + changes},
      {"metaref as text", remade(run_keys, run_keys_definition("[3-value_na] varchar", "[metaref] text")), 255,
       in_run_keys + "declares the column metaref text where telvar makes it integer" + changes},
      // Three run records would become one.
      {"run records that replace each other by tool",
       remade("metadata", std::string(metadata_columns).replace(metadata_columns.find("`toolname` varchar"),
                                                                18, "`toolname` varchar unique on conflict replace")),
       255, refused + "its table metadata has ON CONFLICT REPLACE" + changes},
      {"run records with a column of the analyst's", "alter table metadata add column seen integer;", 255,
       refused + "its table metadata has the column seen, which telvar does not make" + changes},
      {"a register whose names replace each other",
       remade("ref", "(table_name varchar primary key on conflict replace not null, last_rowid integer, "
                     "last_update integer)"),
       255, refused + "its table ref has ON CONFLICT REPLACE" + changes},
      // Whatever a register's collation lets it find, the tables it lists are checked: this one
      // would keep one row of each batch, store "007" as 7, or delete a row whose value repeats.
      {"a register ignoring trailing blanks, over metaref as the row id replacing on a conflict",
       blanks_ignored + remade(run_keys, run_keys_definition("[3-value_na] varchar",
                                                             "[metaref] integer primary key on conflict replace")),
       255, refused + "its table ref has COLLATE RTRIM" + changes},
      {"a register ignoring trailing blanks, over a real column",
       blanks_ignored + remade(run_keys, run_keys_definition("[3-value_na] real")), 255,
       refused + "its table ref has COLLATE RTRIM" + changes},
      {"a register ignoring trailing blanks, over an integer column",
       blanks_ignored + remade(run_keys, run_keys_definition("[3-value_na] integer")), 255,
       refused + "its table ref has COLLATE RTRIM" + changes},
      {"a register ignoring trailing blanks, over a unique column replacing on a conflict",
       blanks_ignored + remade(run_keys, run_keys_definition("[3-value_na] varchar unique on conflict replace")), 255,
       refused + "its table ref has COLLATE RTRIM" + changes},
      {"a register ignoring case, over metaref as the row id replacing on a conflict",
       case_ignored + remade(run_keys, run_keys_definition("[3-value_na] varchar",
                                                           "[metaref] integer primary key on conflict replace")),
       255, refused + "its table ref has COLLATE NOCASE" + changes},
      {"run records compared ignoring case",
       remade("metadata", std::string(metadata_columns).replace(metadata_columns.find("`toolname` varchar"), 18,
                                                                "`toolname` varchar collate nocase")),
       255, refused + "its table metadata has COLLATE NOCASE" + changes},
      {"a data column ignoring trailing blanks",
       remade(run_keys, run_keys_definition("[3-value_na] varchar collate rtrim")), 255,
       in_run_keys + "has COLLATE RTRIM" + changes},
      // Byte by byte is how the store compares names and values.
      {"collations that compare byte by byte",
       register_comparing("binary", "table_name") +
           remade(run_keys, run_keys_definition("[3-value_na] varchar collate binary")),
       0, ""},
      // Quoted names, comments and texts that read like clauses are none; int, text, clob and
      // nvarchar give the columns what integer and varchar give them.
      {"types of the same affinity, with clauses only in comments, names and texts",
       remade(run_keys, "([metaref] int, [1-date] text /* on conflict ignore */, \"2-time\" nvarchar(8) -- without "
                        "rowid\n, `3-value_na` clob, [4-value_da] varchar default 'on conflict replace', "
                        "[5-Registry] character(20), [6-overflow] varchar)"),
       0, ""},
      {"an analyst's table and index",
       "create table notes (x primary key on conflict ignore) without rowid; create index by_run on " +
           quoted_name(run_keys) + " (metaref);",
       0, ""},
      // The first batch repeats a value: it fails whole.
      {"a unique index of an analyst's",
       "create unique index one_value on " + quoted_name(run_keys) + " ([3-value_na]);", 255,
       "prob writing rows into case.db: no data row of registry.csv was stored: UNIQUE constraint failed: " +
           run_keys + ".3-value_na\n"},
  };
  for (const schema_case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::write_file(folder.file("case.db"), made);
    ASSERT_EQ(exec_outside(folder.file("case.db"), c.sql), "");
    const std::string before = e2e::read_file(folder.file("case.db"));
    const std::string note = stored_again_note("case.db", folder.file("case.db"), "registry.csv");
    const e2e::run_result run = convert("registry.csv");
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, note);
      EXPECT_EQ(query("select count(*) from metadata;"), rows{"4"});
      EXPECT_EQ(query("select count(*) from " + quoted_name(run_keys) + ";"), rows{"6"});
    } else if (c.err.find("prob writing") == 0) {
      EXPECT_EQ(run.err, note + c.err);
      EXPECT_EQ(query("select count(*) from metadata;"), rows{"2"});
    } else {
      EXPECT_EQ(run.err, c.err);
      EXPECT_EQ(e2e::read_file(folder.file("case.db")), before);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("case.db-journal")));
  }
}

// A database that keeps its text as UTF-16 would store each byte of a cell that is not UTF-8 (a
// Latin-1 "\xE9") as U+FFFD: it is refused as one whose schema would change the rows, untouched.
TEST_F(sqlite_convert, a_database_that_keeps_its_text_as_utf16_is_refused_untouched) {
  take_fixture("sqlite_registry.csv", "registry.csv");
  ASSERT_EQ(exec_outside(folder.file("case.db"), "pragma encoding = 'UTF-16le'; create table notes (x);"), "");
  const std::string before = e2e::read_file(folder.file("case.db"));
  const e2e::run_result run = convert("registry.csv");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "prob opening case.db for writing: it stores its text as UTF-16le, which would change the rows "
                     "telvar stores\n");
  EXPECT_EQ(e2e::read_file(folder.file("case.db")), before);
  EXPECT_FALSE(std::filesystem::exists(folder.file("case.db-journal")));
}

// A write that fails names its cause: the library's words and, where a system call failed, the
// system's, also where the library keeps another error (the read-only retry of a failed create)
// or none (a failed sync or delete). Into a database telvar made before, the rows not stored are
// named with it; a new database that cannot be set up names it after "Issue with initializing".
TEST_F(sqlite_convert, a_failed_write_names_its_cause) {
  take_fixture("sqlite_registry.csv", "registry.csv");
  std::filesystem::create_directories(folder.file("disk"));
  const std::string db = folder.file("disk/case.db");
  e2e::run_options plain;
  plain.cwd = folder.path();
  const std::vector<std::string> args = {"-src", "registry.csv", "-dst", "disk/case.db", "-csv_to_sqlite", "-quiet"};
  ASSERT_EQ(e2e::run_telvar(args, plain).status, 0);
  const std::string made = e2e::read_file(db);
  // A run into the database made before converts registry.csv again: it says so before it fails.
  const std::string not_stored = stored_again_note("disk/case.db", db, "registry.csv") +
                                 "prob writing rows into disk/case.db: no data row of registry.csv was stored: ";
  const std::string not_set_up = "Issue with initializing SQLite, aborting: ";
  const std::string journal_left =
      "prob writing into disk/case.db: disk/case.db-journal holds the failed write; the next conversion into "
      "disk/case.db rolls it back\n";
  struct fault_case {
    const char* function;
    const char* error;
    bool existing;  // into the database made before, else into a new one
    std::string err;
    const char* nth = "1";  // the calls of function under disk/ that fail ("1+": every one)
  } const cases[] = {
      {"pwrite64", "EIO", true, not_stored + "disk I/O error (Input/output error)\n"},
      {"pwrite64", "ESTALE", true, not_stored + "disk I/O error (Stale file handle)\n"},
      {"pwrite64", "ENOSPC", true, not_stored + "database or disk is full\n"},
      {"fdatasync", "EIO", true, not_stored + "disk I/O error (Input/output error)\n"},
      {"open", "EACCES", false, not_set_up + "unable to open database file (Permission denied)\n", "1+"},
      {"open", "EMFILE", false, not_set_up + "unable to open database file (Too many open files)\n", "1+"},
      {"fdatasync", "EIO", false, not_set_up + "disk I/O error (Input/output error)\n"},
      {"unlink", "EIO", false, not_set_up + "disk I/O error (Input/output error)\n" + journal_left},
      // The journal gone as it is removed: another program took it (errno 2, ENOENT).
      {"unlink", "2", true,
       not_stored + "disk/case.db-journal was removed by another program as the database was written\n" +
           journal_left},
  };
  for (const fault_case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " fails with " + c.error + (c.existing ? "" : " in a new database"));
    for (const char* suffix : {"", "-journal"}) std::filesystem::remove(db + suffix);
    if (c.existing) e2e::write_file(db, made);
    e2e::run_options options = plain;
    options.environment = e2e::fault_shim_environment(
        folder.file("disk") + "/", {std::string("TELVAR_FAULT_CALL=") + c.function, std::string("TELVAR_FAULT_NTH=") + c.nth,
                                    std::string("TELVAR_FAULT_ERRNO=") + c.error});
    const e2e::run_result run = e2e::run_telvar(args, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, c.err);
  }
  // A lock another connection holds longer than a run waits for it.
  for (const char* suffix : {"", "-journal"}) std::filesystem::remove(db + suffix);
  e2e::write_file(db, made);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "begin immediate;", nullptr, nullptr, nullptr), SQLITE_OK);
  const e2e::run_result locked = e2e::run_telvar(args, plain);
  sqlite3_exec(holder, "rollback;", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(locked.status, 255);
  EXPECT_EQ(locked.err, not_stored + "database is locked\n");
}

// A failed write the library could not roll back stays in the journal beside the database, which
// every reader then refuses: the failing run names the journal and what clears it, and the next
// conversion does roll it back, keeping what was stored before and adding its own rows.
TEST_F(sqlite_convert, a_journal_left_by_a_failed_write_is_named_and_the_next_conversion_rolls_it_back) {
  take_fixture("sqlite_registry.csv", "registry.csv");
  take_fixture("sqlite_registry_later.csv", "later.csv");
  std::filesystem::create_directories(folder.file("disk"));
  e2e::run_options options;
  options.cwd = folder.path();
  const auto convert_into_disk = [&options](const std::string& source) {
    return e2e::run_telvar({"-src", source, "-dst", "disk/case.db", "-csv_to_sqlite", "-quiet"}, options);
  };
  ASSERT_EQ(convert_into_disk("registry.csv").status, 0);
  const std::string db = folder.file("disk/case.db");
  // The journal cannot be deleted when the batch commits.
  options.environment = e2e::fault_shim_environment(
      folder.file("disk") + "/", {"TELVAR_FAULT_CALL=unlink", "TELVAR_FAULT_NTH=1", "TELVAR_FAULT_ERRNO=EIO"});
  const e2e::run_result failed = convert_into_disk("later.csv");
  EXPECT_EQ(failed.status, 255);
  EXPECT_EQ(failed.err,
            "prob writing rows into disk/case.db: no data row of later.csv was stored: disk I/O error "
            "(Input/output error)\n"
            "prob writing into disk/case.db: disk/case.db-journal holds the failed write; the next conversion into "
            "disk/case.db rolls it back\n");
  ASSERT_TRUE(std::filesystem::exists(db + "-journal"));
  options.environment.clear();
  const e2e::run_result reader = e2e::run_telvar({"-src", "disk/case.db", "-metadata_records", "-quiet"}, options);
  EXPECT_EQ(reader.status, 255);
  EXPECT_NE(reader.err.find("case.db-journal holds an interrupted write"), std::string::npos) << reader.err;

  const e2e::run_result next = convert_into_disk("later.csv");
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(next.err, "");
  EXPECT_FALSE(std::filesystem::exists(db + "-journal"));
  EXPECT_EQ(db_rows(db, "pragma integrity_check;"), rows{"ok"});
  EXPECT_EQ(db_rows(db, "select file_other, row_data_start, row_data_end from metadata where data_tbl_name = '" +
                            run_keys + "' order by runtime;"),
            (rows{"registry.csv,1,3", "later.csv,4,4"}));
}

// A file beside the database that cannot be its own is refused before the first write, not
// adopted: a log beside a database whose header is not in write-ahead mode (the library would
// take another database's pages for its own and rebuild the file from them), and a journal, log
// or index beside a database that holds nothing yet, none or an empty file (the library would
// delete it without a word). The run ends with 255 naming the file, and the folder stays byte
// for byte; a reader of the database leaves it so too. A log beside a database in write-ahead
// mode is its own: its rows are kept and the run's added.
TEST_F(sqlite_convert, a_side_file_that_cannot_be_the_databases_own_is_refused_untouched) {
  take_fixture("sqlite_registry.csv", "registry.csv");
  ASSERT_EQ(convert("registry.csv").status, 0);
  const std::string made = e2e::read_file(folder.file("case.db"));
  // Logs kept beside their databases by open connections: another database's, and one of a
  // copy of case.db put in write-ahead mode with a row of an analyst's in its log alone.
  sqlite3* other = open_writer(folder.file("other.db"), "pragma journal_mode = wal; create table foreign_rows (x); "
                                                         "insert into foreign_rows values (1);");
  ASSERT_NE(other, nullptr);
  e2e::write_file(folder.file("own.db"), made);
  sqlite3* own = open_writer(folder.file("own.db"), "pragma journal_mode = wal; pragma wal_autocheckpoint = 0; "
                                                     "create table notes (x); insert into notes values ('seen');");
  ASSERT_NE(own, nullptr);
  const std::string foreign_log = e2e::read_file(folder.file("other.db-wal"));
  const std::string own_database = e2e::read_file(folder.file("own.db"));
  const std::string own_log = e2e::read_file(folder.file("own.db-wal"));
  sqlite3_close(own);
  sqlite3_close(other);
  ASSERT_FALSE(foreign_log.empty());
  ASSERT_FALSE(own_log.empty());
  const char* const nothing = nullptr;
  struct side_case {
    const char* name;
    const char* database;  // case.db's content; null: none stands
    const char* suffix;    // of the file beside it
    const std::string* content;
    const char* why;
  } const cases[] = {
      {"another database's log beside one not in write-ahead mode", made.c_str(), "-wal", &foreign_log,
       "the database is not in write-ahead mode"},
      {"a journal where no database is yet", nothing, "-journal", &made, "the database holds nothing yet"},
      {"a log where no database is yet", nothing, "-wal", &foreign_log, "the database holds nothing yet"},
      {"an index where no database is yet", nothing, "-shm", &made, "the database holds nothing yet"},
      {"a log beside an empty database file", "", "-wal", &foreign_log, "the database holds nothing yet"},
  };
  int number = 0;
  for (const side_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string here = folder.file("case" + std::to_string(++number));
    std::filesystem::create_directories(here);
    if (c.database != nullptr) e2e::write_file(here + "/case.db", c.database);
    e2e::write_file(here + "/case.db" + c.suffix, *c.content);
    const std::map<std::string, std::string> before = e2e::tree_in(here);
    e2e::run_options options;
    options.cwd = here;
    const e2e::run_result run =
        e2e::run_with_deadline({"-src", folder.file("registry.csv"), "-dst", "case.db", "-csv_to_sqlite", "-quiet"},
                               options);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "prob opening case.db as the database: case.db" + std::string(c.suffix) +
                           " is no file of its own (" + c.why + "), aborting\n");
    EXPECT_EQ(e2e::tree_in(here), before);
    e2e::run_with_deadline({"-src", "case.db", "-ref_records", "-quiet"}, options);
    EXPECT_EQ(e2e::tree_in(here), before) << "a reader";
  }
  e2e::write_file(folder.file("case.db"), own_database);
  e2e::write_file(folder.file("case.db-wal"), own_log);
  const std::string note = stored_again_note("case.db", folder.file("case.db"), "registry.csv");
  const e2e::run_result run = convert("registry.csv");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, note);
  EXPECT_EQ(query("select x from notes;"), rows{"seen"});
  EXPECT_EQ(query("select count(*) from metadata;"), rows{"4"});
}

// The library's journal, log and index are made, written and removed in the folder the run
// opened, by their entries there: that folder moved away and swapped for a link to another one
// as the library first opens or removes one of them (the test's library does it) leaves the
// other folder's files of those names as they were, and the rows go where the database went, as
// a loop's documents go where their folder went. The database itself replaced by another file
// as a journal is made is told as such, before the write or after its commit, and the other
// file stays as it was.
TEST_F(sqlite_convert, the_librarys_side_files_stay_in_the_folder_the_run_opened) {
  take_fixture("sqlite_registry.csv", "registry.csv");
  ASSERT_EQ(convert("registry.csv").status, 0);
  const std::string made = e2e::read_file(folder.file("case.db"));
  // Read from the database made, as a reader of one in write-ahead mode would leave files beside
  // it.
  const std::string note = stored_again_note("d/case.db", folder.file("case.db"), "registry.csv");
  struct swap_case {
    const char* name;
    bool write_ahead;    // the database is in write-ahead mode
    const char* suffix;  // the side file whose first open (or removal) swaps the folder
    bool on_removal;
  } const cases[] = {
      {"the journal's open", false, "-journal", false},
      {"the journal's removal", false, "-journal", true},
      {"the log's open", true, "-wal", false},
      {"the index's open", true, "-shm", false},
  };
  int number = 0;
  for (const swap_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string here = folder.file("swap" + std::to_string(++number));
    std::filesystem::create_directories(here + "/d");
    std::filesystem::create_directories(here + "/victims");
    e2e::write_file(here + "/registry.csv", e2e::fixture("sqlite_registry.csv"));
    e2e::write_file(here + "/d/case.db", made);
    if (c.write_ahead) {
      ASSERT_EQ(exec_outside(here + "/d/case.db", "pragma journal_mode = wal;"), "");
    }
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      e2e::write_file(here + "/victims/case.db" + suffix, std::string("another case's file") + suffix + "\n");
    }
    const std::map<std::string, std::string> victims = e2e::tree_in(here + "/victims");
    std::vector<std::string> swap = {"TELVAR_FAULT_SWAP_NAME=" + here + "/d/case.db" + c.suffix,
                                     "TELVAR_FAULT_SWAP_FOLDER=" + here + "/d", "TELVAR_FAULT_SWAP_TO=" + here + "/victims"};
    if (c.on_removal) swap.push_back("TELVAR_FAULT_SWAP_ON=unlink");
    e2e::run_options options;
    options.cwd = here;
    options.environment = e2e::fault_shim_environment(here + "/no_faults", swap);
    const e2e::run_result run =
        e2e::run_with_deadline({"-src", "registry.csv", "-dst", "d/case.db", "-csv_to_sqlite", "-quiet"}, options);
    ASSERT_TRUE(std::filesystem::is_symlink(here + "/d")) << "the test's library did its part";
    EXPECT_EQ(e2e::tree_in(here + "/victims"), victims);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, note);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(here + "/d.moved")) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"case.db"});
    EXPECT_EQ(db_rows(here + "/d.moved/case.db", "select count(*) from metadata;"), rows{"4"});
  }
  // A hard link to other.db put at the database's name as the first journal is opened: into a
  // database that stood the one batch is written into the file gone from the name, which its
  // commit tells; into a new one the set-up is, and the library tells the batch after it.
  e2e::write_file(folder.file("other.db"), made);
  for (const bool stood : {true, false}) {
    SCOPED_TRACE(stood ? "into a database that stood" : "into a new database");
    std::filesystem::remove(folder.file("case.db"));
    if (stood) e2e::write_file(folder.file("case.db"), made);
    const std::string again = stood ? stored_again_note("case.db", folder.file("case.db"), "registry.csv") : "";
    e2e::run_options options;
    options.cwd = folder.path();
    options.environment = e2e::fault_shim_environment(
        folder.file("no_faults"), {"TELVAR_FAULT_SWAP_NAME=" + folder.file("case.db"),
                                   "TELVAR_FAULT_SWAP_TO=" + folder.file("other.db"),
                                   "TELVAR_FAULT_SWAP_AT=" + folder.file("case.db-journal")});
    const e2e::run_result run = e2e::run_with_deadline(
        {"-src", "registry.csv", "-dst", "case.db", "-csv_to_sqlite", "-quiet"}, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, again +
                           "prob writing rows into case.db: no data row of registry.csv was stored: the database was "
                           "moved, or another file was put in its place, as it was written\n");
    EXPECT_EQ(e2e::read_file(folder.file("other.db")), made);
  }
}

// The database keeps appending: an export converted again has its rows stored again, status 0,
// and the run says so once, before they are stored, naming the source as the first run was given
// it. An export is told by its file name, its banner's run time and command line, and its first
// data row: from any folder it is named; another export that shares its name and run time (two
// hosts' exports of a collection scheduled at one time) is not, nor is one without a run time.
TEST_F(sqlite_convert, a_source_converted_again_is_named_once) {
  struct conversion {
    const char* fixture;
    const char* name;  // where the fixture is put (over what an earlier conversion read)
    const char* from = nullptr;  // text of the fixture replaced, for another host's rows
    const char* to = nullptr;
  };
  struct again_case {
    const char* what;
    std::vector<conversion> conversions;
    bool piped;              // all in one "-pipe" run; else a run each, the note in the last
    const char* noted;       // the source the note names; nullptr: no note
    const char* data_rows;   // rows in the data tables at the end
  };
  const conversion registry{"sqlite_registry.csv", "registry.csv"};
  const conversion host_a{"sqlite_registry.csv", "WS-0142/reg/software.csv"};
  const conversion host_b{"sqlite_registry.csv", "WS-0143/software.csv", "NoteWellSync", "DriverHelper"};
  const conversion copy_a{"sqlite_registry.csv", "copy/software.csv"};
  const std::vector<again_case> cases = {
      {"the same source twice, two groups: one note", {registry, registry}, false, "registry.csv", "8"},
      {"another source", {registry, {"sqlite_registry_later.csv", "later.csv"}}, false, nullptr, "5"},
      {"the same name with another run time", {registry, {"sqlite_registry_later.csv", "registry.csv"}}, false,
       nullptr, "5"},
      {"the same export copied to another folder", {registry, {"sqlite_registry.csv", "copy/registry.csv"}}, false,
       "registry.csv", "8"},
      {"no banner, so no run time", {{"sqlite_short_rows.csv", "plain.csv"}, {"sqlite_short_rows.csv", "plain.csv"}},
       false, nullptr, "6"},
      {"one piped run that lists the source twice", {{"sqlite_short_rows.csv", "plain.csv"}, registry, registry},
       true, "registry.csv", "11"},
      {"two hosts' exports of one name and run time, a run each", {host_a, host_b}, false, nullptr, "8"},
      {"two hosts' exports of one name and run time, one piped run", {host_a, host_b}, true, nullptr, "8"},
      {"another host's export, then a copy of the first, piped", {host_a, host_b, copy_a}, true,
       "WS-0142/reg/software.csv", "12"},
      {"another host's export, then a copy of the first, a run each", {host_a, host_b, copy_a}, false,
       "WS-0142/reg/software.csv", "12"},
  };
  for (const again_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(folder.file("case.db"));
    for (const char* sub : {"copy", "WS-0142/reg", "WS-0143"}) std::filesystem::create_directories(folder.file(sub));
    e2e::run_result last;
    std::string listed;
    for (size_t i = 0; i < c.conversions.size(); ++i) {
      // A file put anew replaces what an earlier conversion read.
      const conversion& put = c.conversions[i];
      std::string text = e2e::fixture(put.fixture);
      if (put.from != nullptr) text.replace(text.find(put.from), std::string(put.from).size(), put.to);
      e2e::write_file(folder.file(put.name), text);
      listed += std::string(put.name) + "\n";
      if (c.piped) continue;
      last = convert(put.name);
      if (i + 1 < c.conversions.size()) {
        EXPECT_EQ(last.err, "") << "conversion " << i + 1;
      }
    }
    if (c.piped) {
      e2e::run_options options;
      options.cwd = folder.path();
      options.stdin_text = listed;
      options.stdin_given = true;
      last = e2e::run_telvar({"-pipe", "-dst", "case.db", "-csv_to_sqlite", "-quiet"}, options);
      // A piped run names each source as it takes it up.
      for (size_t at = 0; (at = last.err.find("analyzing ", at)) != std::string::npos;) {
        last.err.erase(at, last.err.find('\n', at) + 1 - at);
      }
    }
    EXPECT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(last.err, c.noted == nullptr ? "" : stored_again_note("case.db", folder.file("case.db"), c.noted));
    EXPECT_EQ(query("select sum(last_rowid) from ref where table_name <> 'metadata';"), rows{c.data_rows});
  }
}

// "-sqlite", an option the family's tools share, names the database before the "-dst" of
// "-csv_to_sqlite" or the "-src" of a reader: that database is the one written or read, the run
// says so, and it is held to the same rules ("-sqlite" naming the source is refused).
TEST_F(sqlite_convert, a_sqlite_option_takes_the_place_of_the_database_named) {
  take_fixture("sqlite_registry.csv", "registry.csv");
  const std::string source = e2e::fixture("sqlite_registry.csv");
  struct sqlite_case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
    const char* stored;  // the database that holds the rows afterwards; nullptr: none
  } const cases[] = {
      {"into another database than -dst", {"-src", "registry.csv", "-dst", "a.db", "-csv_to_sqlite", "-sqlite", "b.db"},
       0, "note: -sqlite b.db takes the place of -dst a.db\n", "b.db"},
      {"the same database as -dst", {"-src", "registry.csv", "-dst", "b.db", "-csv_to_sqlite", "-sqlite", "b.db"}, 0, "",
       "b.db"},
      {"into the source", {"-src", "registry.csv", "-dst", "a.db", "-csv_to_sqlite", "-sqlite", "registry.csv"}, 255,
       "prob opening registry.csv as the database, aborting: it is the source\n", nullptr},
  };
  for (const sqlite_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder.file("a.db"));
    std::filesystem::remove(folder.file("b.db"));
    e2e::run_options options;
    options.cwd = folder.path();
    std::vector<std::string> args = c.args;
    args.push_back("-quiet");
    const e2e::run_result run = e2e::run_telvar(args, options);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(folder.file("a.db")));
    EXPECT_EQ(std::filesystem::exists(folder.file("b.db")), c.stored != nullptr);
    if (c.stored != nullptr) {
      EXPECT_EQ(db_rows(folder.file(c.stored), "select sum(last_rowid) from ref where table_name <> 'metadata';"),
                rows{"4"});
    }
    EXPECT_EQ(e2e::read_file(folder.file("registry.csv")), source);
  }
  // A reader reads the database "-sqlite" names.
  ASSERT_EQ(convert("registry.csv").status, 0);
  e2e::run_options options;
  options.cwd = folder.path();
  const e2e::run_result listed = e2e::run_telvar({"-src", "missing.db", "-ref_records", "-sqlite", "case.db"}, options);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "note: -sqlite case.db takes the place of -src missing.db\n");
  EXPECT_NE(listed.out.find(run_keys), std::string::npos) << listed.out;
}

// The README's way to take one run of a source out of a database again (a source converted twice,
// or a run cut short that is to be converted whole): on the samples' database, after the registry
// sample was converted a second time, it leaves the tables, the run records and the register as
// they were before that run, and a later conversion is recorded as in a database that never held
// it. The statements are the README's, run as it runs them (the sqlite3 shell; the library where
// the shell is missing).
TEST_F(sqlite_convert, the_readme_sql_takes_one_run_out_again) {
  std::filesystem::copy(e2e::samples_dir, folder.file("samples"));
  std::vector<std::string> samples;
  for (const auto& entry : std::filesystem::directory_iterator(folder.file("samples"))) {
    if (entry.path().extension() == ".csv") samples.push_back("samples/" + entry.path().filename().string());
  }
  std::sort(samples.begin(), samples.end());
  std::string names;
  for (const std::string& sample : samples) names += sample + "\n";
  e2e::run_options options;
  options.cwd = folder.path();
  options.stdin_text = names;
  options.stdin_given = true;
  ASSERT_EQ(e2e::run_telvar({"-pipe", "-dst", "case.db", "-csv_to_sqlite", "-quiet"}, options).status, 0);
  const auto exported = [this](const std::string& into) {
    e2e::run_options in_folder;
    in_folder.cwd = folder.path();
    EXPECT_EQ(e2e::run_telvar({"-src", "case.db", "-dst", into, "-artifact_tables", "-quiet"}, in_folder).status, 0);
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.file(into)))
      files[entry.path().filename().string()] = e2e::read_file(entry.path().string());
    return files;
  };
  const std::string records = "select * from metadata order by runtime;";
  const std::string register_rows = "select table_name, last_rowid from ref order by table_name;";
  const rows records_before = query(records);
  const rows register_before = query(register_rows);
  const std::map<std::string, std::string> tables_before = exported("before");
  const rows last_before = query("select max(runtime) from metadata;");
  ASSERT_EQ(last_before.size(), 1u);

  const e2e::run_result again = convert("samples/dorvel_software.csv");
  ASSERT_EQ(again.status, 0);
  ASSERT_NE(again.err, "");
  // The first runtime of the run to take out, as the README's listing of a source's batches shows it.
  const rows first = query("select min(runtime) from metadata where file_other = 'samples/dorvel_software.csv' and "
                           "runtime > " + last_before[0] + ";");
  ASSERT_EQ(first.size(), 1u);
  std::string statements =
      "create temp table gone as select runtime from metadata\n"
      "    where file_other = 'samples/dorvel_software.csv' and runtime >= FIRST;\n"
      "  delete from [dorvel.Run_keys-1c716a840845246cf7b1780a71fe6193] where metaref in gone;\n"
      "  delete from [dorvel.Uninstall_ent-d01a66782db1f87ff309815668cf199c] where metaref in gone;\n"
      "  delete from [dorvel.Services-9d5ef1ef86eeb9c7d561d15a3a46bcc5] where metaref in gone;\n"
      "  delete from metadata where runtime in gone;\n"
      "  update ref set last_rowid = coalesce(case when table_name = 'metadata' then (select max(rowid) from metadata)\n"
      "    else (select max(row_data_end) from metadata where data_tbl_name = table_name) end, 0),\n"
      "    last_update = coalesce(case when table_name = 'metadata' then (select max(runtime) from metadata)\n"
      "    else (select max(runtime) from metadata where data_tbl_name = table_name) end, last_update);";
  statements.replace(statements.find("FIRST"), 5, first[0]);
  if (has_program("sqlite3")) {
    int status = -1;
    EXPECT_EQ(command_output("sqlite3 " + shell_quoted(folder.file("case.db")) + " " + shell_quoted(statements) + " 2>&1",
                             &status),
              "");
    EXPECT_EQ(status, 0);
  } else {
    EXPECT_EQ(exec_outside(folder.file("case.db"), statements), "");
  }
  EXPECT_EQ(query(records), records_before);
  EXPECT_EQ(query(register_rows), register_before);
  EXPECT_EQ(exported("after"), tables_before);
  // Each table's time of update is no longer the removed run's, but the last stored batch's.
  EXPECT_EQ(query("select count(*) from ref where last_update >= " + first[0] + ";"), rows{"0"});
  EXPECT_EQ(query("select count(*) from ref where last_update <> (select max(runtime) from metadata where "
                  "data_tbl_name = table_name or table_name = 'metadata');"),
            rows{"0"});

  // The next batch of a table starts right after the rows that stayed.
  ASSERT_EQ(convert("samples/dorvel_software.csv").status, 0);
  const std::string keys = "dorvel.Run_keys-1c716a840845246cf7b1780a71fe6193";
  EXPECT_EQ(query("select row_data_start, row_data_end from metadata where data_tbl_name = '" + keys +
                  "' order by runtime;"),
            (rows{"1,4", "5,8"}));
  EXPECT_EQ(query("select min(rowid), max(rowid) from [" + keys + "] where metaref = (select max(runtime) from metadata "
                  "where data_tbl_name = '" + keys + "');"),
            rows{"5,8"});
}

// A database whose run records came from another machine (a copy of a case database) is read as
// it stands: its sources are named as it holds them.
TEST_F(sqlite_convert, run_records_of_an_earlier_database_name_a_source_converted_again) {
  take_fixture("sqlite_registry.csv", "registry.csv");
  ASSERT_EQ(convert("registry.csv").status, 0);
  ASSERT_EQ(exec_outside(folder.file("case.db"),
                         "update metadata set file_other = 'C:\\cases\\registry.csv', "
                         "runtime = 133000000000000000 + rowid;"),
            "");
  const e2e::run_result run = convert("registry.csv");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "note: case.db already holds the rows of C:\\cases\\registry.csv from a run at 2022-06-18 04:26:40 UTC; "
            "they are stored again\n");
  EXPECT_EQ(query("select count(*) from metadata where file_other = 'registry.csv';"), rows{"2"});
}
