#include "sqlite_store/sqlite_file_watch.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/io/qz_output_file.h"
#include "framework/io/qz_platform.h"
#include "sqlite_store/sqlite_wrapper.h"
#include "tests/sqlite_store/reader_fixtures.h"
#include "tests/text/temp_folder.h"

namespace {

// A connection to path through the watching file system, under whatever watch this thread's
// watched open puts in place; null when it cannot be opened.
sqlite3* open_watched(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, watched_file_system()) == SQLITE_OK) return db;
  sqlite3_close(db);
  return nullptr;
}

file_identity identity_at(const std::string& path) {
  qz_platform::file_status status;
  return qz_platform::path_status(path, status) ? identity_of(status) : file_identity{0, 0};
}

// A watched open puts back, as it ends, the watch it found: a database opened inside another
// database's watched open reports to its own watch, one opened after it to the outer one's, and
// one opened once both ended to none.
TEST(watched_open, puts_back_the_watch_it_found) {
  ASSERT_NE(watched_file_system(), nullptr);
  temp_folder folder{"telvar_file_watch"};
  for (const char* name : {"outer.db", "inner.db", "after.db", "unwatched.db"}) {
    sqlite3_close(open_writer(folder.file(name), "create table t (x);"));
  }
  const auto outer = std::make_shared<file_watch>();
  const auto inner = std::make_shared<file_watch>();
  sqlite3* outer_db = nullptr;
  sqlite3* inner_db = nullptr;
  sqlite3* after_db = nullptr;
  {
    const watched_open outer_open(outer);
    outer_db = open_watched(folder.file("outer.db"));
    {
      const watched_open inner_open(inner);
      inner_db = open_watched(folder.file("inner.db"));
    }
    after_db = open_watched(folder.file("after.db"));
  }
  sqlite3* const unwatched_db = open_watched(folder.file("unwatched.db"));
  EXPECT_EQ(watch_of(outer_db), outer.get());
  EXPECT_EQ(watch_of(inner_db), inner.get());
  EXPECT_EQ(watch_of(after_db), outer.get());
  EXPECT_EQ(watch_of(unwatched_db), nullptr);
  if (opens_seen()) {
    EXPECT_EQ(inner->database(), identity_at(folder.file("inner.db")));
    EXPECT_EQ(outer->database(), identity_at(folder.file("after.db")));
  }
  for (sqlite3* db : {outer_db, inner_db, after_db, unwatched_db}) sqlite3_close(db);
}

// The library's own system calls that write into a file, or the one that removes a file, swapped
// while this lives for calls that fail with EIO on the file at path (the library keeps one table
// of them for the process: what it held before is put back).
class failing_calls_on {
 public:
  failing_calls_on(const std::string& path, bool removal) : vfs_(sqlite3_vfs_find(nullptr)) {
    failing_path_ = path;
    removal_fails_ = removal;
    swap("write", failing_write, kept_write_);
    swap("pwrite", failing_pwrite, kept_pwrite_);
    swap("pwrite64", failing_pwrite64, kept_pwrite64_);
    swap("unlink", failing_unlink, kept_unlink_);
  }
  ~failing_calls_on() {
    put_back("write", kept_write_);
    put_back("pwrite", kept_pwrite_);
    put_back("pwrite64", kept_pwrite64_);
    put_back("unlink", kept_unlink_);
    failing_path_.clear();
  }
  failing_calls_on(const failing_calls_on&) = delete;
  failing_calls_on& operator=(const failing_calls_on&) = delete;

 private:
  using write_call = ssize_t (*)(int, const void*, size_t);
  using pwrite_call = ssize_t (*)(int, const void*, size_t, off_t);
  using pwrite64_call = ssize_t (*)(int, const void*, size_t, off64_t);
  using unlink_call = int (*)(const char*);

  // The library calls these from C, without an object: what they need is the class's.
  static inline std::string failing_path_;
  static inline bool removal_fails_ = false;
  static inline write_call kept_write_ = nullptr;
  static inline pwrite_call kept_pwrite_ = nullptr;
  static inline pwrite64_call kept_pwrite64_ = nullptr;
  static inline unlink_call kept_unlink_ = nullptr;

  // Whether a write into fd fails: it is open on the failing file; errno EIO then.
  static bool fails(int fd) {
    if (removal_fails_) return false;
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0 || failing_path_ != std::string(target, static_cast<size_t>(length))) return false;
    errno = EIO;
    return true;
  }
  static ssize_t failing_write(int fd, const void* data, size_t size) {
    return fails(fd) ? -1 : kept_write_(fd, data, size);
  }
  static ssize_t failing_pwrite(int fd, const void* data, size_t size, off_t at) {
    return fails(fd) ? -1 : kept_pwrite_(fd, data, size, at);
  }
  static ssize_t failing_pwrite64(int fd, const void* data, size_t size, off64_t at) {
    return fails(fd) ? -1 : kept_pwrite64_(fd, data, size, at);
  }
  static int failing_unlink(const char* path) {
    if (!removal_fails_ || failing_path_ != path) return kept_unlink_(path);
    errno = EIO;
    return -1;
  }

  template <class call>
  void swap(const char* name, call own, call& kept) {
    kept = reinterpret_cast<call>(vfs_->xGetSystemCall(vfs_, name));
    if (kept != nullptr) vfs_->xSetSystemCall(vfs_, name, reinterpret_cast<sqlite3_syscall_ptr>(own));
  }
  template <class call>
  void put_back(const char* name, call kept) {
    if (kept != nullptr) vfs_->xSetSystemCall(vfs_, name, reinterpret_cast<sqlite3_syscall_ptr>(kept));
  }

  sqlite3_vfs* vfs_;
};

// A journal's failed write or removal is noted on the watch of the database it belongs to, and
// on no other connection's: one writing another database at the same time, or a later
// connection of the same database (its journal has that database's names). A journal is matched
// to its database by the library's own file object of the database when it is opened, and by
// its name when it is removed.
TEST(file_watch, a_failed_journal_call_is_noted_on_its_own_databases_watch) {
  ASSERT_NE(watched_file_system(), nullptr);
  if (!opens_seen()) GTEST_SKIP() << "the library's opens cannot be swapped";
  struct journal_case {
    const char* name;
    bool removal;        // the journal's removal fails, else a write into it
    bool hold_folders;   // each connection holds its database's folder
    bool same_database;  // the other connection is a later one of the failing one's database
  } const cases[] = {
      {"a write, beside another database being written", false, false, false},
      {"a write, folders held, beside another database being written", false, true, false},
      {"a write, folders held, beside a later connection of the same database", false, true, true},
      {"a removal, beside another database being written", true, false, false},
      {"a removal, beside a later connection of the same database", true, false, true},
  };
  for (const journal_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_folder folder{"telvar_file_watch"};
    for (const char* name : {"a.db", "b.db"}) sqlite3_close(open_writer(folder.file(name), "create table t (x);"));
    const std::string other_name = c.same_database ? "a.db" : "b.db";
    auto place = std::make_shared<qz_platform::dir_handle>();
    ASSERT_TRUE(place->open_search(folder.path()));
    const auto watched = [&](const std::string& name, std::shared_ptr<file_watch>& watch) {
      watch = std::make_shared<file_watch>();
      if (c.hold_folders && folders_held()) watch->hold_folder({place, name, name, false});
      const watched_open open(watch);
      return open_watched(folder.file(name));
    };
    std::shared_ptr<file_watch> failing_watch;
    std::shared_ptr<file_watch> other_watch;
    sqlite3* const failing = watched("a.db", failing_watch);
    sqlite3* const other = watched(other_name, other_watch);
    ASSERT_NE(failing, nullptr);
    ASSERT_NE(other, nullptr);
    // The other connection holds its journal open meanwhile, or has read the same database.
    ASSERT_EQ(exec_error(other, c.same_database ? "select count(*) from t;" : "begin; insert into t values (1);"), "");
    {
      const failing_calls_on failing_journal(std::filesystem::canonical(folder.path()).string() + "/a.db-journal",
                                             c.removal);
      EXPECT_NE(exec_error(failing, "insert into t values (2);"), "");
    }
    EXPECT_EQ(failing_watch->first_error(), EIO);
    EXPECT_NE(library_failure_text(failing).find("(Input/output error)"), std::string::npos)
        << library_failure_text(failing);
    EXPECT_EQ(other_watch->first_error(), 0);
    if (!c.same_database) {
      EXPECT_EQ(exec_error(other, "commit;"), "");
    }
    EXPECT_EQ(other_watch->first_error(), 0);
    sqlite3_close(failing);
    sqlite3_close(other);
  }
}

}  // namespace
