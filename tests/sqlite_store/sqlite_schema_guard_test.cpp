#include "sqlite_store/sqlite_schema_guard.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite_store/sql_results.h"
#include "sqlite_store/sqlite_adt.h"
#include "sqlite_store/sqlite_generic_data.h"
#include "sqlite_store/sqlite_schema_rules.h"
#include "sqlite_store/sqlite_wrapper.h"
#include "tests/sqlite_store/db_rows.h"
#include "tests/sqlite_store/store_run.h"
#include "tests/text/temp_folder.h"

namespace {

using words = std::vector<std::string>;

// A connection of the library's own, to path (a database of its own in memory by default),
// closed at the end; the store's calls through the library are bound meanwhile.
class plain_db {
 public:
  explicit plain_db(const std::string& path = ":memory:") {
    library_.load_functions(nullptr);
    sqlite3_open(path.c_str(), &db_);
  }
  ~plain_db() { sqlite3_close(db_); }
  plain_db(const plain_db&) = delete;
  plain_db& operator=(const plain_db&) = delete;
  sqlite3* get() const { return db_; }
  // Runs sql; the library's error text, empty on success.
  std::string exec(const std::string& sql) const {
    std::string error;
    if (sql_exec(db_, sql.c_str(), &error)) return std::string();
    return error.empty() ? std::string("failed") : error;
  }

 private:
  sqlite_wrapper library_;
  sqlite3* db_ = nullptr;
};

// The definition the store gives a table of columns, "(`name` type, ...)", with the declaration
// of the column named changed replaced by declaration, or left out where that is empty.
std::string made_definition(std::span<const stored_column> columns, std::string_view changed,
                            std::string_view declaration) {
  std::string definition;
  for (const stored_column& column : columns) {
    std::string declared = column.name == changed ? std::string(declaration)
                                                  : quote_backticks(column.name) + " " + column.type;
    if (declared.empty()) continue;
    definition += definition.empty() ? "(" : ", ";
    definition += declared;
  }
  return definition + ")";
}

// The layout the store makes of the table named table: `ref`, `metadata`, `generic_data`, or
// else a data table.
made_layout layout_of(const std::string& table) {
  if (table == "ref") return {ref_table_columns(), "table_name"};
  if (table == "metadata") return {metadata_table_columns()};
  if (table == "generic_data") return {generic_data_table_columns()};
  return {};
}

TEST(sqlite_schema_guard, statement_words_are_the_words_the_library_reads) {
  struct words_case {
    const char* name;
    std::string sql;
    words expected;
  } const cases[] = {
      {"words, signs and numbers", "create table t(a int, b)", {"CREATE", "TABLE", "T", "", "A", "INT", "", "B", ""}},
      // "été" and "ınt" (a dotless i) keep their letters beyond ASCII.
      {"case folded in ASCII only", "Without rowId \xC3\xA9t\xC3\xA9 \xC4\xB1nt",
       {"WITHOUT", "ROWID", "\xC3\xA9T\xC3\xA9", "\xC4\xB1NT"}},
      {"underscores, dollars and digits join a word", "_a$1 9lives", {"_A$1", "9LIVES"}},
      {"blanks of every kind part words", "on\tconflict\r\nreplace\fx", {"ON", "CONFLICT", "REPLACE", "X"}},
      {"a block comment parts words as a blank", "on/* x */conflict/**/replace", {"ON", "CONFLICT", "REPLACE"}},
      {"a line comment runs to the line's end", "on -- conflict ' \"\nconflict", {"ON", "CONFLICT"}},
      {"a line comment at the end", "collate -- nocase", {"COLLATE"}},
      {"an unclosed block comment runs to the end", "on /* conflict replace", {"ON"}},
      // The library closes a comment only at a "*/" after its opening "/*".
      {"/*/ opens a comment without closing it", "a /*/ b", {"A"}},
      {"texts and quoted names are one empty word each",
       "'on conflict' \"without rowid\" `collate nocase` [on conflict]", {"", "", "", ""}},
      {"a doubled quote stays inside", "'it''s on conflict' \"a\"\"b\" `c``d` x", {"", "", "", "X"}},
      // Brackets know no doubling: "]]" closes the name at its first "]".
      {"a bracketed name ends at its first ]", "[a]]b", {"", "", "B"}},
      {"a quote inside brackets or a comment opens nothing", "[it's] /* ' */ on", {"", "ON"}},
      {"an unclosed quote runs to the end", "collate 'nocase on conflict replace", {"COLLATE", ""}},
      {"signs stand between words", "on-conflict a.b x!=y", {"ON", "", "CONFLICT", "A", "", "B", "X", "", "", "Y"}},
      {"nothing", "", {}},
  };
  for (const words_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(statement_words(c.sql), c.expected);
  }
}

// The rules are the library's, in its order; a text and a number bound into a column of each
// type are stored as its affinity says (the library tells integer from numeric only in a cast).
TEST(sqlite_schema_guard, affinity_of_follows_the_librarys_rules_in_order) {
  struct affinity_case {
    const char* declared;
    column_affinity expected;
  } const cases[] = {
      {"integer", column_affinity::integer},
      {"INT", column_affinity::integer},
      {"BigInt", column_affinity::integer},
      {"unsigned big int", column_affinity::integer},
      {"charint", column_affinity::integer},  // INT before CHAR
      {"BLOBINT", column_affinity::integer},  // INT before BLOB
      {"FLOATING POINT", column_affinity::integer},  // "POINT" holds INT
      {"interval", column_affinity::integer},
      {"varchar", column_affinity::text},
      {"NVARCHAR(8)", column_affinity::text},
      {"character(20)", column_affinity::text},
      {"clob", column_affinity::text},
      {"TEXT", column_affinity::text},
      {"textblob", column_affinity::text},  // TEXT before BLOB
      {"char real", column_affinity::text},  // CHAR before REAL
      {"blob", column_affinity::blob},
      {"", column_affinity::blob},
      {"blobreal", column_affinity::blob},  // BLOB before REAL
      {"real blob", column_affinity::blob},
      {"real", column_affinity::real},
      {"Float", column_affinity::real},
      {"double precision", column_affinity::real},
      {"doub", column_affinity::real},
      {"numeric(10)", column_affinity::numeric},
      {"decimal(10,5)", column_affinity::numeric},
      {"boolean", column_affinity::numeric},
      {"datetime", column_affinity::numeric},
      {"string", column_affinity::numeric},  // no INT in "STRING": "007" is stored as 7
      {"any", column_affinity::numeric},
  };
  const auto stored_as = [](column_affinity affinity) -> words {
    switch (affinity) {
      case column_affinity::integer:
      case column_affinity::numeric: return {"integer,integer"};
      case column_affinity::text: return {"text,text"};
      case column_affinity::blob: return {"text,integer"};
      case column_affinity::real: return {"real,real"};
    }
    return {};
  };
  for (const affinity_case& c : cases) {
    SCOPED_TRACE(c.declared);
    EXPECT_EQ(affinity_of(c.declared), c.expected);
    plain_db db;
    ASSERT_EQ(db.exec("create table a (x " + std::string(c.declared) + ", y " + c.declared +
                      "); insert into a values ('10', 10);"),
              "");
    std::vector<std::vector<std::string>> rows;
    ASSERT_TRUE(sql_select_rows(rows, db.get(), "select typeof(x) || ',' || typeof(y) from a;"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], stored_as(c.expected));
  }
}

// A table read from the library by the guard's own reader: a clause that could drop, replace
// or convert a row the store writes is its fault, named in the words of the message; clauses
// only in comments, names and texts, types of the same affinity, and what refuses a row aloud
// are none. Data tables are named t.
TEST(sqlite_schema_guard, table_fault_names_what_would_change_a_stored_row) {
  const std::string row_id = "[metaref] integer primary key";
  const std::string a_b = ", [1-a] varchar, [2-b] varchar";
  const std::string register_columns = ", `last_rowid` integer, `last_update` integer";
  struct fault_case {
    const char* name;
    const char* table;
    std::string sql;  // creates the table
    std::string fault;
  } const cases[] = {
      // None.
      {"a data table as the store makes it", "t", "create table [t] ([metaref] integer" + a_b + ");", ""},
      {"generic_data as the store makes it", "generic_data", generic_data_create_statement(), ""},
      {"types of the same affinity and collations that compare byte by byte", "t",
       "create table t ([metaref] bigint, [1-a] text collate binary, [2-b] character(20) collate BINARY)", ""},
      {"clauses only in comments, names and texts", "t",
       "create table t ([metaref] int /* on conflict replace */, [1-a collate nocase] varchar "
       "default 'without rowid', \"2-b\" varchar -- on conflict ignore\n)",
       ""},
      // A default never fills a column the store names; a check refuses a row aloud.
      {"a default and a check", "t",
       "create table t ([metaref] integer default 0, [1-a] varchar default 'x' check (length([1-a]) < 99), "
       "[2-b] varchar)",
       ""},
      // Rows dropped or replaced.
      {"metaref as the row id, replacing on a conflict", "t",
       "create table t (" + row_id + " on conflict replace" + a_b + ")", "has ON CONFLICT REPLACE"},
      {"a unique column replacing on a conflict", "t",
       "create table t ([metaref] integer, [1-a] varchar unique on conflict replace, [2-b] varchar)",
       "has ON CONFLICT REPLACE"},
      {"a column that is not null, ignoring a conflict", "t",
       "create table t ([metaref] integer, [1-a] varchar not null on conflict ignore, [2-b] varchar)",
       "has ON CONFLICT IGNORE"},
      {"a conflict clause across a comment, even ABORT", "t",
       "create table t ([metaref] integer, [1-a] varchar unique on/**/conflict\nabort, [2-b] varchar)",
       "has ON CONFLICT ABORT"},
      {"metaref as the row id", "t", "create table t (" + row_id + a_b + ")",
       "makes metaref its row id (INTEGER PRIMARY KEY)"},
      {"a primary key of two columns, in the key's order", "t",
       "create table t ([metaref] integer" + a_b + ", primary key ([2-b], [metaref]))",
       "has a PRIMARY KEY (2-b, metaref)"},
      {"a unique constraint", "t", "create table t ([metaref] integer" + a_b + ", unique ([1-a], [2-b]))",
       "has a UNIQUE constraint (1-a, 2-b)"},
      {"without row ids", "t", "create table t ([metaref] integer, [1-a] varchar primary key, [2-b] varchar) "
       "WITHOUT RowID", "is WITHOUT ROWID"},
      {"a generated column", "t", "create table t ([metaref] integer" + a_b + ", [3-c] varchar as (upper([1-a])))",
       "has the generated column 3-c"},
      {"a stored generated column", "t",
       "create table t ([metaref] integer" + a_b + ", [3-c] varchar generated always as ([1-a]) stored)",
       "has the generated column 3-c"},
      // Values converted: "007" stored as 7 or 7.0, a 64-bit run time rounded as a real.
      {"an integer column", "t", "create table t ([metaref] integer, [1-a] integer, [2-b] varchar)",
       "declares the column 1-a integer where telvar makes it varchar"},
      {"a real column", "t", "create table t ([metaref] integer, [1-a] REAL, [2-b] varchar)",
       "declares the column 1-a real where telvar makes it varchar"},
      {"a floating point column, of integer affinity", "t",
       "create table t ([metaref] integer, [1-a] floating point, [2-b] varchar)",
       "declares the column 1-a floating point where telvar makes it varchar"},
      {"a string column, of numeric affinity", "t", "create table t ([metaref] integer, [1-a] string, [2-b] varchar)",
       "declares the column 1-a string where telvar makes it varchar"},
      {"a column without a type", "t", "create table t ([metaref] integer, [1-a], [2-b] varchar)",
       "declares the column 1-a without a type where telvar makes it varchar"},
      {"metaref as a real", "t", "create table t ([metaref] double" + a_b + ")",
       "declares the column metaref double where telvar makes it integer"},
      {"metaref as text", "t", "create table t ([metaref] varchar" + a_b + ")",
       "declares the column metaref varchar where telvar makes it integer"},
      // Values compared otherwise.
      {"a column ignoring case", "t", "create table t ([metaref] integer, [1-a] varchar collate nocase, [2-b] varchar)",
       "has COLLATE NOCASE"},
      {"a column ignoring trailing blanks", "t",
       "create table t ([metaref] integer, [1-a] varchar, [2-b] varchar collate rtrim)", "has COLLATE RTRIM"},
      {"a quoted collation", "t", "create table t ([metaref] integer, [1-a] varchar collate \"nocase\", [2-b] varchar)",
       "has a COLLATE clause"},
      // Columns other than the store makes.
      {"a data table without metaref first", "t", "create table t ([1-a] varchar, [metaref] integer)",
       "has the column 1-a where telvar makes the column metaref"},
      {"a register with its key on the row id", "ref",
       "create table ref (`table_name` varchar, `last_rowid` integer primary key, `last_update` integer)",
       "makes last_rowid its row id (INTEGER PRIMARY KEY)"},
      {"a register with a key of two columns", "ref",
       "create table ref (`table_name` varchar" + register_columns + ", primary key (table_name, last_rowid))",
       "has a PRIMARY KEY (table_name, last_rowid)"},
      {"a register of integer names", "ref",
       "create table ref (`table_name` integer primary key not null" + register_columns + ")",
       "declares the column table_name integer where telvar makes it varchar"},
      {"a register without its last column", "ref",
       "create table ref (`table_name` varchar primary key not null, `last_rowid` integer)",
       "lacks the column last_update"},
      {"run records with a real run time", "metadata",
       "create table metadata " + made_definition(metadata_table_columns(), "runtime", "`runtime` real"),
       "declares the column runtime real where telvar makes it integer"},
      {"run records with a column renamed", "metadata",
       "create table metadata " + made_definition(metadata_table_columns(), "host", "`hostname` varchar"),
       "has the column hostname where telvar makes the column host"},
      {"timeline lines with a number column of doubles", "generic_data",
       "create table generic_data " + made_definition(generic_data_table_columns(), "val3", "val3 double"),
       "declares the column val3 double where telvar makes it integer"},
      {"timeline lines without their text", "generic_data",
       "create table generic_data " + made_definition(generic_data_table_columns(), "desired_output", ""),
       "lacks the column desired_output"},
      {"timeline lines with a column of the analyst's", "generic_data",
       "create table generic_data " + made_definition(generic_data_table_columns(), "", "") +
           "; alter table generic_data add column seen varchar;",
       "has the column seen, which telvar does not make"},
  };
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.name);
    plain_db db;
    ASSERT_EQ(db.exec(c.sql), "");
    std::vector<table_schema> tables;
    ASSERT_TRUE(read_tables(db.get(), "1", "name", tables));
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].name, c.table);
    EXPECT_EQ(table_fault(tables[0], layout_of(c.table)), c.fault);
  }
}

// The tables a run of the store made, with the timeline table beside them, are let through.
TEST(sqlite_schema_guard, a_database_the_store_made_is_let_through) {
  temp_folder folder{"telvar_guard"};
  const std::string path = folder.file("case.db");
  {
    store_run run(path);
    ASSERT_NO_FATAL_FAILURE(run.store_first_batch(3, "r"));
  }
  ASSERT_EQ(exec_outside(path, generic_data_create_statement() + "insert into ref values ('generic_data', 0, 0);"), "");
  ASSERT_EQ(db_rows(path, "select name from sqlite_master where type = 'table' order by name;"),
            (words{"generic_data", "metadata", "ref", "t"}));
  plain_db db(path);
  std::string refusal = "before";
  EXPECT_TRUE(foreign_schema(db.get(), refusal));
  EXPECT_EQ(refusal, "");
}

// Every kind of refusal at once is named in one text, in the order text encoding, trigger,
// object, layout; a module's table stands where a table is kept as a view does. A database that
// keeps its text as UTF-16 would store a byte that is not UTF-8 (Latin-1 "\xE9") as U+FFFD.
TEST(sqlite_schema_guard, foreign_schema_names_every_kind_of_fault) {
  const std::string changes = ", which would change the rows telvar stores";
  const std::string register_table =
      "create table ref (table_name varchar primary key not null, last_rowid integer, last_update integer);";
  struct schema_case {
    const char* name;
    std::string sql;
    std::string refusal;
  } const cases[] = {
      {"text kept as UTF-16", "pragma encoding = 'UTF-16le'; create table notes (x);",
       "it stores its text as UTF-16le" + changes},
      {"text kept as UTF-16 in a register kept by a module",
       "pragma encoding = 'UTF-16be'; create virtual table ref using fts5(table_name);",
       "it stores its text as UTF-16be" + changes +
           "; it holds something other than a table where telvar keeps a table (ref: virtual table)" + changes},
      {"run records kept by a module", "create virtual table metadata using fts5(runtime, toolname);",
       "it holds something other than a table where telvar keeps a table (metadata: virtual table)" + changes},
      {"a trigger, a data table kept by a module as listed in another case, and run records of reals",
       register_table + "insert into ref values ('T', 0, 0), ('metadata', 0, 0);"
                        "create virtual table t using fts5(metaref, a);"
                        "create table metadata " +
           made_definition(metadata_table_columns(), "row_data_end", "row_data_end real") +
           "; create trigger keep after insert on metadata begin select 1; end;",
       "it holds triggers (keep)" + changes +
           "; it holds something other than a table where telvar keeps a table (t: virtual table)" + changes +
           "; its table metadata declares the column row_data_end real where telvar makes it integer" + changes},
  };
  for (const schema_case& c : cases) {
    SCOPED_TRACE(c.name);
    plain_db db;
    ASSERT_EQ(db.exec(c.sql), "");
    std::string refusal;
    EXPECT_TRUE(foreign_schema(db.get(), refusal));
    EXPECT_EQ(refusal, c.refusal);
    // The snapshot the tables were read in is closed.
    EXPECT_NE(sqlite3_get_autocommit(db.get()), 0);
  }
}

}  // namespace
