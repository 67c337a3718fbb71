#include "sqlite_store/sqlite_made_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "framework/io/uni_fileio.h"
#include "tests/sqlite_store/reader_fixtures.h"
#include "tests/text/temp_folder.h"

namespace {

// The tables a run's database has once it opened: the register and the run records, empty.
const char* const set_up = "create table ref (table_name varchar); create table metadata (runtime integer);";

// A database made elsewhere at name, set up and then sql run on it.
void put_database(const temp_folder& folder, const std::string& name, const std::string& sql) {
  sqlite3* db = open_writer(folder.file(name), std::string(set_up) + sql);
  ASSERT_NE(db, nullptr);
  sqlite3_close(db);
}

// A database the run made holds nothing written when it has the tables of its opening alone:
// it is removed, under its lock, and nothing else is. A table or a run record written into it,
// a journal or a log beside it (each would be taken for another database's once it was gone),
// another file at its name, or a file that is no database keeps it; so does a folder moved
// away with it, an empty database put at its path: the library opens that one, which says
// nothing of the file made.
TEST(RemoveUnwrittenDatabase, OnlyADatabaseHoldingNothingWrittenGoes) {
  struct made_case {
    const char* name;
    std::string sql;       // run on the database once it is set up
    const char* beside;    // a side file put beside it, or null
    bool replaced;         // another database, set up alike, renamed into its place
    bool folder_moved;     // its folder moved away, another one holding such a database put there
    bool removed;
  };
  const made_case cases[] = {
      {"set up, nothing written", "", nullptr, false, false, true},
      {"a table written", "create table data (x); insert into data values (1);", nullptr, false, false, false},
      {"a run record written", "insert into metadata values (1);", nullptr, false, false, false},
      {"a journal beside it", "", "-journal", false, false, false},
      {"a log beside it", "", "-wal", false, false, false},
      {"another database at its name", "", nullptr, true, false, false},
      {"its folder moved, a table written", "create table data (x);", nullptr, false, true, false},
      {"no database", "", nullptr, false, false, false},
  };
  for (const made_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_folder folder{"telvar_made_database"};
    std::filesystem::create_directories(folder.file("d"));
    uni::fileio file;
    made_file made;
    ASSERT_EQ(open_output_file(file, folder.file("d/case.db"), {.empty = false}, &made).how, output_open::opened);
    file.close();
    ASSERT_TRUE(made.is_set());
    if (std::string(c.name) == "no database") {
      folder.put("d/case.db", "name,value\nnot,a database\n");
    } else {
      put_database(folder, "d/case.db", c.sql);
    }
    if (c.beside != nullptr) folder.put("d/case.db" + std::string(c.beside), "");
    if (c.replaced) {
      put_database(folder, "other.db", "");
      ASSERT_EQ(std::rename(folder.file("other.db").c_str(), folder.file("d/case.db").c_str()), 0);
    }
    // Where the file made is once the case is set up.
    std::string kept = "d/case.db";
    if (c.folder_moved) {
      ASSERT_EQ(std::rename(folder.file("d").c_str(), folder.file("moved").c_str()), 0);
      std::filesystem::create_directories(folder.file("d"));
      put_database(folder, "d/case.db", "");
      kept = "moved/case.db";
    }
    const std::string before = folder.get(kept);
    EXPECT_EQ(remove_unwritten_database(made), c.removed);
    EXPECT_EQ(std::filesystem::exists(folder.file(kept)), !c.removed);
    if (!c.removed) {
      EXPECT_EQ(folder.get(kept), before);
    }
    if (c.beside != nullptr) {
      EXPECT_TRUE(std::filesystem::exists(folder.file("d/case.db" + std::string(c.beside))));
    }
  }
}

}  // namespace
