// A database file a run made, taken back when the run ends without writing into it: the store
// answers whether it holds anything written, through a connection of its own file system, which
// sees the file the library opens. Nothing here prints.
#pragma once

#include "framework/io/qz_output_file.h"

// Removes made (a file this run made: its folder, its entry there and its identity) when it is
// a database that holds nothing written: no table but the register (`ref`) and the run records'
// (`metadata`), no run record, and no journal or log beside it (either would be taken for
// another database's once the database was gone). It is looked at, and removed, under its
// exclusive lock, so that a run writing it meanwhile keeps it, and only when the file the
// library opened by made's path is made's file. True when removed; false for any other file.
// stays, when given, is set (unknown or kept, with the error) where a database that may hold
// nothing written stays because it, or a file beside it, could not be looked at or removed.
bool remove_unwritten_database(const made_file& made, made_outcome* stays = nullptr);
