#include "tool/made_files.h"

#include <fcntl.h>

#include <cerrno>
#include <string_view>

#include "framework/io/qz_platform.h"
#include "framework/io/uni_fileio.h"
#include "sqlite_store/sqlite_wrapper.h"

namespace {

constexpr std::string_view database_opening{"SQLite format 3\0", 16};

// Whether the file made opens as an SQLite database, read through its folder.
bool opens_as_database(const made_file& made) {
  uni::fileio file;
  char opening[16] = {};
  u32 got = sizeof opening;
  return file.open_entry_at(made.folder, made.name, O_RDONLY | O_NOFOLLOW | O_NOCTTY, {}) &&
         file.read_next(opening, got) && std::string_view(opening, got) == database_opening;
}

// Whether a file the library keeps beside the database made stands there: a rollback journal or
// a log would be taken for another database's once the database was gone.
bool side_file_stands(const made_file& made) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    qz_platform::file_status entry;
    if (made.folder.entry_status(made.name + suffix, entry) || errno != ENOENT) return true;
  }
  return false;
}

// Whether the name the library opens leads to the file made: a folder swapped on the way makes
// the library look at another database, whose emptiness says nothing of this one.
bool named_file_is(const made_file& made) {
  qz_platform::file_status named;
  return qz_platform::path_status(made.path, named) && identity_of(named) == made.identity;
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

output_outcome made_files::make_database(const std::string& path, bool with_folder, const run_files* inputs) {
  uni::fileio file;
  made_file made;
  // The database is judged as it stands and left as it is: the library writes it.
  const output_file_rules rules{.inputs = inputs, .empty = false};
  output_outcome outcome = open_output_file(file, path, rules, &made);
  if (outcome.how == output_open::failed && outcome.error == ENOENT && with_folder) {
    std::string folder;
    std::string name;
    qz_platform::split_last_component(path, folder, name);
    qz_platform::dir_handle made_folder;
    if (open_folder_made(folder, made_folder)) outcome = open_output_file(file, path, rules, &made);
  }
  file.close();
  add(std::move(made));
  return outcome;
}

void made_files::add(made_file&& file) {
  if (file.is_set()) files_.push_back(std::move(file));
}

void made_files::remove_unwritten() const {
  for (const made_file& file : files_) {
    i64 size = 0;
    if (!file.stands(size)) continue;
    if (size == 0) {
      file.remove();
      continue;
    }
    if (side_file_stands(file) || !opens_as_database(file) || !named_file_is(file)) continue;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "begin exclusive;", nullptr, nullptr, nullptr) == SQLITE_OK) {
      if (holds_nothing_written(db) && named_file_is(file)) file.remove();
      sqlite3_exec(db, "rollback;", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
  }
}
