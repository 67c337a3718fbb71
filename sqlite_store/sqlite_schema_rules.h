// The rules by which the schema guard (sqlite_schema_guard.h) reads a table the store writes
// into: how the library splits a create statement into words, which affinity it gives a
// declared type, and what in a table's definition could drop, replace or convert a row the store
// writes. Internal to the store; foreign_schema is the API. Names and words compare ASCII case
// ignored, as the library compares them.
#pragma once

#include <sqlite3.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite_store/sql_results.h"

// What the library stores for a bound text or number depends on a column's affinity.
enum class column_affinity { integer, text, blob, real, numeric };

// The affinity the library gives a column declared with type declared (empty when none is), by
// its rules in order: INT, then CHAR, CLOB or TEXT, then BLOB or no type, then REAL, FLOA or DOUB.
column_affinity affinity_of(const std::string& declared);

// The words of a create statement as the library reads them, upper-cased, in order: comments
// part words as blanks do; a quoted name or text, and any sign, stand as an empty word, so that
// only words the library reads one after the other are neighbours.
std::vector<std::string> statement_words(std::string_view sql);

// What the schema says of one table that the store writes into.
struct table_schema {
  struct column {
    std::string name;
    std::string type;  // as declared; empty when none is
    unsigned primary_key = 0;  // its place in the primary key, from 1; 0 when none
    bool generated = false;
  };
  std::string name;
  std::string sql;  // the create statement, as the library keeps it
  std::vector<column> columns;
  std::vector<std::string> unique;  // each UNIQUE constraint of the definition, its columns joined by ", "
};

// What the store makes of a table it writes into: its columns in order, and the one column of
// its primary key, if any. A data table (no columns here) has [metaref] integer first, then
// varchar columns named for the source's (sqlite3_artifact::create_table_of).
struct made_layout {
  std::span<const stored_column> columns;
  const char* key = nullptr;
};

// The first thing in table's definition that could drop, replace or convert a row the store
// writes, or that the store does not make, in words for a message; empty when there is none.
std::string table_fault(const table_schema& table, const made_layout& made);

// Fills tables with the plain tables of db's schema that meet where (an SQL condition on
// sqlite_master's name), in the order order_by gives, with their columns and UNIQUE constraints.
// False when the schema cannot be read.
bool read_tables(sqlite3* db, const std::string& where, const std::string& order_by,
                 std::vector<table_schema>& tables);
