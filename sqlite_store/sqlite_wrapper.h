// The store's connection to one SQLite database and the process-wide table of library entry
// points through which all store code calls SQLite. An open fills the table; the last open
// connection to close (or a failed open while none is open) clears it. Nothing here prints.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <string>

#include "framework/io/qz_libload.h"
#include "framework/io/qz_output_file.h"
#include "framework/text/qz_types.h"
#include "sqlite_store/sqlite_file_watch.h"

class file_watch;
class unnamed_copy;

// The 24 library functions the store calls, in binding order. Every call reads its pointer here
// at the time of the call; a null entry means no connection has bound the library.
struct sqlite_function_table {
  decltype(&sqlite3_exec) exec;
  decltype(&sqlite3_open) open;
  decltype(&sqlite3_open_v2) open_v2;
  decltype(&sqlite3_close) close;
  decltype(&sqlite3_prepare_v2) prepare_v2;
  decltype(&sqlite3_bind_blob) bind_blob;
  decltype(&sqlite3_bind_double) bind_double;
  decltype(&sqlite3_bind_int) bind_int;
  decltype(&sqlite3_bind_int64) bind_int64;
  decltype(&sqlite3_bind_text) bind_text;
  decltype(&sqlite3_step) step;
  decltype(&sqlite3_finalize) finalize;
  decltype(&sqlite3_column_count) column_count;
  decltype(&sqlite3_column_name) column_name;
  decltype(&sqlite3_column_type) column_type;
  decltype(&sqlite3_column_bytes) column_bytes;
  decltype(&sqlite3_column_int64) column_int64;
  decltype(&sqlite3_column_double) column_double;
  decltype(&sqlite3_column_text) column_text;
  decltype(&sqlite3_column_blob) column_blob;
  decltype(&sqlite3_last_insert_rowid) last_insert_rowid;
  decltype(&sqlite3_errmsg) errmsg;
  decltype(&sqlite3_reset) reset;
  decltype(&sqlite3_clear_bindings) clear_bindings;
  decltype(&sqlite3_get_autocommit) get_autocommit;

  static constexpr size_t entry_count = 25;
};

// The one table of the process; all entries null until the first open.
extern sqlite_function_table sqlite_functions;

// How long every connection waits for another connection's lock (another run, a user's query)
// before a read or write fails as busy, in milliseconds.
inline constexpr int database_busy_wait_ms = 5000;

// Whether writing path would write db_file or one of the files the library keeps beside it, those
// beside the file db_file finally leads to (qz_platform::same_place_or_companion: links followed).
bool is_database_file(const std::string& path, const std::string& db_file);

// What the library says of the last call on db, when it failed, in its words and the system's on
// the first file call that failed ("disk I/O error (Input/output error)"); empty when that call
// did not fail or db is null.
std::string library_failure_text(sqlite3* db);
// The failed file calls of db seen so far are forgotten: the next failure names its own cause.
void forget_file_failures(sqlite3* db);
// Why what db wrote is no longer the file at its name (look_at_entry), in words for a message;
// empty while it is, and where that is not known, not_known then saying why ("the status of
// case.db could not be read: Input/output error"; else emptied). Asked after a commit: the
// library looks only before it writes.
std::string moved_database_text(sqlite3* db, std::string& not_known);

// Whether the rollback journal journal may hold an interrupted write: as the library judges one,
// a journal whose first byte is not zero. An empty journal, or one whose header was zeroed when
// its write committed, holds none.
bool journal_may_be_hot(const std::string& journal);

// Why the last open failed, beyond a missing file or one that is not a database.
enum class db_open_fault {
  none,
  hot_journal,   // read-only: the rollback journal of an interrupted write must be rolled back first
  private_copy,  // read-only: the database and its log could not be copied into the temporary folder
  side_file,     // refused_file, a side file of the database, is no regular file (a link is none)
  foreign_side_file,  // read-write: refused_file cannot be the database's own (open_error says why)
  foreign_schema,  // read-write: its schema would change what is stored (open_error says how)
  replaced,      // read-write: the library opened another file than judged_file
};

// One connection: at most one open database, read-write (file and folders created) or
// read-only (an existing database only). The object owns its handle and closes it when it is
// closed again, reopened or destroyed.
class sqlite_wrapper : public qz_libload_base {
 public:
  sqlite_wrapper();
  ~sqlite_wrapper() override;
  sqlite_wrapper(const sqlite_wrapper&) = delete;
  sqlite_wrapper& operator=(const sqlite_wrapper&) = delete;

  // Binds the linked library's entry points into sqlite_functions (handle unused); true.
  bool load_functions(void* handle) override;
  // Forgets the base's library handle; clears sqlite_functions unless another connection
  // object still holds an open database.
  void unload_functions() override;

  // Opens db_file for reading and writing, creating its folders and the file when missing.
  // False, with the object closed, for an empty name, a folder that cannot be made, a file
  // that is not a database or a file that can only be read; also, before anything is made or
  // opened, for a side file that is no regular file beside the file db_file finally names, a
  // symbolic link included (open_fault side_file: the library would wait on a FIFO, write
  // through a link or remove what stands there); before anything is read or written, for a
  // file at the name, or one the library opened, that is not judged_file, when one is set
  // (open_fault replaced), and for a side file that cannot be the database's own (open_fault
  // foreign_side_file): any beside a database that holds nothing yet (none, or an empty file),
  // a log beside one whose header is not in write-ahead mode. The connection holds the folder
  // the file is in: the library opens, judges and removes the database and its side files
  // there (file_watch::hold_folder). runtime_unused and options are not read.
  virtual bool open_db(u64* runtime_unused, const std::string& db_file,
                       const std::string& options = std::string());
  // Opens an existing database read-only; a missing file, or one that is no regular file, gives
  // false and is never created or opened, as does a file that is not a database. The side files
  // are those beside the file db_file finally names (links followed). No file there is added,
  // changed or removed, in any journal state: a database with a write-ahead log beside it is
  // read from a copy of both in unnamed files of the temporary folder, which no end of the run
  // can leave behind (a log beside an empty database file still counts); one in write-ahead
  // mode without a log is read as it stands, whatever empty or committed journal lies beside
  // it. Refused, with open_fault saying why: a journal that may hold an interrupted write, and
  // a side file that is no regular file (a FIFO, a folder, a device, a symbolic link), which is
  // never opened. The connection holds the folder the file is in: the library makes, writes and
  // removes no side file there, whatever stands at the name when it opens it.
  // The connection treats the schema as untrusted: its functions run only when harmless, a
  // query of a view fails, and nothing is written through it. options is not read.
  virtual bool open_db_readonly(const std::string& db_file, const std::string& options = std::string());

  // The one place that opens through the library: *out = the new handle, verified readable
  // (and, without read_only_open, writable); read-only, db_file is opened the way the last
  // open_db_readonly chose for it (as it stands, from its copy or under the library's locks).
  // On failure *out is closed and set null, false.
  bool sqlite_open(sqlite3** out, const std::string& db_file, bool read_only_open);
  // Keeps in open_error what the library says of its last call on the open handle (as
  // failure_text), when a set-up after the open fails; a reason kept before stays: the first
  // failure is the cause. Nothing without a handle or when that call did not fail.
  void note_open_error();
  // library_failure_text of the open handle; empty when no handle is held.
  std::string failure_text() const;
  // Closes the handle (after finalize_kept_statements) and resets db_open, read_only, db,
  // db_path and runtime; the table keeps its entries. Does nothing when no handle is held or the
  // table is cleared.
  void close_db();
  // close_db, then unload_functions; does nothing on an object that is not open.
  void close();

  u8 db_open;
  u8 read_only;
  sqlite3* db;
  std::string db_path;
  // Run identifier (a FILETIME) under which the next batch of rows is written.
  u64 runtime;
  // Set by a failed open; none after one that succeeded.
  db_open_fault open_fault = db_open_fault::none;
  // With db_open_fault::side_file, the side file refused; empty otherwise.
  std::string refused_file;
  // The file the caller judged db_file to be before a read-write open (a run judges its
  // database as every output, then the library opens it by name); 0, 0 for none. Kept from one
  // open to the next.
  file_identity judged_file{0, 0};
  // Why the library refused the last open, in its words and the system's ("unable to open
  // database file (Is a directory)"), for a message; empty after an open that succeeded or
  // failed before the library was called.
  std::string open_error;

 protected:
  // Finalizes the statements a derived connection keeps prepared from one use to the next:
  // called before the handle closes, which would otherwise outlive them.
  virtual void finalize_kept_statements() {}

 private:
  // How a database is read: under the library's locks (which make no file), as an unchanging
  // file, from a private copy, or not at all.
  enum class read_route { under_locks, unchanging, private_copy, refused };
  // The folder of a database held open, with what stands beside the database in it.
  struct database_place;
  read_route choose_read_route(const std::string& db_file);
  bool refused_beside(const database_place& place, bool writing);
  void mark_open();
  void reset_fields();
  held_folder held_;  // the folder the next open resolves the database's files in
  bool counted_open_ = false;  // this object is one of the open connections the table serves
  read_route read_route_ = read_route::under_locks;
  std::unique_ptr<unnamed_copy> copy_;  // the copy a connection on it reads, kept while it is open
  std::shared_ptr<file_watch> watch_;  // the failed file calls of the last open and its connection
};
