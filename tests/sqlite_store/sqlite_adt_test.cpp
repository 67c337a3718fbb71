/*
 * Tests for sqlite3_adt, a store that keeps a `ref` register of table names with their last rowid
 * and update time, and a `metadata` table of 22-column run records, plus the sqlite_metadata_row
 * helpers that fill a record from strings, result columns, a parameter set or a schema. Each
 * fixture test gets a fresh database file in a temporary folder, opened with both tables created.
 * Results are checked through the store's own calls and by reading rows back with db_rows by path.
 * The cases cover round trips, bound names, refused writes under another connection's lock,
 * failing look-ups, a closed connection and how start_run chains or renames the previous run's
 * record.
 */
#include "sqlite_store/sqlite_adt.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "framework/cmdline/qz_cmd_params.h"
#include "framework/io/qz_host.h"
#include "tests/text/temp_folder.h"
#include "tests/sqlite_store/db_rows.h"

namespace {

using lines = std::vector<std::string>;

// A run record whose every field differs from its default.
sqlite_metadata_row sample_row(u64 runtime) {
  sqlite_metadata_row row;
  row.runtime = runtime;
  row.chunk = 1;
  row.parent = 7;
  row.lic_num = 6699;
  row.lic_name = "Dana O'Neil";
  row.cmdline = "tool -src \"a b\".csv";
  row.gen_hdrs = "g";
  row.col_hdrs = "a|b";
  row.col_types = "varchar|varchar";
  row.extra_args = "x";
  row.host = "h";
  row.user = "u";
  row.file = "/evidence/sys.hive";
  row.file_other = "/cases/run.csv";
  // Stored as 258 in the database, the fifth field from the end of sample_line's prefix.
  row.output_option = sqlite_metadata_row::output_csv;
  row.separator = ",";
  row.notes = "Runtime: 2024-01-02 03:04:05";
  row.toolname = "dorvel v1.2";
  row.artifact_type = "Registry";
  row.data_tbl_name = "t1";
  row.row_data_start = 3;
  row.row_data_end = 9;
  return row;
}

// The expected `select *` result joined with commas and not quoted: the separator "," sits alone
// between the commas after 258, giving "258,,,Runtime", and the count of fields is 22, one per
// metadata column.
const char* const sample_line =
    "1000,1,7,6699,Dana O'Neil,tool -src \"a b\".csv,g,a|b,varchar|varchar,x,h,u,/evidence/sys.hive,"
    "/cases/run.csv,258,,,Runtime: 2024-01-02 03:04:05,dorvel v1.2,Registry,t1,3,9";

class sqlite_adt_test : public ::testing::Test {
 protected:
  // Every fixture test starts from a register that already holds the `metadata` entry added by
  // create_metadata_table.
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    path = folder.file("store.db");
    ASSERT_TRUE(store.open_db(nullptr, path));
    ASSERT_TRUE(store.create_ref_table());
    ASSERT_TRUE(store.create_metadata_table());
  }
  // Runs sql on the store's own connection; the library's error text, empty on success.
  std::string exec(const std::string& sql) {
    char* error = nullptr;
    // Uses the store's public `db` handle, so the statement sees and changes exactly what the
    // store's calls do.
    const int rc = sqlite3_exec(store.db, sql.c_str(), nullptr, nullptr, &error);
    std::string text = rc == SQLITE_OK ? "" : (error != nullptr ? error : "failed");
    sqlite3_free(error);
    return text;
  }

  temp_folder folder{"telvar_adt"};
  std::string path;
  sqlite3_adt store;
};

TEST_F(sqlite_adt_test, new_tables_register_metadata_once_and_never_ref) {
  // Only the metadata table is registered, at last_rowid 0; `ref` never lists itself.
  EXPECT_EQ(db_rows(path, "select table_name, last_rowid from ref;"), lines{"metadata,0"});
  // Creating either table again still succeeds and adds no second register row, as the next count
  // shows.
  EXPECT_TRUE(store.create_ref_table());
  EXPECT_TRUE(store.create_metadata_table());
  EXPECT_EQ(db_rows(path, "select count(*) from ref;"), lines{"1"});
  EXPECT_EQ(db_rows(path, "select name, lower(type), pk from pragma_table_info('ref');"),
            (lines{"table_name,varchar,1", "last_rowid,integer,0", "last_update,integer,0"}));
  EXPECT_EQ(db_rows(path, "select count(*) from pragma_table_info('metadata');"), lines{"22"});
}

TEST_F(sqlite_adt_test, run_record_round_trips_and_updates_the_register) {
  sqlite_metadata_row row = sample_row(1000);
  ASSERT_TRUE(store.insert_metadata_row(row));
  EXPECT_EQ(db_rows(path, "select * from metadata;"), lines{sample_line});
  // After an insert the register's last_rowid for `metadata` matches the table's highest rowid.
  EXPECT_EQ(db_rows(path, "select last_rowid from ref where table_name='metadata';"),
            db_rows(path, "select max(rowid) from metadata;"));

  std::map<u64, sqlite_metadata_row> records;
  ASSERT_TRUE(store.get_metadata_records(records));
  ASSERT_EQ(records.size(), 1u);
  // Records are keyed by runtime, so `at(1000)` finds the single run inserted above.
  const sqlite_metadata_row& back = records.at(1000);
  EXPECT_EQ(back.cmdline, row.cmdline);
  EXPECT_EQ(back.lic_name, row.lic_name);
  EXPECT_EQ(back.output_option, row.output_option);
  EXPECT_EQ(back.row_data_start, 3u);
  EXPECT_EQ(back.row_data_end, 9u);
  EXPECT_EQ(store.runtime_exists(1000), sql_lookup::found);
  EXPECT_EQ(store.runtime_exists(1001), sql_lookup::absent);
  EXPECT_EQ(store.get_row_data_end(1000), 9u);
  // An unknown runtime reads as end 0, the same value a run with no rows would give.
  EXPECT_EQ(store.get_row_data_end(1001), 0u);
}

TEST_F(sqlite_adt_test, rewrites_keep_or_set_the_row_end_as_asked) {
  sqlite_metadata_row row = sample_row(0);
  ASSERT_TRUE(store.insert_metadata_row(row));
  row.toolname = "renamed";
  row.row_data_end = 555;  // not written by the rename
  // Moves the record from runtime 0 to 4242 and rewrites its other fields, but the stored end
  // stays at sample_row's 9.
  ASSERT_TRUE(store.update_metadata_row(0, 4242, row));
  EXPECT_EQ(db_rows(path, "select runtime, toolname, row_data_end from metadata;"), lines{"4242,renamed,9"});

  ASSERT_TRUE(store.update_row_data_start(4242, 11));
  // With true the value passed is stored as given, here 0.
  ASSERT_TRUE(store.update_row_data_end(4242, 0, true));
  EXPECT_EQ(db_rows(path, "select row_data_start, row_data_end from metadata;"), lines{"11,0"});
  ASSERT_EQ(exec("create table d (x); insert into d values (1); insert into d values (2);"), "");
  // With false the 0 passed is not stored; the end read back is 2 instead.
  ASSERT_TRUE(store.update_row_data_end(4242, 0, false));
  EXPECT_EQ(db_rows(path, "select row_data_end from metadata;"), lines{"2"});
}

TEST_F(sqlite_adt_test, register_rows_are_found_by_any_name) {
  // Names are bound, so a quote in one can neither break nor extend the query.
  const std::vector<std::string> names = {"plain", "it's", "x' or '1'='1", "[b]"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    sqlite_ref_row row;
    row.table_name = name;
    row.last_rowid = 5;
    ASSERT_TRUE(store.insert_ref_row(row));
    // Inserting stamps last_update on the caller's row as well as in the table.
    EXPECT_NE(row.last_update, 0u);
    // Preset to 99 so each check shows the look-up overwrote it.
    u64 last = 99;
    EXPECT_EQ(store.find_last_rowid(&last, name), sql_lookup::found);
    EXPECT_EQ(last, 5u);
    ASSERT_TRUE(store.update_ref_row(name, 12));
    EXPECT_EQ(store.get_last_rowid(name), 12u);
  }
  u64 last = 99;
  EXPECT_EQ(store.find_last_rowid(&last, "missing"), sql_lookup::absent);
  // An absent name resets the output to 0 rather than leaving 99.
  EXPECT_EQ(last, 0u);
  // "it" is a prefix of the registered "it's", yet matches nothing, so names are compared whole.
  EXPECT_EQ(store.table_in_ref("it"), sql_lookup::absent);
  EXPECT_EQ(store.get_last_rowid("missing"), 0u);

  std::map<std::string, u64> map;
  ASSERT_TRUE(store.get_ref_records(map));
  // The fixture's `metadata` entry at 0 plus the four names, each moved from 5 to 12.
  EXPECT_EQ(map, (std::map<std::string, u64>{{"metadata", 0}, {"plain", 12}, {"it's", 12},
                                              {"x' or '1'='1", 12}, {"[b]", 12}}));
  std::vector<std::string> list;
  ASSERT_TRUE(store.get_ref_table_names(list));
  EXPECT_EQ(list.size(), 5u);
}

TEST_F(sqlite_adt_test, registering_a_name_twice_keeps_the_first_row) {
  sqlite_ref_row row;
  row.table_name = "t";
  row.last_rowid = 4;
  ASSERT_TRUE(store.insert_ref_row(row));
  row.last_rowid = 8;
  // A repeated name is not an error, but the first last_rowid of 4 is kept over 8.
  EXPECT_TRUE(store.insert_ref_row(row));
  EXPECT_EQ(db_rows(path, "select last_rowid from ref where table_name='t';"), lines{"4"});
}

// Writes that the library refuses must not be reported as done.
TEST_F(sqlite_adt_test, refused_writes_report_failure) {
  sqlite_metadata_row row = sample_row(1);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // The exclusive transaction on a second connection makes every write from `store` fail with a
  // lock error.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite_ref_row ref_row;
  ref_row.table_name = "t";
  EXPECT_FALSE(store.insert_metadata_row(row));
  EXPECT_FALSE(store.insert_ref_row(ref_row));
  EXPECT_FALSE(store.update_ref_row("metadata", 3));
  EXPECT_FALSE(store.update_metadata_row(1, 2, row));
  EXPECT_FALSE(store.update_row_data_end(1, 3, true));
  sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Nothing from the refused insert reached the table once the lock was released.
  EXPECT_EQ(db_rows(path, "select count(*) from metadata;"), lines{"0"});
  // The store's connection is still usable after the refused writes.
  EXPECT_TRUE(store.insert_metadata_row(row));
}

TEST_F(sqlite_adt_test, max_rowid_of_any_table_name) {
  ASSERT_EQ(exec("create table [odd name'] (x); insert into [odd name'] values (1),(2),(3);"
                 "create table [empty] (x);"),
            "");
  // Brackets let the table name hold a space and a quote; three inserted rows give max rowid 3.
  EXPECT_EQ(store.get_max_rowid("odd name'"), 3u);
  EXPECT_EQ(store.get_max_rowid("empty"), 0u);
  EXPECT_EQ(store.get_max_rowid("missing"), 0u);
  // A name shaped like a statement is treated as a name that does not exist: 0 comes back and
  // `ref`, counted next, is untouched.
  EXPECT_EQ(store.get_max_rowid("empty]; drop table ref; --"), 0u);
  EXPECT_EQ(db_rows(path, "select count(*) from ref;"), lines{"1"});
}

TEST_F(sqlite_adt_test, generic_select_returns_names_and_rows) {
  sqlite_metadata_row row = sample_row(5);
  ASSERT_TRUE(store.insert_metadata_row(row));
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> rows;
  // Column names and values come back as text, one inner vector per row.
  ASSERT_TRUE(store.generic_sql_select(names, rows, "select runtime, toolname from metadata;", nullptr));
  EXPECT_EQ(names, (lines{"runtime", "toolname"}));
  EXPECT_EQ(rows, (std::vector<lines>{{"5", "dorvel v1.2"}}));
  // A query that matches no rows is reported as false, and the names from the previous call are
  // cleared.
  EXPECT_FALSE(store.generic_sql_select(names, rows, "select * from metadata where runtime=6;", nullptr));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(store.generic_sql_select(names, rows, "select * from nowhere;", nullptr));
  EXPECT_FALSE(store.generic_sql_select(names, rows, "", nullptr));
}

TEST_F(sqlite_adt_test, metadata_listing_stops_at_a_foreign_layout) {
  // Adds a 23rd column and two records with only runtime set, so the stored layout no longer
  // matches the record's 22 fields.
  ASSERT_EQ(exec("alter table metadata add column extra integer;"
                 "insert into metadata (runtime) values (5), (6);"),
            "");
  std::map<u64, sqlite_metadata_row> records;
  // The listing fails and leaves the map empty rather than holding a part of the records.
  EXPECT_FALSE(store.get_metadata_records(records));
  EXPECT_TRUE(records.empty());
}

// Only a table holds its rows; a name is found whatever the case of its letters.
TEST_F(sqlite_adt_test, stored_objects_are_told_apart) {
  // The recursive view has no limit, so a classification that evaluated it would never finish;
  // fts5 also creates shadow tables such as words_data.
  ASSERT_EQ(exec("create view endless as with recursive n(i) as (select 1 union all select i + 1 from n) "
                 "select i from n;"
                 "create table computed (x integer, y as (zeroblob(x)));"
                 "create table kept (x integer, y as (x + 1) stored);"
                 "create virtual table words using fts5(a);"),
            "");
  store.close();
  // Reopening read-only shows classification needs no writes.
  ASSERT_TRUE(store.open_db_readonly(path));
  const struct {
    const char* name;
    stored_object kind;
    const char* stored;
  } cases[] = {
      {"REF", stored_object::table, "ref"},
      {"metadata", stored_object::table, "metadata"},
      {"kept", stored_object::table, "kept"},
      {"words_data", stored_object::table, "words_data"},
      {"endless", stored_object::view, "endless"},
      {"words", stored_object::virtual_table, "words"},
      {"computed", stored_object::computed_columns, "computed"},
      {"nowhere", stored_object::missing, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stored = "before";
    EXPECT_EQ(store.find_stored_object(c.name, stored), c.kind);
    EXPECT_EQ(stored, c.stored);
  }
}

TEST_F(sqlite_adt_test, new_run_after_rows_adds_a_chained_record) {
  ASSERT_EQ(exec("create table t (x); insert into t values (1),(2),(3);"), "");
  sqlite_ref_row ref_row;
  ref_row.table_name = "t";
  ref_row.last_rowid = 3;
  // Registers t with last_rowid 3, the same as its three rows.
  ASSERT_TRUE(store.insert_ref_row(ref_row));
  sqlite_metadata_row row = sample_row(100);
  row.data_tbl_name = "t";
  row.parent = 0;
  ASSERT_TRUE(store.insert_metadata_row(row));  // the previous run, rows 3 to 9 by its record

  u64 next = 0;
  // The previous run holds rows, so a new record is added under a runtime later than 100, and both
  // the store and the passed row take that runtime.
  ASSERT_TRUE(store.start_run(&next, 100, row, true));
  EXPECT_GT(next, 100u);
  EXPECT_EQ(store.runtime, next);
  EXPECT_EQ(row.runtime, next);
  // Chunk 1, parent is the previous runtime 100, and row_data_start is 4: one past t's 3 rows, not
  // past the record's end of 9.
  EXPECT_EQ(db_rows(path, "select chunk, parent, row_data_start from metadata where runtime=" +
                              std::to_string(next) + ";"),
            lines{"1,100,4"});
  EXPECT_EQ(db_rows(path, "select count(*) from metadata;"), lines{"2"});
}

TEST_F(sqlite_adt_test, new_run_after_an_empty_one_renames_its_record) {
  sqlite_metadata_row row = sample_row(100);
  row.data_tbl_name = "t";
  // End 0 marks the previous run as having written no rows.
  row.row_data_end = 0;
  ASSERT_TRUE(store.insert_metadata_row(row));
  u64 next = 0;
  // With no rows to chain after, the existing record is moved to the new runtime instead of a
  // second one being added.
  ASSERT_TRUE(store.start_run(&next, 100, row, true));
  EXPECT_EQ(store.runtime, next);
  // Unlike the chained case, the passed row keeps runtime 100.
  EXPECT_EQ(row.runtime, 100u);
  EXPECT_EQ(db_rows(path, "select runtime, chunk, parent, row_data_start from metadata;"),
            lines{std::to_string(next) + ",0,0,1"});
}

// Another run writing the same database: what it commits is seen by the look-ups that this
// connection answers from what it read before (the latest runtime, the names in `ref`).
TEST_F(sqlite_adt_test, lookups_see_what_another_connection_committed) {
  sqlite_metadata_row row = sample_row(100);
  ASSERT_TRUE(store.insert_metadata_row(row));
  EXPECT_EQ(store.runtime_exists(200), sql_lookup::absent);
  std::string stored;
  EXPECT_EQ(store.stored_table_name("services", stored), sql_lookup::absent);
  // On an absent name the output holds the name as given.
  EXPECT_EQ(stored, "services");

  sqlite3_adt other;
  // A second store on the same file commits a new run and a register name in another case.
  ASSERT_TRUE(other.open_db(nullptr, path));
  sqlite_metadata_row later = sample_row(200);
  ASSERT_TRUE(other.insert_metadata_row(later));
  sqlite_ref_row ref_row;
  ref_row.table_name = "Services";
  ASSERT_TRUE(other.insert_ref_row(ref_row));
  other.close();

  EXPECT_EQ(store.runtime_exists(200), sql_lookup::found);
  EXPECT_EQ(store.runtime_exists(300), sql_lookup::absent);
  // The look-up is case-insensitive and returns the stored spelling "Services".
  EXPECT_EQ(store.stored_table_name("services", stored), sql_lookup::found);
  EXPECT_EQ(stored, "Services");
}

// A look-up whose query fails says so: a batch that took it for an absent row would go on
// writing after the library rolled its transaction back, each statement committed on its own.
TEST_F(sqlite_adt_test, lookups_that_cannot_read_say_so) {
  sqlite_metadata_row row = sample_row(100);
  ASSERT_TRUE(store.insert_metadata_row(row));
  // Leaves `ref` without last_rowid and removes `metadata`, so every look-up query below fails to
  // prepare.
  ASSERT_EQ(exec("drop table metadata; drop table ref; create table ref (table_name varchar);"), "");
  u64 last = 99;
  EXPECT_EQ(store.find_last_rowid(&last, "t1"), sql_lookup::failed);
  // Failure also resets the output to 0.
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(store.table_in_ref("t1"), sql_lookup::failed);
  std::string stored;
  EXPECT_EQ(store.stored_table_name("t1", stored), sql_lookup::failed);
  // On failure the output name is the one passed in.
  EXPECT_EQ(stored, "t1");
  // The record written last, and any other.
  EXPECT_EQ(store.runtime_exists(100), sql_lookup::failed);
  // Runtime 100, written just before the drop, fails like any other, so the answer is not taken
  // from what the store remembers.
  EXPECT_EQ(store.runtime_exists(50), sql_lookup::failed);
}

TEST_F(sqlite_adt_test, closed_connection_runs_nothing) {
  // After close every call fails, or returns 0 where the result is a number.
  store.close();
  sqlite_metadata_row row = sample_row(1);
  sqlite_ref_row ref_row;
  std::map<std::string, u64> refs;
  std::map<u64, sqlite_metadata_row> records;
  u64 next = 0;
  EXPECT_FALSE(store.create_ref_table());
  EXPECT_FALSE(store.create_metadata_table());
  EXPECT_FALSE(store.insert_metadata_row(row));
  EXPECT_FALSE(store.insert_ref_row(ref_row));
  EXPECT_FALSE(store.update_ref_row("metadata", 1));
  EXPECT_EQ(store.runtime_exists(1), sql_lookup::failed);
  EXPECT_FALSE(store.get_ref_records(refs));
  EXPECT_FALSE(store.get_metadata_records(records));
  EXPECT_FALSE(store.start_run(&next, 0, row, false));
  EXPECT_EQ(store.get_max_rowid("metadata"), 0u);
}

TEST(sqlite_metadata_row_test, defaults_and_column_readers) {
  sqlite_metadata_row row = sample_row(1000);
  row.clear();
  // clear leaves a non-zero runtime and otherwise resets fields to the defaults checked below.
  EXPECT_NE(row.runtime, 0u);
  EXPECT_EQ(row.output_option, sqlite_metadata_row::output_none);
  EXPECT_EQ(row.number_columns, 1);
  EXPECT_EQ(row.keep_long_names, 0);
  EXPECT_TRUE(row.cmdline.empty());
  EXPECT_EQ(row.row_data_end, 0u);

  std::vector<std::string> values = {"1000", "1", "7", "6699", "n", "c", "g", "a|b", "t", "x", "h",
                                     "u", "f", "fo", "0x102", "|", "notes", "tool", "type", "t1", "3", "9"};
  // Reads the 22 values in column order; "0x102" is parsed as hexadecimal, 1×256 + 2 = 258.
  ASSERT_TRUE(row.set_from_strings(values, false));
  EXPECT_EQ(row.output_option, 258u);
  EXPECT_EQ(row.data_tbl_name, "t1");
  EXPECT_EQ(row.row_data_end, 9u);

  std::vector<char*> pointers;
  for (std::string& value : values) pointers.push_back(value.data());
  // Leaves the fifth field, lic_name, as a NULL column value.
  pointers[4] = nullptr;  // a NULL text reads as empty
  const std::vector<std::string> names(22, "n");
  ASSERT_TRUE(row.set_from_columns(names, 22, pointers.data()));
  EXPECT_EQ(row.runtime, 1000u);
  EXPECT_EQ(row.lic_name, "");
  EXPECT_EQ(row.separator, "|");

  // One column too few or too many is rejected.
  for (const int count : {21, 23}) {
    SCOPED_TRACE(count);
    const std::vector<std::string> some_names(static_cast<size_t>(count), "n");
    std::vector<char*> some_values(static_cast<size_t>(count), pointers[0]);
    EXPECT_FALSE(row.set_from_columns(some_names, count, some_values.data()));
    // A rejected row is reset, not left with the 1000 and headers read before.
    EXPECT_NE(row.runtime, 1000u);
    EXPECT_TRUE(row.col_hdrs.empty());
  }
  // Twenty-one strings are too few for set_from_strings as well.
  EXPECT_FALSE(row.set_from_strings(std::vector<std::string>(21, "1"), false));
}

TEST(sqlite_metadata_row_test, fields_from_the_parameter_set) {
  struct kind_case {
    const char* name;
    // Pointer to the one kind flag the case turns on.
    u8 cmd_params::*flag;
    u64 expected;
  };
  const kind_case cases[] = {
      {"csv", &cmd_params::kind_csv, 258},         {"csvl2t", &cmd_params::kind_csvl2t, 259},
      {"bodyfile", &cmd_params::kind_bodyfile, 260}, {"xml", &cmd_params::kind_xml, 257},
      {"none", nullptr, 261},
  };
  for (const kind_case& c : cases) {
    SCOPED_TRACE(c.name);
    cmd_params tool(0, false);
    if (c.flag != nullptr) tool.*c.flag = 1;
    tool.arg_line = "telvar -src a.csv";
    tool.user_name = "analyst";
    tool.program_name = "telvar";
    tool.artifact_type_text = "ETL";
    sqlite_metadata_row row;
    // Set beforehand to show set_from_tool overwrites it with an empty name.
    row.lic_name = "kept?";
    row.set_from_tool(tool);
    EXPECT_EQ(row.output_option, c.expected);
    EXPECT_EQ(row.cmdline, "telvar -src a.csv");
    EXPECT_EQ(row.user, "analyst");
    // Without host_name in the parameters the local host name is used.
    EXPECT_EQ(row.host, get_host_name());
    EXPECT_EQ(row.separator, " | ");
    EXPECT_EQ(row.toolname, "telvar");
    EXPECT_EQ(row.artifact_type, "ETL");
    EXPECT_EQ(row.lic_name, "");
  }
  cmd_params tool(0, false);
  tool.host_name = "evidence-host";
  sqlite_metadata_row row;
  row.set_from_tool(tool);
  // A host_name given in the parameters takes the place of the local one.
  EXPECT_EQ(row.host, "evidence-host");
}

TEST(sqlite_metadata_row_test, file_listing_record_from_a_schema) {
  struct listing_schema {
    std::string name;
    std::vector<std::pair<std::string, std::string>> columns;
  };
  const listing_schema schema{"listing", {{"path", "varchar"}, {"size", "integer"}}};
  cmd_params tool(0, false);
  tool.separator_text = "|";
  tool.enumdir_path = "/cases/root";
  tool.compress = 1;
  sqlite_metadata_row row;
  u64 runtime = 0;
  // Passing 41 as the last rowid gives row_data_start 42, and the runtime chosen for the record is
  // also written to the pointer.
  row.set_from_schema(&runtime, tool, schema, 41);
  EXPECT_EQ(runtime, row.runtime);
  EXPECT_EQ(row.row_data_start, 42u);
  EXPECT_EQ(row.gen_hdrs, "not used");
  // Column names and types are each joined with "|" in schema order.
  EXPECT_EQ(row.col_hdrs, "path|size");
  EXPECT_EQ(row.col_types, "varchar|integer");
  // With no out_path the file field names the folder analyzed.
  EXPECT_EQ(row.file, "/cases/root [folder analyzed]");
  // compress set in the parameters is recorded as a gzip request.
  EXPECT_EQ(row.file_other, "gzip requested");
  EXPECT_EQ(row.data_tbl_name, "listing");
  tool.out_path = "/out/list.txt";
  // Once out_path is set it takes precedence over the folder, and the file field names the output.
  row.set_from_schema(&runtime, tool, schema, 0);
  EXPECT_EQ(row.file, "/out/list.txt [output]");
}

}  // namespace
