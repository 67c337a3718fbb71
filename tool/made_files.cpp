#include "tool/made_files.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "framework/io/qz_platform.h"
#include "framework/io/qz_portable_dir.h"
#include "framework/io/uni_fileio.h"
#include "framework/text/qz_path.h"
#include "sqlite_store/sqlite_wrapper.h"

namespace {

constexpr std::string_view database_opening{"SQLite format 3\0", 16};

// Whether the file at path opens as an SQLite database.
bool opens_as_database(const std::string& path) {
  uni::fileio file;
  char opening[16] = {};
  u32 got = sizeof opening;
  return file.open_utf8(path, {}) && file.read_next(opening, got) &&
         std::string_view(opening, got) == database_opening;
}

// Whether a file the library keeps beside the database at path stands there: a rollback
// journal or a log would be taken for another database's once the database was gone.
bool side_file_stands(const std::string& path) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    if (entry_stands(path + suffix)) return true;
  }
  return false;
}

// A database this run made holds nothing written when its only tables are the register and the
// run records, set up as it opened, and no run record was added.
constexpr const char* written_objects_query =
    "select (select count(*) from sqlite_master where tbl_name not in ('ref', 'metadata')) + "
    "(select count(*) from metadata);";

// Whether the database open on db holds nothing written (written_objects_query); false when it
// cannot be asked.
bool holds_nothing_written(sqlite3* db) {
  sqlite3_stmt* query = nullptr;
  const bool empty = sqlite3_prepare_v2(db, written_objects_query, -1, &query, nullptr) == SQLITE_OK &&
                     sqlite3_step(query) == SQLITE_ROW && sqlite3_column_type(query, 0) == SQLITE_INTEGER &&
                     sqlite3_column_int64(query, 0) == 0;
  sqlite3_finalize(query);
  return empty;
}

}  // namespace

bool entry_stands(const std::string& path) {
  qz_platform::file_status status;
  return qz_platform::link_status(path, status) || errno != ENOENT;
}

bool made_files::make(const std::string& path, bool with_folder) {
  uni::fileio file;
  bool made = file.create_new_utf8(path, {});
  if (!made && with_folder && file.error == ENOENT) {
    std::string folder;
    std::string name;
    made = split_dir_file(path, folder, name) && make_dir_path(folder) && file.create_new_utf8(path, {});
  }
  qz_platform::file_status status;
  if (!made || !file.stat(status)) return false;
  files_.push_back({path, status.device, status.inode});
  return true;
}

void made_files::note_if_new(const std::string& path, bool stood_before) {
  qz_platform::file_status status;
  if (stood_before || path.empty() || !qz_platform::link_status(path, status)) return;
  files_.push_back({path, status.device, status.inode});
}

bool made_files::still_made(const made_file& file, i64& size) {
  qz_platform::file_status status;
  if (!qz_platform::link_status(file.path, status) || !status.is_regular()) return false;
  size = status.size;
  return status.device == file.device && status.inode == file.inode;
}

void made_files::remove_unwritten() const {
  for (const made_file& file : files_) {
    i64 size = 0;
    if (!still_made(file, size)) continue;
    if (size == 0) {
      unlink(file.path.c_str());
      continue;
    }
    if (side_file_stands(file.path) || !opens_as_database(file.path)) continue;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "begin exclusive;", nullptr, nullptr, nullptr) == SQLITE_OK) {
      if (holds_nothing_written(db) && still_made(file, size)) unlink(file.path.c_str());
      sqlite3_exec(db, "rollback;", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
  }
}
