// Whether the store may write into a database made elsewhere. It writes only where every row is
// kept as it was bound: the database keeps its text as UTF-8 (UTF-16 would turn a byte that is
// not UTF-8 into U+FFFD), and nothing of the schema may run at a write (a trigger), stand where the
// store keeps a table (a view, a virtual table), or drop, replace or convert a row of
// `metadata`, `ref`, `generic_data` or a data table `ref` lists. The tables those are must be
// laid out as the store makes them, comparing byte by byte (no collation but BINARY); the data
// tables are those the store's look-ups of `ref` find (listed_in_ref). Tables and indexes of an
// analyst's own are no part of it: a unique index refuses a row aloud.
#pragma once

#include <sqlite3.h>

#include <string>

// Why the schema of the database on db keeps the store from writing into it, in words for a
// message ("it holds triggers (t1), which would change the rows telvar stores"); refusal is
// empty when nothing does. False when the schema cannot be read.
bool foreign_schema(sqlite3* db, std::string& refusal);
