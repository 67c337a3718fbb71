#include "sqlite_store/sqlite_unnamed_copy.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/sqlite_store/reader_fixtures.h"
#include "tests/text/temp_folder.h"

namespace {

class unnamed_copy_test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    if (const char* saved = std::getenv("TMPDIR")) saved_tmpdir_ = saved;
    std::filesystem::create_directories(temporary());
    setenv("TMPDIR", temporary().c_str(), 1);
  }
  void TearDown() override {
    if (saved_tmpdir_.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
  }
  std::string temporary() const { return folder.file("tmp"); }

  temp_folder folder{"telvar_unnamed_copy"};

 private:
  std::string saved_tmpdir_;
};

// The copy holds what was committed when it was made, log included, and never has a name in the
// temporary folder, neither while it is read nor after the object that made it is gone.
TEST_F(unnamed_copy_test, a_copy_is_read_through_its_file_system_and_never_named) {
  const std::string path = folder.file("live.db");
  sqlite3* writer = open_writer(path, "pragma journal_mode=wal; pragma wal_autocheckpoint=0; create table t (x);"
                                      "insert into t values (1), (2), (3);");
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(copy_file_system(), nullptr);
  sqlite3* reader = nullptr;
  {
    unnamed_copy copy;
    ASSERT_TRUE(copy.make(path));
    EXPECT_TRUE(std::filesystem::is_empty(temporary()));
    ASSERT_EQ(sqlite3_open_v2(copy.name().c_str(), &reader, SQLITE_OPEN_READONLY, copy_file_system()), SQLITE_OK);
    EXPECT_EQ(first_number(reader, "select count(*) from t;"), 3);
    EXPECT_TRUE(std::filesystem::is_empty(temporary()));
  }
  ASSERT_EQ(exec_error(writer, "insert into t values (4);"), "");
  EXPECT_EQ(first_number(reader, "select count(*) from t;"), 3);
  EXPECT_NE(exec_error(reader, "insert into t values (5);"), "");
  sqlite3_close(reader);
  sqlite3_close(writer);
  EXPECT_TRUE(std::filesystem::is_empty(temporary()));
}

// The file system opens the parts of living copies only: a real file named to it is not opened,
// a missing one not created.
TEST_F(unnamed_copy_test, the_file_system_opens_and_creates_nothing_by_name) {
  const std::string path = folder.file("real.db");
  sqlite3* writer = open_writer(path, "create table t (x);");
  ASSERT_NE(writer, nullptr);
  sqlite3_close(writer);
  ASSERT_NE(copy_file_system(), nullptr);
  for (const std::string& name : {path, folder.file("missing.db")}) {
    SCOPED_TRACE(name);
    sqlite3* db = nullptr;
    sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, copy_file_system());
    EXPECT_NE(exec_error(db, "select count(*) from sqlite_master;"), "");
    sqlite3_close(db);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.file("missing.db")));
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

// What cannot be copied whole gives false and leaves nothing: a missing file, a FIFO (never
// waited on), a temporary folder that does not exist.
TEST_F(unnamed_copy_test, what_cannot_be_copied_is_refused) {
  const std::string path = folder.file("db");
  ASSERT_TRUE(make_irregular_file(folder.file("fifo"), "fifo"));
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  unnamed_copy copy;
  EXPECT_FALSE(copy.make(folder.file("missing.db")));
  EXPECT_FALSE(copy.make(folder.file("fifo")));
  EXPECT_TRUE(copy.name().empty());
  setenv("TMPDIR", folder.file("no such folder").c_str(), 1);
  EXPECT_FALSE(copy.make(path));
  EXPECT_TRUE(std::filesystem::is_empty(temporary()));
}

}  // namespace
