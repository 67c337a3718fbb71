#include "sqlite_store/sqlite_wrapper.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "framework/io/qz_output_file.h"
#include "framework/io/qz_platform.h"
#include "framework/io/uni_fileio.h"
#include "framework/text/qz_md5.h"
#include "sqlite_store/sqlite_file_watch.h"
#include "sqlite_store/sqlite_unnamed_copy.h"

sqlite_function_table sqlite_functions{};

namespace {

// Connection objects that hold an open handle. The table is shared, so it is cleared only when
// none is left: clearing it under an open connection would leave that one calling through null.
int open_connections = 0;

// Reading the schema makes the library read the file header, which the open itself does not:
// a file that is not a database (or cannot be read) fails here instead of at the first query.
bool database_readable(sqlite3* db) {
  char* error = nullptr;
  const int rc = sqlite_functions.exec(db, "select count(*) from sqlite_master;", nullptr, nullptr, &error);
  sqlite3_free(error);
  return rc == SQLITE_OK;
}

// A database that is read may come from anyone, and its schema is code that runs when it is
// read. The connection runs no function of it that is not harmless (trusted schema off), reads
// no view (one can select rows without end) and lets nothing change the file through it
// (defensive). False when the library refuses a setting.
bool guard_untrusted_schema(sqlite3* db) {
  return sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, static_cast<int*>(nullptr)) == SQLITE_OK &&
         sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, static_cast<int*>(nullptr)) == SQLITE_OK &&
         sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, static_cast<int*>(nullptr)) == SQLITE_OK;
}

// True when the header of the file open on fd may put the library in write-ahead mode (a read
// or write version of 2; the library goes by the read version, a damaged header may hold
// either).
bool write_ahead_header(int fd) {
  unsigned char header[20] = {};
  return fd >= 0 && ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
         (header[18] == 2 || header[19] == 2);
}

// Whether another process holds the write lock the library takes on a database before it makes
// its journal (its reserved lock: one byte after the byte a pending writer locks, at 1 GiB), on
// the database open on fd: a journal beside it then is that writer's, and stays until it commits.
bool reserved_elsewhere(int fd) {
  constexpr off_t reserved_byte = off_t{0x40000000} + 1;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = reserved_byte;
  lock.l_len = 1;
  return fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// The URI that opens db_file as unchanging: the library then takes no lock and opens, makes and
// reads no file beside it.
std::string unchanging_uri(const std::string& db_file) {
  std::string uri = db_file.front() == '/' ? "file://" : "file:";
  for (const char c : db_file) {
    if (c == '%' || c == '?' || c == '#') {
      uri += '%';
      append_hex_bytes(uri, reinterpret_cast<const u8*>(&c), 1, "", false);
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

// What happened to a database the library calls moved (its own words: "attempt to write a
// readonly database").
const char* const moved_database = "the database was moved, or another file was put in its place, as it was written";

// What the library says of the call that failed with code on handle, with the system's word on
// the failed system call behind it when there was one: "unable to open database file (Is a
// directory)". watch is the connection's (null for none): its first failed file call names the
// cause where the library kept another error or none, and a read the device failed, which the
// library may take for a damaged file, is told as the failed read it was; a side file it refused
// or left, or a status it could not read, is told by what happened. A database that was moved or
// replaced is told so, not as the read-only database the library calls it, unless the library
// took a status it could not read for that. A code the library did not set on the handle (a
// check of ours) is told by its own text. Empty without a handle.
std::string failure_text_of(sqlite3* handle, int code, const file_watch* watch) {
  if (handle == nullptr) return std::string();
  const std::string cause = watch != nullptr ? watch->cause() : std::string();
  const int library_code = sqlite3_errcode(handle);
  if ((library_code == SQLITE_OK ? code : sqlite3_extended_errcode(handle)) == SQLITE_READONLY_DBMOVED) {
    return cause.empty() ? std::string(moved_database) : cause;
  }
  std::string text = library_code == SQLITE_OK ? sqlite3_errstr(code) : sqlite3_errmsg(handle);
  const int primary = (library_code == SQLITE_OK ? code : library_code) & 0xff;
  // What the library says after a failed file call may only follow from it: a damaged or foreign
  // file for a read that failed, no transaction to commit after it rolled one back, a database
  // opened read-only after its read-write open failed.
  const bool follows = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_ERROR;
  const int watched_error = watch != nullptr ? watch->first_error() : 0;
  if (watched_error != 0 && follows) text = sqlite3_errstr(watched_error == ENOSPC ? SQLITE_FULL : SQLITE_IOERR);
  const bool file_failure = follows || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL;
  if ((file_failure || primary == SQLITE_READONLY) && !cause.empty()) return cause;
  int system_error = watched_error != 0 && file_failure ? watched_error : sqlite3_system_errno(handle);
  // "database or disk is full" says it already.
  if (system_error == ENOSPC && text == sqlite3_errstr(SQLITE_FULL)) system_error = 0;
  if (system_error != 0) text += " (" + uni::fileio::error_text(system_error) + ")";
  return text;
}

}  // namespace

struct sqlite_wrapper::database_place {
  std::shared_ptr<qz_platform::dir_handle> folder = std::make_shared<qz_platform::dir_handle>();
  std::string entry;  // the database's
  std::string shown;  // the database's name, at its final_path
  std::array<bool, std::size(database_companion_suffixes)> side_stands{};
  std::array<qz_platform::file_status, std::size(database_companion_suffixes)> sides{};
  // Why a side file's status could not be read (unread_status_text); empty when each was. What
  // stands there is not known: it may be a log holding committed rows, or a journal to roll back.
  std::string unread;

  // Opens the folder of final_db (a name at its final_path) for work inside it, with
  // make_folders making it and the folders on the way where it is missing (on the name as it
  // stands: '\\' and '"' are bytes of a name there), and looks at each side file's entry, a
  // link not followed. False when the folder cannot be opened.
  bool open(const std::string& final_db, bool make_folders) {
    std::string folder_path;
    qz_platform::split_last_component(final_db, folder_path, entry);
    shown = final_db;
    if (!qz_platform::is_single_name(entry)) return false;
    bool opened = folder->open_search(folder_path);
    // Nothing stands beside a database in a folder that is not there yet.
    if (!opened && errno == ENOENT && make_folders) opened = open_folder_made(folder_path, *folder);
    if (!opened) return false;
    for (size_t side = 0; side < sides.size(); ++side) {
      side_stands[side] = folder->entry_status(entry + database_companion_suffixes[side], sides[side]);
      if (!side_stands[side] && errno != ENOENT && unread.empty()) {
        unread = unread_status_text(shown + database_companion_suffixes[side], errno);
      }
    }
    return true;
  }

  // The first side file that stands and is no regular file, by its name; empty when there is
  // none. Nothing is opened or followed: opening a FIFO could block the run, and a folder, a
  // device or a socket is no file of the library's, which it would wait on, remove or write
  // over. A symbolic link, whether or not it leads anywhere, is none either: the library would
  // write its journal through it into the file it leads to (making one where it leads nowhere)
  // and then remove the user's link.
  std::string irregular_side() const {
    for (size_t side = 0; side < sides.size(); ++side) {
      if (side_stands[side] && !sides[side].is_regular()) return shown + database_companion_suffixes[side];
    }
    return std::string();
  }

  // The folder as the library is to find the database's files in it, held read-only for a reader:
  // held only where every open and removal of the library's is seen.
  held_folder held(bool reader) const {
    if (!folders_held()) return held_folder{};
    return held_folder{folder, entry, shown, reader};
  }
};

// Refuses what stands beside the database of place (open_fault, refused_file and, for a side file
// that cannot be the database's own, open_error set): a side file or, writing, a database whose
// status could not be read (only open_error set); a side file that is no regular file; then,
// writing, another file at the entry than judged_file, and a side file the library would take
// for the database's own, which no database that holds nothing (none yet, or an empty file) has,
// and no log has beside a database whose header is not in write-ahead mode: the library would
// delete the first, and take another database's log for its own. True when refused.
bool sqlite_wrapper::refused_beside(const database_place& place, bool writing) {
  if (!place.unread.empty()) {
    open_error = place.unread;
    return true;
  }
  refused_file = place.irregular_side();
  if (!refused_file.empty()) {
    open_fault = db_open_fault::side_file;
    return true;
  }
  if (!writing) return false;
  qz_platform::file_status database;
  const bool stands = place.folder->entry_status(place.entry, database);
  if (!stands && errno != ENOENT) {
    // Whether the database holds anything is not known.
    open_error = unread_status_text(place.shown, errno);
    return true;
  }
  if (stands && judged_file != file_identity{0, 0} && identity_of(database) != judged_file) {
    open_fault = db_open_fault::replaced;
    return true;
  }
  const bool any_side = std::find(place.side_stands.begin(), place.side_stands.end(), true) != place.side_stands.end();
  if (!any_side) return false;
  // The database as it stands, read through its entry: its header and its locks.
  const int fd = stands && database.is_regular()
                     ? place.folder->open_entry(place.entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)
                     : -1;
  // Another run that writes a database it made holds its lock while its journal stands.
  const bool holds_nothing = !stands || (database.is_regular() && database.size == 0 && !reserved_elsewhere(fd));
  std::string why;
  size_t side = 0;
  for (; side < place.sides.size() && why.empty(); ++side) {
    if (!place.side_stands[side]) continue;
    if (holds_nothing) {
      why = "the database holds nothing yet";
    } else if (side == log_side && fd >= 0 && !write_ahead_header(fd)) {
      why = "the database is not in write-ahead mode";
    }
  }
  if (fd >= 0) ::close(fd);
  if (why.empty()) return false;
  open_fault = db_open_fault::foreign_side_file;
  refused_file = place.shown + database_companion_suffixes[side - 1];
  open_error = why;
  return true;
}

// Read-only, the library still makes a "-wal" and a "-shm" file beside a database in write-ahead
// mode and leaves them there, and it opens whatever stands at a side file's name: a reader of
// evidence must do neither. A database with a log beside it is read from a private copy of both,
// so that no committed page is missed and whatever the library keeps about the log stays out of
// the folder. One in write-ahead mode without a log holds all of its content in its own file
// and no connection is writing it: it is read as unchanging, which makes no file, beside an
// empty or committed journal too (under its locks the library would make the log). A database
// in the ordinary journal mode is read under the library's locks, which make no file there, so
// that a writer cannot change it under the reader; the library itself refuses a hot journal.
sqlite_wrapper::read_route sqlite_wrapper::choose_read_route(const std::string& db_file) {
  qz_platform::file_status status;
  // The library would create a missing file, and wait on a FIFO; a reader must do neither.
  if (!qz_platform::path_status(db_file, status)) {
    open_error = uni::fileio::error_text(errno);
    return read_route::refused;
  }
  if (!status.is_regular()) {
    open_error = status.is_directory() ? uni::fileio::error_text(EISDIR)
                 : status.is_fifo()    ? uni::fileio::error_text(uni::fileio::refused_fifo)
                                       : std::string("it is no regular file");
    return read_route::refused;
  }
  database_place place;
  const bool place_open = place.open(db_file, false);
  if (place_open && refused_beside(place, false)) return read_route::refused;
  // Whatever the library finds at the database's name as it opens it, it makes, writes and
  // removes nothing beside it.
  held_ = place.held(true);
  const bool has_log = place.side_stands[log_side];
  const bool has_journal = place.side_stands[journal_side];
  if (has_log) return read_route::private_copy;
  // The header read through the entry of the folder held, where it could be opened.
  const int file = place_open ? place.folder->open_entry(place.entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)
                              : qz_platform::open_read_only(db_file);
  const bool write_ahead = write_ahead_header(file);
  if (file >= 0) ::close(file);
  if (!write_ahead) return read_route::under_locks;
  if (has_journal && journal_may_be_hot(db_file + "-journal")) {
    open_fault = db_open_fault::hot_journal;
    return read_route::refused;
  }
  return read_route::unchanging;
}

bool is_database_file(const std::string& path, const std::string& db_file) {
  return qz_platform::same_place_or_companion(path, db_file, database_companion_suffixes);
}

sqlite_wrapper::sqlite_wrapper() : db_open(0), read_only(0), db(nullptr), runtime(0) {}

sqlite_wrapper::~sqlite_wrapper() { close(); }

bool journal_may_be_hot(const std::string& journal) {
  const int file = qz_platform::open_read_only(journal);
  if (file < 0) return false;
  unsigned char first = 0;
  const ssize_t got = pread(file, &first, 1, 0);
  ::close(file);
  return got == 1 && first != 0;
}

bool sqlite_wrapper::load_functions(void*) {
  // A connection here is only ever used by one thread at a time: the library need not lock
  // around every call (a bound value cost a lock and an unlock). Possible only before the
  // library starts; later calls are refused by it and change nothing.
  static const bool configured = sqlite3_config(SQLITE_CONFIG_MULTITHREAD) == SQLITE_OK;
  (void)configured;
  sqlite_function_table& t = sqlite_functions;
  t.exec = &sqlite3_exec;
  t.open = &sqlite3_open;
  t.open_v2 = &sqlite3_open_v2;
  t.close = &sqlite3_close;
  t.prepare_v2 = &sqlite3_prepare_v2;
  t.bind_blob = &sqlite3_bind_blob;
  t.bind_double = &sqlite3_bind_double;
  t.bind_int = &sqlite3_bind_int;
  t.bind_int64 = &sqlite3_bind_int64;
  t.bind_text = &sqlite3_bind_text;
  t.step = &sqlite3_step;
  t.finalize = &sqlite3_finalize;
  t.column_count = &sqlite3_column_count;
  t.column_name = &sqlite3_column_name;
  t.column_type = &sqlite3_column_type;
  t.column_bytes = &sqlite3_column_bytes;
  t.column_int64 = &sqlite3_column_int64;
  t.column_double = &sqlite3_column_double;
  t.column_text = &sqlite3_column_text;
  t.column_blob = &sqlite3_column_blob;
  t.last_insert_rowid = &sqlite3_last_insert_rowid;
  t.errmsg = &sqlite3_errmsg;
  t.reset = &sqlite3_reset;
  t.clear_bindings = &sqlite3_clear_bindings;
  t.get_autocommit = &sqlite3_get_autocommit;
  return true;
}

void sqlite_wrapper::unload_functions() {
  handle = nullptr;
  if (open_connections == 0) sqlite_functions = sqlite_function_table{};
}

void sqlite_wrapper::mark_open() {
  db_open = 1;
  if (!counted_open_) ++open_connections;
  counted_open_ = true;
}

void sqlite_wrapper::reset_fields() {
  db_open = 0;
  read_only = 0;
  db = nullptr;
  db_path.clear();
  runtime = 0;
  open_fault = db_open_fault::none;
  refused_file.clear();
  read_route_ = read_route::under_locks;
  copy_.reset();
  held_ = held_folder{};
}

bool sqlite_wrapper::open_db(u64*, const std::string& db_file, const std::string&) {
  if (db_open && db != nullptr) close_db();
  reset_fields();
  open_error.clear();
  if (!db_file.empty()) {
    db_path = db_file;
    // The library keeps its side files beside the file a name finally leads to (links followed).
    // One it must not touch, or must not take for the database's, refuses the open before
    // anything is read or written. A folder that cannot be made or opened shows up as a failed
    // open below.
    database_place place;
    const bool placed = place.open(qz_platform::final_path(db_file), true);
    // The library is set up (load_functions) before anything else of it is asked: its threading
    // mode can be chosen only then.
    if ((!placed || !refused_beside(place, true)) && load_functions(nullptr)) {
      if (placed) held_ = place.held(false);
      if (sqlite_open(&db, db_path, false)) mark_open();
    }
  }
  if (db_open) return true;
  close_db();
  unload_functions();
  return false;
}

bool sqlite_wrapper::open_db_readonly(const std::string& db_file, const std::string&) {
  if (db_open && db != nullptr) close_db();
  reset_fields();
  open_error.clear();
  if (!db_file.empty() && load_functions(nullptr)) {
    // The library keeps its side files beside the file a name finally leads to (links followed).
    const std::string read_file = qz_platform::final_path(db_file);
    read_route_ = choose_read_route(read_file);
    if (read_route_ == read_route::private_copy) {
      held_ = held_folder{};
      copy_ = std::make_unique<unnamed_copy>();
      if (copy_file_system() == nullptr || !copy_->make(read_file)) {
        open_fault = db_open_fault::private_copy;
        read_route_ = read_route::refused;
      }
    }
    if (read_route_ != read_route::refused && sqlite_open(&db, read_file, true)) mark_open();
  }
  if (!db_file.empty()) db_path = db_file;
  if (db_open) return true;
  close_db();
  copy_.reset();
  unload();
  unload_functions();
  return false;
}

bool sqlite_wrapper::sqlite_open(sqlite3** out, const std::string& db_file, bool read_only_open) {
  read_only = read_only_open ? 1 : 0;
  if (out == nullptr || sqlite_functions.open == nullptr || sqlite_functions.open_v2 == nullptr ||
      sqlite_functions.close == nullptr) {
    return false;
  }
  *out = nullptr;
  int rc = SQLITE_OK;
  // Every file the connection opens is watched for the cause of a failure, which the library
  // does not always keep.
  watch_ = std::make_shared<file_watch>();
  watch_->hold_folder(held_);
  const watched_open watched(watch_);
  const char* const file_system = watched_file_system();
  const bool judged = !read_only_open && judged_file != file_identity{0, 0};
  if (!read_only_open) {
    // A judged file stood (or was made) already: what stands at its name is opened, never made.
    rc = sqlite_functions.open_v2(db_file.c_str(), out, SQLITE_OPEN_READWRITE | (judged ? 0 : SQLITE_OPEN_CREATE),
                                  file_system);
  } else if (read_route_ == read_route::private_copy && copy_ != nullptr) {
    rc = sqlite_functions.open_v2(copy_->name().c_str(), out, SQLITE_OPEN_READONLY, copy_file_system());
  } else if (read_route_ == read_route::unchanging && !db_file.empty()) {
    rc = sqlite_functions.open_v2(unchanging_uri(db_file).c_str(), out, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                  file_system);
  } else {
    rc = sqlite_functions.open_v2(db_file.c_str(), out, SQLITE_OPEN_READONLY, file_system);
  }
  // The library opens by name what the caller judged: a file renamed into its place since is
  // refused before anything is read (a read may roll a journal back) or written.
  if (rc == SQLITE_OK && judged && opens_seen() && watch_->database() != judged_file) {
    open_fault = db_open_fault::replaced;
    sqlite_functions.close(*out);
    *out = nullptr;
    return false;
  }
  // From the first read on: a run that opens a database while another one commits to it waits
  // for that commit instead of finding the database unreadable.
  if (rc == SQLITE_OK) sqlite3_busy_timeout(*out, database_busy_wait_ms);
  if (rc == SQLITE_OK && read_only_open && !guard_untrusted_schema(*out)) rc = SQLITE_ERROR;
  if (rc == SQLITE_OK && !database_readable(*out)) {
    // A read-only connection cannot roll an interrupted write back, and refuses to read past it.
    if (sqlite3_extended_errcode(*out) == SQLITE_READONLY_ROLLBACK) open_fault = db_open_fault::hot_journal;
    rc = SQLITE_NOTADB;
  }
  // The library quietly opens a write-protected file read-only; every later write would fail.
  if (rc == SQLITE_OK && !read_only_open && sqlite3_db_readonly(*out, "main") == 1) rc = SQLITE_READONLY;
  if (rc == SQLITE_OK) return true;
  open_error = failure_text_of(*out, rc, watch_.get());
  sqlite_functions.close(*out);
  *out = nullptr;
  return false;
}

void sqlite_wrapper::note_open_error() {
  // What went wrong first is the cause; what fails after it only follows from it.
  if (open_error.empty()) open_error = failure_text();
}

std::string sqlite_wrapper::failure_text() const { return library_failure_text(db); }

std::string library_failure_text(sqlite3* db) {
  const int code = db != nullptr ? sqlite3_errcode(db) : SQLITE_OK;
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return std::string();
  return failure_text_of(db, code, watch_of(db));
}

std::string moved_database_text(sqlite3* db, std::string& not_known) {
  not_known.clear();
  const file_watch* watch = watch_of(db);
  if (watch == nullptr) return std::string();
  switch (look_at_entry(*watch)) {
    case database_at_entry::still:
      return std::string();
    case database_at_entry::gone:
      return moved_database;
    case database_at_entry::unread:
      not_known = unread_status_text(watch->shown_name(file_watch::database_part), errno);
      return std::string();
  }
  return std::string();
}

void forget_file_failures(sqlite3* db) {
  file_watch* watch = watch_of(db);
  if (watch != nullptr) watch->clear();
}

void sqlite_wrapper::close_db() {
  if (db == nullptr || sqlite_functions.close == nullptr) return;
  finalize_kept_statements();
  // A statement someone left unfinalized makes the plain close refuse and keep the connection;
  // the deferred close releases it once that statement is finalized.
  if (sqlite_functions.close(db) != SQLITE_OK) sqlite3_close_v2(db);
  if (counted_open_) --open_connections;
  counted_open_ = false;
  reset_fields();
}

void sqlite_wrapper::close() {
  if (!db_open || db == nullptr || sqlite_functions.close == nullptr) return;
  close_db();
  unload_functions();
  reset_fields();
}
