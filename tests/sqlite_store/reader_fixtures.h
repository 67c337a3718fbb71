// What the reader tests set up around a database through the library itself: statements run on
// a connection of the test's own (a writer kept open, its rows in a log), a count read back,
// and side files that are no regular file.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// Runs sql on a handle; the library's error text, empty on success.
inline std::string exec_error(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string text = rc == SQLITE_OK ? "" : (error != nullptr ? error : "failed");
  sqlite3_free(error);
  return text;
}

// A connection to path (made when missing) that has run sql, for the caller to close; null when
// the open or sql fails.
inline sqlite3* open_writer(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK && exec_error(db, sql).empty()) return db;
  sqlite3_close(db);
  return nullptr;
}

// The first value of sql's first row as a number; -1 when there is none.
inline int first_number(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  int value = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
    value = sqlite3_column_int(statement, 0);
  sqlite3_finalize(statement);
  return value;
}

// Writes text into a new file at path; false when it cannot be written.
inline bool write_text_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  return static_cast<bool>(out << text);
}

// Puts at path something that is no regular file: a "fifo", a "folder", a "link" to a regular
// file beside it (path + ".target", holding a line of text), a "dangling link" (to path +
// ".nowhere", which is not made) or else a device (a link to /dev/null, which needs no privilege
// to make); false when it cannot be made.
inline bool make_irregular_file(const std::string& path, const std::string& kind) {
  std::error_code failed;
  if (kind == "fifo") return mkfifo(path.c_str(), 0644) == 0;
  if (kind == "folder") return std::filesystem::create_directory(path, failed);
  std::string target = "/dev/null";
  if (kind == "link" || kind == "dangling link") {
    target = std::filesystem::path(path).filename().string() + (kind == "link" ? ".target" : ".nowhere");
    if (kind == "link" && !write_text_file(path + ".target", "case notes\n")) return false;
  }
  std::filesystem::create_symlink(target, path, failed);
  return !failed;
}
