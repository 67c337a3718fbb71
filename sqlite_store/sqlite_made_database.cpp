#include "sqlite_store/sqlite_made_database.h"

#include <sqlite3.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "framework/io/qz_platform.h"
#include "framework/io/uni_fileio.h"
#include "sqlite_store/sqlite_file_watch.h"
#include "sqlite_store/sqlite_wrapper.h"

namespace {

constexpr std::string_view database_opening{"SQLite format 3\0", 16};

// Whether the file made opens as an SQLite database, read through its folder; error is set
// where it could not be opened or read.
bool opens_as_database(const made_file& made, int& error) {
  uni::fileio file;
  char opening[16] = {};
  u32 got = sizeof opening;
  if (!file.open_read_at(made.folder, made.name)) {
    error = file.error;
    return false;
  }
  if (!file.read_next(opening, got)) {
    error = file.error != 0 ? file.error : EIO;
    return false;
  }
  return std::string_view(opening, got) == database_opening;
}

// Whether a file the library keeps beside the database made stands there (or cannot be looked
// at, error set): a rollback journal or a log would be taken for another database's once the
// database was gone.
bool side_file_stands(const made_file& made, int& error) {
  for (const char* suffix : database_companion_suffixes) {
    qz_platform::file_status entry;
    if (made.folder.entry_status(made.name + suffix, entry)) return true;
    if (errno != ENOENT) {
      error = errno;
      return true;
    }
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

bool remove_unwritten_database(const made_file& made, made_outcome* stays) {
  int error = 0;
  if (!made.is_set() || side_file_stands(made, error) || !opens_as_database(made, error)) {
    // A file that was looked at and is no such database is not the caller's concern.
    if (error != 0 && stays != nullptr) *stays = {.state = made_state::unknown, .error = error};
    return false;
  }
  // Only a connection that sees the file the library opens can tell that it is made's: a folder
  // swapped on made's path would show the library another database, whose emptiness says
  // nothing of this one.
  const char* const file_system = watched_file_system();
  if (file_system == nullptr || !opens_seen()) return false;
  const auto watch = std::make_shared<file_watch>();
  // The library finds the file, and would find its side files, in made's folder: the connection
  // ends before made does, so the folder is lent, not owned.
  if (folders_held()) {
    watch->hold_folder({std::shared_ptr<const qz_platform::dir_handle>(std::shared_ptr<void>(), &made.folder), made.name,
                        made.path, false});
  }
  sqlite3* db = nullptr;
  int opened = SQLITE_OK;
  {
    const watched_open watched(watch);
    opened = sqlite3_open_v2(made.path.c_str(), &db, SQLITE_OPEN_READWRITE, file_system);
  }
  bool removed = false;
  made_outcome found;
  // A database whose identity could not be read (its status failed) may be made's.
  if (opened == SQLITE_OK && watch->database() == file_identity{0, 0}) {
    found.error = watch->first_error() != 0 ? watch->first_error() : EIO;
  } else if (opened == SQLITE_OK && watch->database() == made.identity) {
    const int locked = sqlite3_exec(db, "begin exclusive;", nullptr, nullptr, nullptr);
    if (locked == SQLITE_OK) {
      if (holds_nothing_written(db)) {
        found = made.take_away();
        removed = found.state == made_state::removed;
      }
      sqlite3_exec(db, "rollback;", nullptr, nullptr, nullptr);
    } else if (locked != SQLITE_BUSY) {
      // Another run that holds it makes it its own; a lock that fails otherwise leaves it unknown.
      found.error = watch->first_error() != 0 ? watch->first_error() : EIO;
    }
  } else if (opened != SQLITE_OK) {
    found.error = watch->first_error() != 0 ? watch->first_error() : EIO;
  }
  sqlite3_close(db);
  // A file looked at and found written, or held by another run, is no concern of the caller's.
  const bool left_unknown = found.state == made_state::unknown || found.state == made_state::kept;
  if (stays != nullptr && left_unknown && found.error != 0) *stays = found;
  return removed;
}
