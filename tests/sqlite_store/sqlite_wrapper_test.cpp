#include "sqlite_store/sqlite_wrapper.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/io/qz_platform.h"
#include "tests/text/temp_folder.h"
#include "tests/sqlite_store/db_rows.h"
#include "tests/sqlite_store/bound_functions.h"
#include "tests/sqlite_store/reader_fixtures.h"

namespace {

// Number of descriptors of this process open on path.
int open_descriptors(const std::string& path) {
  int count = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    if (std::filesystem::read_symlink(entry.path(), ignored) == path) ++count;
  }
  return count;
}

void expect_closed(const sqlite_wrapper& w) {
  EXPECT_EQ(w.db_open, 0);
  EXPECT_EQ(w.db, nullptr);
  EXPECT_EQ(w.runtime, 0u);
}

class sqlite_wrapper_test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder.path().empty()); }
  temp_folder folder{"telvar_sqlite"};
};

TEST_F(sqlite_wrapper_test, read_write_open_creates_folders_and_file_and_binds_the_table) {
  const std::string path = folder.file("a/b/run.db");
  {
    sqlite_wrapper w;
    ASSERT_TRUE(w.open_db(nullptr, path));
    EXPECT_EQ(w.db_open, 1);
    EXPECT_EQ(w.read_only, 0);
    EXPECT_NE(w.db, nullptr);
    EXPECT_EQ(w.db_path, path);
    EXPECT_EQ(bound_sqlite_functions(), sqlite_function_table::entry_count);
    EXPECT_EQ(exec_error(w.db, "create table t (x integer); insert into t values (7);"), "");
    w.close();
    expect_closed(w);
    EXPECT_TRUE(w.db_path.empty());
    EXPECT_EQ(bound_sqlite_functions(), 0u);
  }
  EXPECT_EQ(db_rows(path, "select x from t;"), std::vector<std::string>{"7"});
}

TEST_F(sqlite_wrapper_test, bare_file_name_is_created_in_the_current_folder) {
  const auto saved = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  {
    sqlite_wrapper w;
    EXPECT_TRUE(w.open_db(nullptr, "plain.db"));
  }
  std::filesystem::current_path(saved);
  EXPECT_TRUE(std::filesystem::exists(folder.file("plain.db")));
}

TEST_F(sqlite_wrapper_test, read_only_open_reads_and_refuses_writes) {
  {
    sqlite_wrapper w;
    ASSERT_TRUE(w.open_db(nullptr, folder.file("r.db")));
    ASSERT_EQ(exec_error(w.db, "create table t (x integer); insert into t values (1);"), "");
  }
  sqlite_wrapper w;
  ASSERT_TRUE(w.open_db_readonly(folder.file("r.db")));
  EXPECT_EQ(w.read_only, 1);
  EXPECT_EQ(bound_sqlite_functions(), sqlite_function_table::entry_count);
  EXPECT_EQ(exec_error(w.db, "select count(*) from t;"), "");
  EXPECT_NE(exec_error(w.db, "insert into t values (2);").find("readonly"), std::string::npos);
  w.close();
  EXPECT_EQ(db_rows(folder.file("r.db"), "select count(*) from t;"), std::vector<std::string>{"1"});
}

// A read-only connection takes the schema for untrusted: a view, which may select rows without
// end, is not read, and functions of the schema run only when harmless.
TEST_F(sqlite_wrapper_test, read_only_open_trusts_no_schema) {
  ASSERT_EQ(exec_outside(folder.file("v.db"),
                         "create table t (x integer); create view endless as with recursive n(i) as "
                         "(select 1 union all select i + 1 from n) select i from n;"),
            "");
  sqlite_wrapper w;
  ASSERT_TRUE(w.open_db_readonly(folder.file("v.db")));
  EXPECT_EQ(exec_error(w.db, "select count(*) from t;"), "");
  EXPECT_NE(exec_error(w.db, "select * from endless limit 1;"), "");
  int trusted = -1;
  ASSERT_EQ(sqlite3_db_config(w.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted), SQLITE_OK);
  EXPECT_EQ(trusted, 0);
}

// Names in the folder, sorted.
std::vector<std::string> folder_names(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A reader adds no file beside a database in write-ahead mode (the library's read-only open
// would leave a "-wal" and a "-shm" there), whatever its name holds, and still reads the
// committed pages of a log that another connection keeps open.
TEST_F(sqlite_wrapper_test, reading_a_write_ahead_database_adds_no_file_beside_it) {
  for (const std::string name : {"w.db", "50% off?#1.db"}) {
    const std::string path = folder.file(name);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(exec_error(writer, "pragma journal_mode=wal; create table t (x); insert into t values (1);"), "");
    sqlite3_close(writer);
    ASSERT_EQ(folder_names(folder.path()), std::vector<std::string>{name});
    {
      sqlite_wrapper w;
      ASSERT_TRUE(w.open_db_readonly(path)) << name;
      EXPECT_EQ(exec_error(w.db, "select count(*) from t;"), "");
    }
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{name});

    // A log still holding a committed row: read with it.
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(exec_error(writer, "pragma wal_autocheckpoint=0; insert into t values (2);"), "");
    {
      sqlite_wrapper w;
      ASSERT_TRUE(w.open_db_readonly(path));
      EXPECT_EQ(first_number(w.db, "select count(*) from t;"), 2);
    }
    sqlite3_close(writer);

    // A damaged header whose read version alone says write-ahead mode (as the fuzzer made one).
    {
      std::FILE* file = std::fopen(path.c_str(), "r+b");
      ASSERT_NE(file, nullptr);
      std::fseek(file, 18, SEEK_SET);
      std::fputc(1, file);
      std::fclose(file);
      sqlite_wrapper w;
      w.open_db_readonly(path);
    }
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{name});
    std::filesystem::remove(path);
  }
}

// A log beside a database is read from a private copy that never has a name in the temporary
// folder: no way the run ends can leave the copy behind.
TEST_F(sqlite_wrapper_test, a_log_is_read_from_a_copy_that_leaves_no_name_behind) {
  const std::string path = folder.file("live.db");
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(exec_error(writer, "pragma journal_mode=wal; create table t (x); insert into t values (1), (2);"
                               "begin; select count(*) from t;"),
            "");
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_value = saved != nullptr ? saved : "";
  const std::string private_copies = folder.file("tmp");
  std::filesystem::create_directories(private_copies);
  setenv("TMPDIR", private_copies.c_str(), 1);
  {
    sqlite_wrapper w;
    ASSERT_TRUE(w.open_db_readonly(path));
    EXPECT_TRUE(std::filesystem::is_empty(private_copies));
    EXPECT_EQ(exec_error(w.db, "select * from t;"), "");
    EXPECT_EQ(first_number(w.db, "select count(*) from t;"), 2);
  }
  if (saved != nullptr) setenv("TMPDIR", saved_value.c_str(), 1);
  else unsetenv("TMPDIR");
  sqlite3_close(writer);
}

// A database named through a chain of links is read with the log beside the file the links end
// at, where the library keeps it; nothing is added beside the links or the file.
TEST_F(sqlite_wrapper_test, a_database_named_through_links_is_read_with_the_log_beside_its_target) {
  std::filesystem::create_directories(folder.file("real"));
  std::filesystem::create_directories(folder.file("links"));
  const std::string path = folder.file("real/live.db");
  sqlite3* writer = open_writer(path, "pragma journal_mode=wal; pragma wal_autocheckpoint=0; create table t (x);"
                                      "insert into t values (1), (2), (3);");
  ASSERT_NE(writer, nullptr);
  std::filesystem::create_symlink("../real/live.db", folder.file("links/first.db"));
  std::filesystem::create_symlink("first.db", folder.file("links/second.db"));
  const std::vector<std::string> real_names = folder_names(folder.file("real"));
  ASSERT_EQ(real_names, (std::vector<std::string>{"live.db", "live.db-shm", "live.db-wal"}));
  for (const char* name : {"links/first.db", "links/second.db"}) {
    SCOPED_TRACE(name);
    sqlite_wrapper w;
    ASSERT_TRUE(w.open_db_readonly(folder.file(name)));
    EXPECT_EQ(w.db_path, folder.file(name));
    EXPECT_EQ(first_number(w.db, "select count(*) from t;"), 3);
  }
  sqlite3_close(writer);
  EXPECT_EQ(folder_names(folder.file("links")), (std::vector<std::string>{"first.db", "second.db"}));
}

// A read-write open of a judged file takes only that file: the one the library opened by name is
// known by the descriptor it opened, and another file at the name (one renamed into its place
// after the judgement) is refused before anything is read or written; a name where nothing
// stands any more is not made anew. The judged file itself opens as any other.
TEST_F(sqlite_wrapper_test, a_read_write_open_takes_only_the_file_judged) {
  const auto identity = [this](const std::string& name) {
    qz_platform::file_status status;
    EXPECT_TRUE(qz_platform::path_status(folder.file(name), status));
    return identity_of(status);
  };
  for (const char* name : {"judged.db", "other.db"}) {
    sqlite3* made = open_writer(folder.file(name), "create table t (x); insert into t values (1);");
    ASSERT_NE(made, nullptr);
    sqlite3_close(made);
  }
  const std::string other_before = folder.get("other.db");
  struct judged_case {
    const char* name;
    const char* judged;  // whose identity is judged
    const char* opened;  // the name opened
    bool opens;
  } const cases[] = {
      {"the file judged", "judged.db", "judged.db", true},
      {"another file at the name", "judged.db", "other.db", false},
      {"nothing at the name", "judged.db", "gone.db", false},
  };
  for (const judged_case& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite_wrapper w;
    w.judged_file = identity(c.judged);
    EXPECT_EQ(w.open_db(nullptr, folder.file(c.opened)), c.opens);
    if (c.opens) {
      EXPECT_EQ(exec_error(w.db, "insert into t values (2);"), "");
      w.close();
      continue;
    }
    expect_closed(w);
    EXPECT_EQ(w.open_fault, std::string(c.opened) == "other.db" ? db_open_fault::replaced : db_open_fault::none);
  }
  EXPECT_EQ(folder.get("other.db"), other_before);
  EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"judged.db", "other.db"}));
  EXPECT_EQ(db_rows(folder.file("judged.db"), "select x from t;"), (std::vector<std::string>{"1", "2"}));
}

// A side file that is no regular file is refused unopened, with its name, by a reader and by a
// writer, also where no database stands yet: a FIFO would block the open, and the library would
// make an index beside any of them or remove what stands at a journal's name. A symbolic link is
// none either, whether it leads to a file or nowhere: the library would write its journal
// through it (making the file it leads to) and then remove the link, and a reader would take
// another file for the log. Nothing in the folder is made, changed or removed.
TEST_F(sqlite_wrapper_test, side_files_that_are_no_regular_file_are_refused_unopened) {
  struct odd_case {
    const char* name;
    const char* suffix;
    const char* kind;
  } cases[] = {
      {"log is a FIFO", "-wal", "fifo"},
      {"journal is a FIFO", "-journal", "fifo"},
      {"journal is a folder", "-journal", "folder"},
      {"index is a device", "-shm", "device"},
      {"journal is a link to a file", "-journal", "link"},
      {"log is a link to a file", "-wal", "link"},
      {"journal is a dangling link", "-journal", "dangling link"},
  };
  struct open_case {
    const char* name;
    bool read_only;
    bool database_there;
  } const opens[] = {
      {"read-only", true, true},
      {"read-write", false, true},
      {"read-write, no database yet", false, false},
  };
  for (const odd_case& c : cases) {
    for (const open_case& o : opens) {
      SCOPED_TRACE(std::string(c.name) + ", " + o.name);
      temp_folder here{"telvar_sqlite_side"};
      const std::string path = here.file("case.db");
      if (o.database_there) {
        sqlite_wrapper writer;
        ASSERT_TRUE(writer.open_db(nullptr, path));
        ASSERT_EQ(exec_error(writer.db, "create table t (x);"), "");
      }
      const std::string side = path + c.suffix;
      ASSERT_TRUE(make_irregular_file(side, c.kind));
      const std::vector<std::string> names = folder_names(here.path());
      sqlite_wrapper w;
      EXPECT_FALSE(o.read_only ? w.open_db_readonly(path) : w.open_db(nullptr, path));
      expect_closed(w);
      EXPECT_EQ(w.open_fault, db_open_fault::side_file);
      EXPECT_EQ(w.refused_file, side);
      EXPECT_EQ(folder_names(here.path()), names);
      if (std::string(c.kind) == "link") {
        EXPECT_EQ(here.get("case.db" + std::string(c.suffix) + ".target"), "case notes\n");
      }
      EXPECT_EQ(bound_sqlite_functions(), 0u);
    }
  }
}

// A writer takes no side file for the database's own that cannot be: none beside a database
// that holds nothing yet (none, or an empty file: the library would delete it), and no log
// beside a database not in write-ahead mode (the library would take another database's pages
// for its own). Such an open is refused before anything is read or written, naming the file and
// why, and the folder stays byte for byte. An index beside a database in the ordinary journal
// mode is none the library reads, and a database's own log is its own.
TEST_F(sqlite_wrapper_test, side_files_that_cannot_be_the_databases_own_are_refused_untouched) {
  // A database in the ordinary journal mode, and another's log kept by an open connection.
  sqlite3* made = open_writer(folder.file("plain.db"), "create table t (x); insert into t values (1);");
  ASSERT_NE(made, nullptr);
  sqlite3_close(made);
  sqlite3* other = open_writer(folder.file("other.db"), "pragma journal_mode = wal; pragma wal_autocheckpoint = 0; "
                                                         "create table foreign_rows (x); insert into foreign_rows values (1);");
  ASSERT_NE(other, nullptr);
  const std::string plain = folder.get("plain.db");
  const std::string log = folder.get("other.db-wal");
  const std::string logged = folder.get("other.db");
  sqlite3_close(other);
  ASSERT_FALSE(log.empty());
  enum class database { none, empty, rollback, write_ahead };
  struct side_case {
    const char* name;
    database stands;
    const char* suffix;
    const char* why;  // null: opened
  } const cases[] = {
      {"a journal where no database is", database::none, "-journal", "the database holds nothing yet"},
      {"an index where no database is", database::none, "-shm", "the database holds nothing yet"},
      {"a log beside an empty file", database::empty, "-wal", "the database holds nothing yet"},
      {"a journal beside an empty file", database::empty, "-journal", "the database holds nothing yet"},
      {"a log beside a database not in write-ahead mode", database::rollback, "-wal",
       "the database is not in write-ahead mode"},
      {"an index beside a database not in write-ahead mode", database::rollback, "-shm", nullptr},
      {"a log beside its database", database::write_ahead, "-wal", nullptr},
  };
  for (const side_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_folder here{"telvar_sqlite_own"};
    const std::string path = here.file("case.db");
    if (c.stands == database::empty) here.put("case.db", "");
    if (c.stands == database::rollback) here.put("case.db", plain);
    if (c.stands == database::write_ahead) here.put("case.db", logged);
    here.put(std::string("case.db") + c.suffix, std::string(c.suffix) == "-wal" ? log : "another file\n");
    const std::vector<std::string> names = folder_names(here.path());
    sqlite_wrapper w;
    EXPECT_EQ(w.open_db(nullptr, path), c.why == nullptr);
    if (c.why == nullptr) {
      EXPECT_EQ(first_number(w.db, "select count(*) from sqlite_master;"), 1);
      continue;
    }
    expect_closed(w);
    EXPECT_EQ(w.open_fault, db_open_fault::foreign_side_file);
    EXPECT_EQ(w.refused_file, path + c.suffix);
    EXPECT_EQ(w.open_error, c.why);
    EXPECT_EQ(folder_names(here.path()), names);
    EXPECT_EQ(here.get("case.db" + std::string(c.suffix)), std::string(c.suffix) == "-wal" ? log : "another file\n");
    if (c.stands == database::rollback) {
      EXPECT_EQ(here.get("case.db"), plain);
    }
  }
}

// A writer holds the folder its database is in: the library makes, syncs and removes the
// journal there and asks there whether the database moved, so that the folder moved away and a
// link to another put at its name changes nothing (the other folder's files of those names stay
// as they are). What is put at the journal's name meanwhile must be a regular file of one name:
// a link, another name of a file or a FIFO fails the write, named, and the file it leads to
// stays. Another file put at the database's name fails the next write, as having been put there.
TEST_F(sqlite_wrapper_test, a_writer_keeps_its_side_files_in_the_folder_it_holds) {
  std::filesystem::create_directories(folder.file("d"));
  std::filesystem::create_directories(folder.file("victims"));
  for (const char* suffix : {"", "-journal", "-wal"}) folder.put(std::string("victims/case.db") + suffix, "theirs\n");
  const std::string path = folder.file("d/case.db");
  sqlite_wrapper w;
  ASSERT_TRUE(w.open_db(nullptr, path));
  ASSERT_EQ(exec_error(w.db, "create table t (x); insert into t values (1);"), "");
  std::filesystem::rename(folder.file("d"), folder.file("d.moved"));
  std::filesystem::create_directory_symlink(folder.file("victims"), folder.file("d"));
  EXPECT_EQ(exec_error(w.db, "insert into t values (2);"), "");
  std::string not_known;
  EXPECT_EQ(moved_database_text(w.db, not_known), "");
  EXPECT_EQ(not_known, "");
  EXPECT_EQ(folder_names(folder.file("d.moved")), std::vector<std::string>{"case.db"});

  struct put_case {
    const char* kind;
    const char* cause;
  } const puts[] = {
      {"link", "is a symbolic link"},
      {"hard link", "has other names (hard links)"},
      {"fifo", "is no regular file"},
  };
  const std::string journal = folder.file("d.moved/case.db-journal");
  for (const put_case& c : puts) {
    SCOPED_TRACE(std::string("a ") + c.kind + " at the journal's name");
    if (std::string(c.kind) == "link") std::filesystem::create_symlink(folder.file("victims/case.db-journal"), journal);
    if (std::string(c.kind) == "hard link") std::filesystem::create_hard_link(folder.file("victims/case.db-journal"), journal);
    if (std::string(c.kind) == "fifo") {
      ASSERT_TRUE(make_irregular_file(journal, "fifo"));
    }
    forget_file_failures(w.db);
    EXPECT_NE(exec_error(w.db, "insert into t values (3);"), "");
    EXPECT_EQ(w.failure_text(), path + "-journal " + c.cause);
    std::filesystem::remove(journal);
  }
  EXPECT_EQ(first_number(w.db, "select count(*) from t;"), 2);

  folder.put("other.db", "another file\n");
  std::filesystem::rename(folder.file("other.db"), folder.file("d.moved/case.db"));
  const std::string moved = "the database was moved, or another file was put in its place, as it was written";
  EXPECT_EQ(moved_database_text(w.db, not_known), moved);
  EXPECT_EQ(not_known, "");
  forget_file_failures(w.db);
  EXPECT_NE(exec_error(w.db, "insert into t values (4);"), "");
  EXPECT_EQ(w.failure_text(), moved);
  w.close();
  EXPECT_EQ(folder.get("d.moved/case.db"), "another file\n");
  for (const char* suffix : {"", "-journal", "-wal"}) {
    EXPECT_EQ(folder.get(std::string("victims/case.db") + suffix), "theirs\n") << suffix;
  }
  EXPECT_EQ(folder_names(folder.file("victims")), (std::vector<std::string>{"case.db", "case.db-journal", "case.db-wal"}));
}

// Every refused open leaves the object closed and the table cleared, and damages nothing.
TEST_F(sqlite_wrapper_test, refused_opens_leave_the_object_closed_and_the_file_untouched) {
  const std::string text = "name,value\nnot,a database at all, but long enough to have a header...\n";
  folder.put("notes.txt", std::string(text).append(200, 'x'));
  folder.put("blocker", "a file where a folder is needed");
  struct open_case {
    const char* name;
    std::string path;
    bool read_only;
    bool file_must_not_appear;
  };
  const open_case cases[] = {
      {"empty path read-write", "", false, false},
      {"empty path read-only", "", true, false},
      {"missing file read-only", folder.file("missing.db"), true, true},
      {"missing folder read-only", folder.file("nope/missing.db"), true, true},
      {"text file read-write", folder.file("notes.txt"), false, false},
      {"text file read-only", folder.file("notes.txt"), true, false},
      {"folder cannot be made", folder.file("blocker/sub/x.db"), false, true},
      {"a folder, not a file", folder.path(), true, false},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite_wrapper w;
    const bool opened = c.read_only ? w.open_db_readonly(c.path) : w.open_db(nullptr, c.path);
    EXPECT_FALSE(opened);
    expect_closed(w);
    EXPECT_EQ(w.db_path, c.path);
    EXPECT_EQ(bound_sqlite_functions(), 0u);
    if (c.file_must_not_appear) {
      EXPECT_FALSE(std::filesystem::exists(c.path));
    }
  }
  EXPECT_EQ(folder.get("notes.txt"), std::string(text).append(200, 'x'));
}

// A database the process may only read must not be taken for writing: every later write would
// fail. Run in a child that drops root, which would ignore the file's mode.
TEST_F(sqlite_wrapper_test, write_protected_database_opens_only_for_reading) {
  const std::string path = folder.file("locked.db");
  {
    sqlite_wrapper w;
    ASSERT_TRUE(w.open_db(nullptr, path));
    ASSERT_EQ(exec_error(w.db, "create table t (x integer);"), "");
  }
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto as_other_user = [&path]() -> int {
    if (geteuid() == 0 && setuid(65534) != 0) return 3;
    sqlite_wrapper w;
    if (w.open_db(nullptr, path)) return 1;
    if (w.db_open != 0 || w.db != nullptr || bound_sqlite_functions() != 0) return 2;
    return w.open_db_readonly(path) ? 0 : 4;
  };
  EXPECT_EXIT(std::exit(as_other_user()), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(db_rows(path, "select count(*) from t;"), std::vector<std::string>{"0"});
}

TEST_F(sqlite_wrapper_test, reopen_closes_the_first_database_and_resets_runtime) {
  const std::string first = folder.file("first.db");
  sqlite_wrapper w;
  ASSERT_TRUE(w.open_db(nullptr, first));
  w.runtime = 1234;
  ASSERT_GT(open_descriptors(first), 0);
  ASSERT_TRUE(w.open_db_readonly(first));
  ASSERT_TRUE(w.open_db(nullptr, folder.file("second.db")));
  EXPECT_EQ(w.runtime, 0u);
  EXPECT_EQ(w.db_path, folder.file("second.db"));
  EXPECT_EQ(open_descriptors(first), 0);
  w.close();
  EXPECT_EQ(bound_sqlite_functions(), 0u);
}

TEST_F(sqlite_wrapper_test, close_on_a_never_opened_object_leaves_the_table_alone) {
  sqlite_wrapper open_one;
  ASSERT_TRUE(open_one.open_db(nullptr, folder.file("x.db")));
  sqlite_wrapper never_opened;
  never_opened.close();
  EXPECT_EQ(bound_sqlite_functions(), sqlite_function_table::entry_count);
}

// The table is shared: closing one connection must not pull the functions from under another
// one that is still open.
TEST_F(sqlite_wrapper_test, closing_one_connection_keeps_the_table_for_another_open_one) {
  sqlite_wrapper a;
  ASSERT_TRUE(a.open_db(nullptr, folder.file("a.db")));
  {
    sqlite_wrapper b;
    ASSERT_TRUE(b.open_db(nullptr, folder.file("b.db")));
    sqlite_wrapper refused;
    EXPECT_FALSE(refused.open_db_readonly(folder.file("missing.db")));
  }
  ASSERT_EQ(bound_sqlite_functions(), sqlite_function_table::entry_count);
  char* error = nullptr;
  EXPECT_EQ(sqlite_functions.exec(a.db, "create table t (x);", nullptr, nullptr, &error), SQLITE_OK);
  sqlite3_free(error);
  a.close();
  EXPECT_EQ(bound_sqlite_functions(), 0u);
}

TEST_F(sqlite_wrapper_test, destruction_closes_the_database) {
  const std::string path = folder.file("d.db");
  {
    sqlite_wrapper w;
    ASSERT_TRUE(w.open_db(nullptr, path));
    ASSERT_GT(open_descriptors(path), 0);
  }
  EXPECT_EQ(open_descriptors(path), 0);
  EXPECT_EQ(bound_sqlite_functions(), 0u);
}

// A statement left unfinalized makes a plain close refuse; the connection must still be
// released (once the statement is gone), not leaked with its file.
TEST_F(sqlite_wrapper_test, close_with_an_unfinalized_statement_still_releases_the_connection) {
  const std::string path = folder.file("s.db");
  sqlite_wrapper w;
  ASSERT_TRUE(w.open_db(nullptr, path));
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(w.db, "select 1;", -1, &statement, nullptr), SQLITE_OK);
  w.close();
  expect_closed(w);
  EXPECT_EQ(bound_sqlite_functions(), 0u);
  sqlite3_finalize(statement);
  EXPECT_EQ(open_descriptors(path), 0);
}

}  // namespace
