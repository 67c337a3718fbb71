/*
 * Runs the SQL result helpers against a real database file, t.db, in a temporary folder. The
 * sql_test fixture opens the file through a sqlite_wrapper and reads back through a second
 * connection via db_rows, so each check sees only what the store left in the file. The tests cover
 * sql_transaction with its collecting and printing callback, the select family and how each member
 * renders every storage class, identifier quoting, prepared statements with kept bindings, write
 * transactions and the count of out-of-memory failures. The plain TEST cases need no database and
 * cover the text, number, GUID and byte readers.
 */
#include "sqlite_store/sql_results.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "sqlite_store/sqlite_wrapper.h"
#include "tests/sqlite_store/db_rows.h"
#include "tests/text/temp_folder.h"

namespace {

using rows_t = std::vector<std::vector<std::string>>;
using names_t = std::vector<std::string>;

// A store connection on a fresh database, and checks through a second, plain library connection.
class sql_test : public ::testing::Test {
 protected:
  // Every fixture test starts with the store open on t.db. An ASSERT failing here skips the test
  // body, so the bodies can use store.db without checking it.
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    ASSERT_TRUE(store.open_db(nullptr, folder.file("t.db")));
  }

  // Runs sql on the store's handle through the library directly.
  void setup(const std::string& sql) {
    // The text after << is built only when the assertion fails, so a null error on success is
    // never streamed.
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(store.db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
  }

  // Every row of sql, read through a separate connection.
  std::vector<std::string> check(const std::string& sql) { return db_rows(folder.file("t.db"), sql); }

  // Each fixture instance has its own folder, so t.db starts with no tables, as the empty
  // sqlite_master check below relies on.
  temp_folder folder{"telvar_sql"};
  // store.db is used directly by setup and by the select functions. check() opens its own
  // connection to the same file.
  sqlite_wrapper store;
};

// ---- sql_transaction ----

TEST_F(sql_test, transaction_refuses_missing_inputs_and_runs_nothing) {
  sql_results results;
  const std::vector<std::string> create = {"create table t (x);"};
  // Each call lacks one input: no statements, no results object, no store, or a store never
  // opened. Each must fail before running anything, which the empty sqlite_master afterwards
  // confirms.
  EXPECT_FALSE(sql_transaction(&results, &store, {}, nullptr));
  EXPECT_FALSE(sql_transaction(nullptr, &store, create, nullptr));
  EXPECT_FALSE(sql_transaction(&results, nullptr, create, nullptr));
  sqlite_wrapper closed;
  EXPECT_FALSE(sql_transaction(&results, &closed, create, nullptr));
  EXPECT_TRUE(check("select name from sqlite_master;").empty());
}

TEST_F(sql_test, transaction_stops_at_the_first_failure_and_reports_it) {
  sql_results results;
  const std::vector<std::string> statements = {
      "create table t (x integer primary key, y);",
      "insert into missing values (1);",
      "create table u (z);",
  };
  // The create runs and records one rowid, the insert fails, and the third statement never runs.
  // The check connection still sees t, so the work before the failure is kept, not undone.
  EXPECT_FALSE(sql_transaction(&results, &store, statements, nullptr));
  EXPECT_EQ(results.rowids.size(), 1u);
  EXPECT_EQ(results.already_exists, 0);
  // A failure is reported as the command text and then the library's error text, each line ending
  // in a newline.
  EXPECT_EQ(results.messages.str(),
            "Cmd Used: insert into missing values (1);\n Error: no such table: missing\n");
  EXPECT_EQ(check("select name from sqlite_master;"), std::vector<std::string>{"t"});
}

TEST_F(sql_test, transaction_flags_an_existing_table_and_keeps_the_text_alone) {
  setup("create table t (x);");
  sql_results results;
  // An "already exists" failure is counted in already_exists. Its error text stands alone, without
  // the "Cmd Used:" prefix that the insert failure above got.
  EXPECT_FALSE(sql_transaction(&results, &store, {"create table t (x);"}, nullptr));
  EXPECT_EQ(results.already_exists, 1);
  EXPECT_EQ(results.messages.str(), "table t already exists\n");
}

TEST_F(sql_test, transaction_records_64_bit_rowids_of_each_statement) {
  sql_results results;
  const std::vector<std::string> statements = {
      "create table t (x integer primary key, y);",
      "insert into t values (5000000000, 'a');",
      "insert into t (y) values ('b');",
  };
  // One rowid is kept per statement, the create included. Because 5000000000 is above 32 bits, the
  // rowids must be held as 64-bit values, and the next implicit key is 5000000001.
  ASSERT_TRUE(sql_transaction(&results, &store, statements, nullptr));
  ASSERT_EQ(results.rowids.size(), 3u);
  EXPECT_EQ(results.rowids[1], 5000000000u);
  EXPECT_EQ(results.rowids[2], 5000000001u);
}

TEST_F(sql_test, callback_that_stops_fails_the_statement) {
  setup("create table t (x); insert into t values (1), (2);");
  sql_results results;
  // A sqlite3_exec callback that returns non-zero makes the library abort the query.
  // sql_transaction must then fail and pass on the library's "query aborted" text.
  const auto stop = [](void*, int, char**, char**) { return 1; };
  EXPECT_FALSE(sql_transaction(&results, &store, {"select x from t;"}, stop));
  EXPECT_NE(results.messages.str().find(" Error: query aborted"), std::string::npos);
}

TEST_F(sql_test, results_callback_collects_names_once_and_nulls_as_empty_text) {
  setup("create table t (a, b); insert into t values (1, NULL), ('x y', 'z');");
  sql_results results;
  // Names are taken from the first select only: the second select's column b adds no name. Its
  // rows {""} and {"z"} are still appended after the first two, and NULL becomes empty text.
  ASSERT_TRUE(sql_transaction(&results, &store, {"select a, b from t;", "select b from t;"},
                              &sql_results::sql_results_cb));
  EXPECT_EQ(results.names, (names_t{"a", "b"}));
  EXPECT_EQ(results.rows, (rows_t{{"1", ""}, {"x y", "z"}, {""}, {"z"}}));

  sql_results empty;
  // A select that matches no rows never calls the callback, so neither names nor rows are filled.
  ASSERT_TRUE(sql_transaction(&empty, &store, {"select a from t where 0;"}, &sql_results::sql_results_cb));
  EXPECT_TRUE(empty.names.empty());
  EXPECT_TRUE(empty.rows.empty());
}

TEST_F(sql_test, results_callback_prints_to_a_target_instead_of_storing) {
  setup("create table t (a, b); insert into t values (1, NULL), ('x', 'z');");
  std::ostringstream out;
  sql_results results;
  // With print_target set, rows go to the stream as " | "-joined lines instead of into rows.
  // header_printed counts one header: the second select's "b | a" header is never printed,
  // although its rows are.
  results.print_target = &out;
  ASSERT_TRUE(sql_transaction(&results, &store, {"select a, b from t;", "select b, a from t;"},
                              &sql_results::sql_results_cb));
  EXPECT_EQ(out.str(), "a | b\n1 | \nx | z\n | 1\nz | x\n");
  EXPECT_TRUE(results.rows.empty());
  EXPECT_EQ(results.header_printed, 1);

  // clear() also resets the print target, the names and the message text.
  results.clear();
  EXPECT_EQ(results.print_target, nullptr);
  EXPECT_TRUE(results.names.empty());
  EXPECT_TRUE(results.messages.str().empty());
}

// ---- The select family ----

// One row of every storage class, rendered by each member of the family.
TEST_F(sql_test, select_family_renders_each_storage_class) {
  // The row holds an integer, three reals of different sizes, text with an embedded zero, a blob
  // and a NULL. Together they pin down how each renderer handles every storage class.
  setup(
      "create table v (i, f1, f2, f3, t, b, n);"
      "insert into v values (-42, 2.5, 3.14159265, 0.00001, 'a' || char(0) || 'b', x'00ff10', NULL);");
  const std::string sql = "select * from v;";
  const names_t names = {"i", "f1", "f2", "f3", "t", "b", "n"};
  // Both the text and the blob must come back at full length, zero bytes included.
  const std::string text("a\0b", 3);
  const std::string blob("\x00\xff\x10", 3);

  rows_t rows;
  names_t got_names;
  // sql_select returns the row count, 1. It keeps reals at full precision, writes the small one as
  // 1.0e-05, and gives NULL as empty text.
  EXPECT_EQ(sql_select(rows, got_names, store.db, sql), 1);
  EXPECT_EQ(got_names, names);
  EXPECT_EQ(rows, (rows_t{{"-42", "2.5", "3.14159265", "1.0e-05", text, blob, ""}}));

  // sql_select_rows differs: reals are cut to six significant digits (3.14159, 1e-05) and NULL
  // reads as "0".
  EXPECT_TRUE(sql_select_rows(rows, store.db, sql));
  EXPECT_EQ(rows, (rows_t{{"-42", "2.5", "3.14159", "1e-05", text, blob, "0"}}));

  struct seen_rows {
    rows_t rows;
    names_t names;
  } seen;
  // The function receives the flag and both pointers passed to sql_select_each unchanged: flag 7,
  // a null first pointer and &seen as the second.
  const auto each = [](void* context, std::vector<std::string>& values, u8 flag, void* first, void* second) {
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, context);
    static_cast<seen_rows*>(context)->rows.push_back(values);
    return 0;
  };
  // sql_select_each renders like sql_select_rows, with NULL as "0".
  EXPECT_TRUE(sql_select_each(&seen, 7, nullptr, &seen, store.db, sql, each));
  EXPECT_EQ(seen.rows, (rows_t{{"-42", "2.5", "3.14159", "1e-05", text, blob, "0"}}));

  const auto each_named = [](void* context, std::vector<std::string>& values,
                             std::vector<std::string>& column_names, u8, void*, void*) {
    auto* s = static_cast<seen_rows*>(context);
    s->rows.push_back(values);
    s->names = column_names;
    return 0;
  };
  // float_as_text 1 gives sql_select's rendering of reals and 0 gives the six-digit one. NULL is
  // empty text in both cases, unlike in sql_select_each.
  for (const u8 float_as_text : std::initializer_list<u8>{0, 1}) {
    SCOPED_TRACE(float_as_text);
    seen = {};
    EXPECT_TRUE(sql_select_each_named(&seen, 0, nullptr, nullptr, store.db, sql, each_named, float_as_text));
    EXPECT_EQ(seen.names, names);
    const rows_t expected = float_as_text ? rows_t{{"-42", "2.5", "3.14159265", "1.0e-05", text, blob, ""}}
                                          : rows_t{{"-42", "2.5", "3.14159", "1e-05", text, blob, ""}};
    EXPECT_EQ(seen.rows, expected);
  }
}

TEST_F(sql_test, select_family_reports_prepare_and_step_errors) {
  // abs() of the lowest integer fails at the second row, after one good row.
  setup("create table t (x); insert into t values (1), (-9223372036854775808);");
  // The first row yields 1, and the second fails at step. Each member therefore gets exactly one
  // good row before the error.
  const std::string fails_midway = "select abs(x) from t order by rowid;";
  const auto count_rows = [](void* context, std::vector<std::string>&, u8, void*, void*) {
    ++*static_cast<int*>(context);
    return 0;
  };

  rows_t rows = {{"old"}};
  names_t names = {"old"};
  // A prepare failure returns 0 and empties rows and names that held old values.
  EXPECT_EQ(sql_select(rows, names, store.db, "select nonsense from;"), 0);
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(names.empty());
  // An empty statement and a null handle also return 0.
  EXPECT_EQ(sql_select(rows, names, store.db, ""), 0);
  EXPECT_EQ(sql_select(rows, names, nullptr, "select 1;"), 0);

  // On a step failure sql_select returns 0 but keeps the row read before the failure.
  EXPECT_EQ(sql_select(rows, names, store.db, fails_midway), 0);
  EXPECT_EQ(rows, (rows_t{{"1"}}));
  // sql_select_rows also fails and keeps {"1"}. sql_select_each passes on one row before failing.
  EXPECT_FALSE(sql_select_rows(rows, store.db, fails_midway));
  EXPECT_EQ(rows, (rows_t{{"1"}}));
  int seen = 0;
  EXPECT_FALSE(sql_select_each(&seen, 0, nullptr, nullptr, store.db, fails_midway, count_rows));
  EXPECT_EQ(seen, 1);
  // A prepare failure in sql_select_rows empties rows as well.
  EXPECT_FALSE(sql_select_rows(rows, store.db, "select * from missing;"));
  EXPECT_TRUE(rows.empty());
}

// A per-row function that returns non-zero (a write that failed, a signal) stops the query
// there: no later row is read, and the member fails.
TEST_F(sql_test, a_row_function_stops_the_select_family) {
  setup("create table t (x); insert into t values (1), (2), (3), (4);");
  const std::string sql = "select x from t order by rowid;";
  // The function returns 1 on its second call. seen == 2 afterwards shows that rows three and four
  // were never passed on.
  const auto stop_at_two = [](void* context, std::vector<std::string>&, u8, void*, void*) {
    return ++*static_cast<int*>(context) == 2 ? 1 : 0;
  };
  const auto stop_at_two_named = [](void* context, std::vector<std::string>&, std::vector<std::string>&, u8, void*,
                                    void*) { return ++*static_cast<int*>(context) == 2 ? 1 : 0; };
  int seen = 0;
  EXPECT_FALSE(sql_select_each(&seen, 0, nullptr, nullptr, store.db, sql, stop_at_two));
  EXPECT_EQ(seen, 2);
  seen = 0;
  EXPECT_FALSE(sql_select_each_named(&seen, 0, nullptr, nullptr, store.db, sql, stop_at_two_named, 0));
  EXPECT_EQ(seen, 2);
}

TEST_F(sql_test, select_columns_reads_named_or_all_columns) {
  setup("create table [my table] (a, b, c); insert into [my table] values (1, 2, 3), (4, 5, 6);");
  rows_t rows;
  // A lone "*" is replaced by the table's column names, in table order.
  names_t columns = {"*"};
  ASSERT_TRUE(select_columns(&store, rows, columns, "my table"));
  EXPECT_EQ(columns, (names_t{"a", "b", "c"}));
  EXPECT_EQ(rows, (rows_t{{"1", "2", "3"}, {"4", "5", "6"}}));

  // Named columns come back in the order asked for, and the row values follow that order.
  columns = {"c", "a"};
  ASSERT_TRUE(select_columns(&store, rows, columns, "my table"));
  EXPECT_EQ(columns, (names_t{"c", "a"}));
  EXPECT_EQ(rows, (rows_t{{"3", "1"}, {"6", "4"}}));

  setup("create table e (a);");
  columns = {"a"};
  // A table with no rows fails, as do an empty table name and a store that was never opened.
  EXPECT_FALSE(select_columns(&store, rows, columns, "e"));
  EXPECT_FALSE(select_columns(&store, rows, columns, ""));
  sqlite_wrapper closed;
  EXPECT_FALSE(select_columns(&closed, rows, columns, "my table"));
}

// Names from input must not be able to end the quoted identifier and run SQL of their own.
TEST_F(sql_test, select_columns_keeps_hostile_names_inside_their_quotes) {
  setup("create table t (a); insert into t values (1);");
  struct hostile_case {
    const char* name;
    std::string table;
    std::string column;
  };
  // One name tries to close the bracket quoting of the table, the other the backtick quoting of
  // the column. Either call must fail, and t must still hold its one row.
  const hostile_case cases[] = {
      {"table closing the bracket", "t]; drop table t; --", "a"},
      {"column closing the backtick", "t", "a` from t; drop table t; --"},
  };
  for (const hostile_case& c : cases) {
    SCOPED_TRACE(c.name);
    rows_t rows;
    names_t columns = {c.column};
    EXPECT_FALSE(select_columns(&store, rows, columns, c.table));
    EXPECT_EQ(check("select count(*) from t;"), std::vector<std::string>{"1"});
  }
}

TEST(sql_quoting, identifiers_get_their_quote_characters_handled) {
  struct quote_case {
    const char* name;
    const char* input;
    const char* brackets;
    const char* backticks;
  };
  // quote_brackets drops every ']' from the name, while quote_backticks doubles every backtick.
  // Blanks and the other quote characters pass through both unchanged.
  const quote_case cases[] = {
      {"plain", "abc", "[abc]", "`abc`"},
      {"empty", "", "[]", "``"},
      {"closing bracket", "a]b]", "[ab]", "`a]b]`"},
      {"backtick", "a`b", "[a`b]", "`a``b`"},
      {"blanks and quotes", "x 'y\"", "[x 'y\"]", "`x 'y\"`"},
  };
  for (const quote_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote_brackets(c.input), c.brackets);
    EXPECT_EQ(quote_backticks(c.input), c.backticks);
  }
}

TEST(sql_text, schema_query_replaces_the_stream_text) {
  std::ostringstream out;
  out << "old text";
  // build_schema_query returns 1 and replaces the earlier stream text rather than appending to it.
  EXPECT_EQ(build_schema_query(out), 1);
  EXPECT_EQ(out.str(), "select `sql` from sqlite_master where type='table';");
}

TEST(sql_text, results_printer_writes_names_rows_and_hex_for_type_3) {
  sql_results results;
  results.names = {"a", "b"};
  results.rows = {{"x", std::string("\x01\xff", 2), "ignored"}, {"y"}};
  // Every cell, header names included, is followed by " | ", and a blank line follows the header.
  // A row prints at most as many cells as there are names, so "ignored" never appears and the
  // short row prints only "y". Type 3 in column 1 turns "\x01\xff" into "01 ff ", with a blank
  // after each byte.
  results.types = {0, 3};
  std::ostringstream out;
  print_sql_results(results, out);
  EXPECT_EQ(out.str(), "a | b | \n\nx | 01 ff  | \ny | \n");
}

TEST_F(sql_test, value_callbacks_print_and_collect) {
  setup("create table t (a, b); insert into t values ('x', NULL), (2, 'y');");
  std::ostringstream out;
  char* error = nullptr;
  // print_values_cb writes each non-NULL value on its own line, so row one's NULL leaves no line.
  // collect_values_cb keeps that NULL as an empty string.
  ASSERT_EQ(sqlite3_exec(store.db, "select a, b from t;", print_values_cb, &out, &error), SQLITE_OK);
  EXPECT_EQ(out.str(), "x\n2\ny\n");
  std::vector<std::string> values;
  ASSERT_EQ(sqlite3_exec(store.db, "select a, b from t;", collect_values_cb, &values, &error), SQLITE_OK);
  EXPECT_EQ(values, (std::vector<std::string>{"x", "", "2", "y"}));
}

// ---- Prepared statements and explicit transactions ----

// Texts bound without copying must outlive the step: temporaries and literals do not compile.
static_assert(std::is_convertible_v<const std::string&, sql_static_text>);
// An rvalue string and a raw character pointer must not convert, while a named const string must.
// A converting overload added later would fail the build here.
static_assert(!std::is_convertible_v<std::string, sql_static_text>);
static_assert(!std::is_convertible_v<const char*, sql_static_text>);

TEST_F(sql_test, statement_binds_steps_and_reports_a_failed_row) {
  setup("create table t (k integer primary key, v);");
  sql_statement insert;
  ASSERT_TRUE(insert.prepare(store.db, "insert into t values (?, ?);"));
  const std::string kept = "kept text";
  ASSERT_TRUE(insert.bind_int64(1, 1));
  // bind_text keeps a reference to kept, which must live until the run. bind_text_copy below lets
  // short_lived end before its run.
  ASSERT_TRUE(insert.bind_text(2, kept));
  EXPECT_TRUE(insert.run());
  {
    const std::string short_lived = "copied text";
    ASSERT_TRUE(insert.bind_int64(1, -2));
    ASSERT_TRUE(insert.bind_text_copy(2, short_lived));
  }
  EXPECT_TRUE(insert.run());
  ASSERT_TRUE(insert.bind_int64(1, 1));
  // Key 1 is already taken, so the run fails and error() carries the UNIQUE constraint text.
  EXPECT_FALSE(insert.run());
  EXPECT_NE(insert.error().find("UNIQUE"), std::string::npos);
  // Still usable after a failed row; the failed row left bindings cleared, so v is NULL.
  ASSERT_TRUE(insert.bind_int64(1, 3));
  EXPECT_TRUE(insert.run());
  // The statement has two parameters, so binding parameter 3 fails.
  EXPECT_FALSE(insert.bind_int64(3, 0));
  insert.finalize();
  // Rows come back ordered by key, -2 first.
  EXPECT_EQ(check("select k, v from t order by k;"),
            (std::vector<std::string>{"-2,copied text", "1,kept text", "3,NULL"}));

  sql_statement bad;
  EXPECT_FALSE(bad.prepare(store.db, "insert into nowhere values (1);"));
  EXPECT_NE(bad.error().find("no such table"), std::string::npos);
  // SQL made only of blanks and a null handle also fail to prepare.
  EXPECT_FALSE(bad.prepare(store.db, "  "));
  EXPECT_FALSE(bad.prepare(nullptr, "select 1;"));
}

// A value bound to be kept is bound again only where the parameter holds another: the same
// bytes from another place serve, and an empty text keeps apart from NULL. A plain binding, a
// clearing of the bindings or a new preparation leave nothing to serve, so that no parameter
// goes without its value (a clearing would leave it NULL).
TEST_F(sql_test, kept_values_are_bound_again_only_where_they_change) {
  setup("create table t (k, a, b);");
  sql_statement insert;
  ASSERT_TRUE(insert.prepare(store.db, "insert into t values (?, ?, ?);"));
  // Every text lives until the end, each at a place of its own.
  const std::vector<std::string> texts = {"x", "x", "y", "", "", "z", "z", "w"};
  // A default string_view has a null data pointer. The NULL expected in row four shows that
  // bind_kept_texts binds it as NULL, apart from the empty texts[3], whose data is not null.
  const std::string_view no_text;
  const auto bind_row = [&](i64 k, std::string_view a, std::string_view b) {
    // bind_kept_texts(2, 2, ...) fills the two text parameters, columns a and b, from the values
    // the function returns for indexes 0 and 1.
    return insert.bind_kept_int64(1, k) && insert.bind_kept_texts(2, 2, [&](size_t i) { return i == 0 ? a : b; });
  };
  ASSERT_TRUE(bind_row(1, texts[0], texts[5]));
  ASSERT_TRUE(insert.run_rebound());
  ASSERT_TRUE(bind_row(1, texts[1], texts[6]));  // the same bytes elsewhere
  ASSERT_TRUE(insert.run_rebound());
  ASSERT_TRUE(bind_row(2, texts[2], texts[3]));  // other bytes, an empty text
  ASSERT_TRUE(insert.run_rebound());
  ASSERT_TRUE(bind_row(2, texts[2], no_text));  // NULL after an empty text
  ASSERT_TRUE(insert.run_rebound());
  ASSERT_TRUE(bind_row(2, texts[2], texts[4]));  // an empty text after NULL
  ASSERT_TRUE(insert.run_rebound());
  ASSERT_TRUE(insert.bind_int64(1, 7));  // a plain binding in between
  // This row has k = 7 and is counted separately below. Its text columns are not checked.
  ASSERT_TRUE(insert.run_rebound());
  ASSERT_TRUE(bind_row(2, texts[2], texts[4]));
  ASSERT_TRUE(insert.run_rebound());
  ASSERT_TRUE(insert.clear_bindings());
  ASSERT_TRUE(bind_row(2, texts[2], texts[4]));  // all bound again after the clearing
  ASSERT_TRUE(insert.run_rebound());
  ASSERT_TRUE(insert.prepare(store.db, "insert into t values (?, ?, ?);"));
  ASSERT_TRUE(bind_row(2, texts[7], texts[4]));  // and after a new preparation
  ASSERT_TRUE(insert.run_rebound());
  // Longer texts that differ in a single byte anywhere, each size compared its own way.
  std::vector<std::string> long_texts;
  // The sizes run from 5 to 70, with one byte changed at each position. Each pair is an all-'m'
  // text followed by the same text with one 'n', so consecutive rows alternate. A comparison that
  // missed the changed byte would store the previous text again.
  for (const size_t size : {5, 12, 20, 40, 70}) {
    for (size_t at = 0; at < size; ++at) {
      long_texts.push_back(std::string(size, 'm'));
      long_texts.push_back(std::string(size, 'm'));
      long_texts.back()[at] = 'n';
    }
  }
  for (const std::string& text : long_texts) {
    ASSERT_TRUE(bind_row(3, text, texts[4]));
    ASSERT_TRUE(insert.run_rebound());
  }
  insert.finalize();
  // quote() shows '' for empty text and NULL for null, which keeps the two apart in the expected
  // rows.
  EXPECT_EQ(check("select k, quote(a), quote(b) from t where k < 3 order by rowid;"),
            (std::vector<std::string>{"1,'x','z'", "1,'x','z'", "2,'y',''", "2,'y',NULL", "2,'y',''",
                                      "2,'y',''", "2,'y',''", "2,'w',''"}));
  EXPECT_EQ(check("select count(*) from t where k = 7;"), std::vector<std::string>{"1"});
  std::vector<std::string> expected_long;
  for (const std::string& text : long_texts) expected_long.push_back(text);
  // Every long text must be stored exactly as given, in order. A skipped rebind would show up here
  // as the previous text.
  EXPECT_EQ(check("select a from t where k = 3 order by rowid;"), expected_long);
}

TEST_F(sql_test, write_transaction_commits_or_leaves_nothing_behind) {
  setup("create table t (k integer primary key);");
  sql_statement insert;
  ASSERT_TRUE(insert.prepare(store.db, "insert into t values (?);"));
  const auto insert_batch = [&](std::initializer_list<i64> keys) {
    bool all = true;
    // bind and run come before all, so every key is still tried after one fails.
    for (const i64 k : keys) all = insert.bind_int64(1, k) && insert.run() && all;
    return all;
  };
  {
    sql_write_transaction batch;
    ASSERT_TRUE(batch.begin(store.db));
    // A second begin on an active transaction fails.
    EXPECT_FALSE(batch.begin(store.db));
    ASSERT_TRUE(insert_batch({1, 2}));
    EXPECT_TRUE(batch.commit());
    EXPECT_FALSE(batch.active());
  }
  {
    sql_write_transaction batch;
    ASSERT_TRUE(batch.begin(store.db));
    // Key 1 already exists, so the batch fails. The rollback must also drop keys 3 and 4, which
    // did insert.
    EXPECT_FALSE(insert_batch({3, 1, 4}));
    batch.rollback();
  }
  {
    sql_write_transaction batch;
    ASSERT_TRUE(batch.begin(store.db));
    ASSERT_TRUE(insert_batch({5}));
    // Left without commit: the destructor rolls it back.
  }
  // A non-zero autocommit shows that no block left a transaction open.
  EXPECT_NE(sqlite3_get_autocommit(store.db), 0);
  EXPECT_EQ(check("select k from t order by k;"), (std::vector<std::string>{"1", "2"}));
  sql_write_transaction none;
  // A commit without a begin fails, and so does a begin on a null handle.
  EXPECT_FALSE(none.commit());
  EXPECT_FALSE(none.begin(nullptr));
}

// A call that fails because the library ran out of memory is counted, whichever helper made
// it; a statement the database refuses is not. The library's memory is capped a little above
// what it holds, below what a long statement takes to parse.
TEST_F(sql_test, failures_for_want_of_memory_are_counted) {
  setup("create table t (k integer primary key, v);");
  std::string long_insert = "insert into t values (0, 'value')";
  for (int i = 1; i < 300; ++i) long_insert += ", (" + std::to_string(i) + ", 'value')";
  long_insert += ";";
  struct row {
    const char* name;
    std::function<bool()> call;
    bool starved;  // under the cap
  };
  const row rows[] = {
      {"sql_exec of a missing table", [&] { return sql_exec(store.db, "insert into missing values (1);"); }, false},
      {"a key stored twice", [&] {
         sql_statement insert;
         return insert.prepare(store.db, "insert into t values (1, 'a'), (1, 'b');") && insert.run();
       }, false},
      {"sql_exec", [&] { return sql_exec(store.db, long_insert.c_str()); }, true},
      {"sql_statement", [&] {
         sql_statement insert;
         return insert.prepare(store.db, long_insert);
       }, true},
      {"sql_transaction", [&] {
         sql_results results;
         return sql_transaction(&results, &store, {long_insert}, nullptr);
       }, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const u64 before = sql_memory_failures();
    // sqlite3_hard_heap_limit64 returns the limit that was in force before, which the next line
    // puts back so later rows and tests run under it. Rows that are not starved never touch the
    // limit.
    const sqlite3_int64 earlier_cap = r.starved ? sqlite3_hard_heap_limit64(sqlite3_memory_used() + 2048) : 0;
    const bool ran = r.call();
    if (r.starved) sqlite3_hard_heap_limit64(earlier_cap);
    EXPECT_FALSE(ran);
    if (r.starved) {
      EXPECT_GT(sql_memory_failures(), before);
    } else {
      EXPECT_EQ(sql_memory_failures(), before);
    }
  }
  // No starved or refused statement left a row in t.
  EXPECT_EQ(check("select count(*) from t;"), std::vector<std::string>{"0"});
}

// ---- Value readers ----

TEST(sql_values, text_and_number_readers) {
  std::string text = "old";
  // Each reader writes into its first argument and returns it, so the stale "old" is replaced. A
  // null C string gives empty text or no bytes.
  EXPECT_EQ(copy_text(text, "abc"), "abc");
  EXPECT_EQ(text_from_cstr(text, nullptr), "");
  EXPECT_EQ(text_from_cstr(text, "x"), "x");
  std::vector<u8> bytes;
  EXPECT_EQ(text_to_bytes(bytes, "ab"), (std::vector<u8>{'a', 'b'}));
  EXPECT_EQ(cstr_to_bytes(bytes, nullptr), std::vector<u8>{});
  EXPECT_EQ(cstr_to_bytes(bytes, "c"), std::vector<u8>{'c'});

  double d = 9;
  // Empty text reads as 0.0, replacing the earlier 9.
  EXPECT_EQ(double_from_text(d, "2.5"), 2.5);
  EXPECT_EQ(double_from_text(d, ""), 0.0);

  struct number_case {
    const char* text;
    u64 as_u64;
    u32 as_u32;
    i64 as_long;
    u8 as_u8;
  };
  // Case one is the u64 maximum: the u32 and u8 readers give all ones, and the signed reader gives
  // the i64 maximum. "0x10" reads as hexadecimal, 16 everywhere. "300" fits every type but u8,
  // which keeps the low byte: 300 - 256 = 44. Empty or non-numeric text gives 0.
  const number_case cases[] = {
      {"18446744073709551615", 18446744073709551615u, 0xFFFFFFFFu, 9223372036854775807, 0xFF},
      {"0x10", 16, 16, 16, 16},
      {"300", 300, 300, 300, 44},
      {"", 0, 0, 0, 0},
      {"abc", 0, 0, 0, 0},
  };
  for (const number_case& c : cases) {
    SCOPED_TRACE(c.text);
    u64 big = 99;
    u32 word = 99;
    i64 signed_value = 99;
    u8 byte = 99;
    EXPECT_EQ(u64_from_text(big, c.text), c.as_u64);
    EXPECT_EQ(u64_from_cstr(big, c.text), c.as_u64);
    EXPECT_EQ(u32_from_text(word, c.text), c.as_u32);
    EXPECT_EQ(u32_from_cstr(word, c.text), c.as_u32);
    EXPECT_EQ(long_from_cstr(signed_value, c.text), c.as_long);
    EXPECT_EQ(u8_from_cstr(byte, c.text), c.as_u8);
  }
  u64 big = 5;
  EXPECT_EQ(u64_from_cstr(big, nullptr), 0u);
}

TEST(sql_values, buffers_to_text) {
  std::string out;
  const u8 utf16[] = {'h', 0, 'i', 0, 0, 0, 'x', 0};
  // With the flag set, the UTF-16 bytes read as "hi" and the narrow bytes as "ab". Without it, the
  // UTF-16 bytes stop after "h", at its zero high byte. A null buffer gives empty text whatever
  // length is passed.
  EXPECT_EQ(text_from_buffer(out, utf16, sizeof utf16, true), "hi");
  EXPECT_EQ(text_from_buffer(out, utf16, sizeof utf16, false), "h");
  const u8 narrow[] = {'a', 'b', 0, 'c'};
  EXPECT_EQ(text_from_buffer(out, narrow, sizeof narrow, true), "ab");
  EXPECT_EQ(text_from_buffer(out, narrow, 1, false), "a");
  EXPECT_EQ(text_from_buffer(out, nullptr, 4, false), "");

  struct text_case {
    const char* name;
    std::string input;
    bool drop_line_breaks, drop_tabs, stop_at_zero;
    std::string expected;
    u8 found_zero;
  };
  // stop_at_zero cuts the copy at the zero and sets found_zero to 1; otherwise found_zero ends at
  // 0. Line-start blanks go only when tabs are dropped too: "a\r\n b" keeps its blank, while case
  // four loses both blanks after its CRLF. The blank at the very start of case four, after the
  // tab, stays, giving " ab c".
  const text_case cases[] = {
      {"copies all", std::string("a\tb\r\n c\0d", 9), false, false, false, std::string("a\tb\r\n c\0d", 9), 0},
      {"stops at zero", std::string("ab\0cd", 5), false, false, true, "ab", 1},
      {"drops line breaks only", "a\r\n b", true, false, false, "a b", 0},
      {"drops tabs and line-start blanks", "\t a\r\n  b c", true, true, false, " ab c", 0},
      {"blank at line start without dropping tabs", "a\n b", true, false, false, "a b", 0},
  };
  for (const text_case& c : cases) {
    SCOPED_TRACE(c.name);
    u8 found_zero = 7;
    bytes_to_text(out, reinterpret_cast<const u8*>(c.input.data()), static_cast<u32>(c.input.size()), found_zero,
                  {.drop_line_breaks = c.drop_line_breaks, .drop_tabs = c.drop_tabs, .stop_at_zero = c.stop_at_zero});
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(found_zero, c.found_zero);
  }
}

TEST(sql_values, guids_from_text_and_pointers) {
  // The first three fields are stored byte-reversed and the last eight bytes in order, as the
  // expected text shows. Bytes past the sixteenth are ignored, and the four-byte text "null" gives
  // a default guid_t.
  const std::string stored("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xaa\xbb\xcc\xdd\xee\xff+extra", 22);
  guid_t guid;
  EXPECT_EQ(guid_to_string(guid_from_text(guid, stored)), "00112233-4455-6677-8899-aabbccddeeff");
  const guid_t copy = guid;
  EXPECT_EQ(guid_from_text(guid, "null"), guid_t());
  // guid_from_guid copies the value pointed to, or gives a default guid_t for a null pointer.
  EXPECT_EQ(guid_from_guid(guid, &copy), copy);
  EXPECT_EQ(guid_from_guid(guid, nullptr), guid_t());
}

TEST(sql_values, bytes_for_display_and_for_logs) {
  const std::string guid_bytes("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
  const std::string guid_text = "00112233-4455-6677-8899-aabbccddeeff";
  struct bytes_case {
    const char* name;
    std::string input;
    std::string display;
    u8 display_zero;
    std::string escaped;
    std::string escaped_hex;
    u8 escaped_zero;
  };
  // For display, line breaks, blanks and tabs are dropped. A control byte turns the whole text
  // into hex joined by '-'. A zero byte ends the text and sets found_zero, and high bytes pass
  // through. The escaped form keeps blanks and writes other non-printing bytes as \xNN, continuing
  // past a zero. The hex form gives space-separated pairs. Sixteen bytes become GUID text in all
  // three forms.
  const bytes_case cases[] = {
      {"line break and blank dropped", "ab\r\n c", "abc", 0, "ab\\x0d\\x0a c", "61 62 0d 0a 20 63", 0},
      {"control byte", "a\x01" "b", "61-01-62", 0, "a\\x01b", "61 01 62", 0},
      {"tab", "a\tb", "ab", 0, "a\\x09b", "61 09 62", 0},
      {"zero byte", std::string("ab\0\x01", 4), "ab", 1, "ab\\x00\\x01", "61 62 00 01", 1},
      {"high bytes kept", "\xc3\xa9", "\xc3\xa9", 0, "\xc3\xa9", "c3 a9", 0},
      {"sixteen bytes are a GUID", guid_bytes, guid_text, 0, guid_text, guid_text, 0},
  };
  for (const bytes_case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* data = reinterpret_cast<const u8*>(c.input.data());
    const auto length = static_cast<u32>(c.input.size());
    std::string out;
    u8 found_zero = 9;
    EXPECT_EQ(bytes_to_display_text(out, data, length, found_zero), c.display);
    EXPECT_EQ(found_zero, c.display_zero);
    EXPECT_EQ(bytes_to_escaped_text(out, data, length, found_zero, false), c.escaped);
    EXPECT_EQ(found_zero, c.escaped_zero);
    EXPECT_EQ(bytes_to_escaped_text(out, data, length, found_zero, true), c.escaped_hex);
  }
}

// Without a length only a few leading bytes of a terminated text are dumped, never past its end.
TEST(sql_values, escaped_text_of_a_terminated_text) {
  struct terminated_case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // A first byte of 3 limits the dump to three bytes, itself included. A first byte of 'a' gives
  // six bytes. A first byte of 8 still stops at the zero after "ab". Each non-empty dump ends in
  // "...", and an empty text gives nothing.
  const terminated_case cases[] = {
      {"count from a small first byte", std::string("\x03" "abcdef", 8), "03 61 62..."},
      {"six bytes otherwise", "abcdefgh", "61 62 63 64 65 66..."},
      {"shorter than the count", std::string("\x08" "ab", 4), "08 61 62..."},
      {"empty", std::string(1, '\0'), ""},
  };
  for (const terminated_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    u8 found_zero = 0;
    // 0xFFFFFFFF is passed as the length, so the text is read only up to its terminator.
    EXPECT_EQ(bytes_to_escaped_text(out, reinterpret_cast<const u8*>(c.input.c_str()), 0xFFFFFFFF, found_zero, false),
              c.expected);
  }
  std::string out;
  u8 found_zero = 0;
  // A null pointer gives empty text in both forms, whatever length is passed.
  EXPECT_EQ(bytes_to_escaped_text(out, nullptr, 5, found_zero, false), "");
  EXPECT_EQ(bytes_to_display_text(out, nullptr, 5, found_zero), "");
}

}  // namespace
