// A file system for the library that passes every call through to its default one and keeps,
// for each connection opened through it, the system's error of the first file call that failed:
// the library itself forgets it in places (a read that fails with EIO it calls a damaged
// database, a failed create it retries read-only and names the retry's error, a failed sync or
// delete it names without one, a status it could not read it takes for a moved database). It
// also keeps the descriptor the library opened the database file by, and that file's identity,
// so that the store can tell the file it writes from one renamed into its place and reach that
// file without opening its name again. A connection may hold the folder of its database: the
// database and the files the library keeps beside it are then opened, judged and removed in
// that folder alone, whatever their names lead to meanwhile. Nothing here prints.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "framework/io/qz_output_file.h"
#include "framework/io/qz_platform.h"

// The files the library keeps beside a database, named by these suffixes to its name: the
// rollback journal, the write-ahead log and the log's index.
inline constexpr const char* database_companion_suffixes[] = {"-journal", "-wal", "-shm"};
// Each one's place in database_companion_suffixes.
enum database_side : size_t { journal_side, log_side, index_side };

// The folder a connection's database and its side files are resolved in.
struct held_folder {
  std::shared_ptr<const qz_platform::dir_handle> folder;  // null: none is held, names are followed
  std::string entry;  // the database's entry in folder
  std::string shown;  // the database's name in messages; a side file's is it and the suffix
  bool read_only = false;  // the library may make, write and remove no side file there
};

// What the files of one connection met: its database, the journal and log beside it.
class file_watch {
 public:
  // The system's error of the first call on those files that failed since clear; 0 for none.
  int first_error() const { return first_error_.load(std::memory_order_relaxed); }
  // Forgets the failures seen so far, and the cause.
  void clear();
  // Keeps error (not 0) as the first failure when none is kept.
  void note(int error);
  // The identity of the database file the library opened under this watch, from the descriptor
  // it opened; 0, 0 before that, and where the library's opens are not seen (opens_seen).
  file_identity database() const { return database_; }
  // That descriptor, the library's (open while its connection is); -1 when there is none.
  int database_descriptor() const { return database_descriptor_; }
  // Keeps descriptor, of the file of identity, as the database's: the last the system's open
  // gave while the library opened the database is the one it keeps.
  void note_database(int descriptor, file_identity identity);

  // From the database's open on, the library's opens, removals and status reads of the
  // database and of its side files (database_companion_suffixes) go to their entries in
  // held.folder, a link at an entry never followed, where the library lets those calls be
  // swapped (folders_held); a side file opened must be a regular file of one name, and one is
  // removed only while its entry is the file the library opened there.
  void hold_folder(held_folder held);
  const held_folder& held() const { return held_; }
  // The entry in the held folder, and the name in messages, of a side file by its suffix's index
  // (database_companion_suffixes) or, for index 3, of the database; made once, so that the
  // library's system calls, which may come while an exception unwinds, allocate nothing.
  static constexpr size_t database_part = 3;
  const std::string& part_entry(size_t part) const { return part_entries_[part]; }
  const std::string& part_shown(size_t part) const { return part_shown_[part]; }
  // Why a side file was refused or left where it stands, in words for a message ("case.db-wal
  // is a symbolic link"); empty when none was. Forgotten by clear.
  std::string cause() const;
  // Keeps lead, the name in messages of part (as part_shown), a blank and tail as the cause
  // unless one is kept (nothing when memory runs out).
  void note_cause(const char* lead, size_t part, const char* tail) noexcept;
  // Keeps error (not 0) as the first failure and, as the cause, that the status of part could
  // not be read (unread_status_text), unless one is kept.
  void note_unread_status(size_t part, int error) noexcept;
  // The name of part in messages: part_shown, or where no folder is held the library's name of
  // the database with the side file's suffix.
  std::string shown_name(size_t part) const;
  // The name the library opens the database by (its full path), kept as it opens it.
  const std::string& library_name() const { return library_name_; }
  void set_library_name(const char* name) { library_name_ = name != nullptr ? name : ""; }
  // The identity of the side file of suffix index side as the library last opened it in the
  // held folder; 0, 0 before.
  file_identity side_opened(size_t side) const;
  void note_side_opened(size_t side, file_identity identity);

 private:
  std::atomic<int> first_error_{0};
  // Set as the database opens, on the thread that opens it.
  file_identity database_{0, 0};
  int database_descriptor_ = -1;
  held_folder held_;
  std::string part_entries_[database_part + 1];
  std::string part_shown_[database_part + 1];
  std::string library_name_;
  // The side files and the cause may be met on any thread that writes through the connection.
  mutable std::mutex side_lock_;
  file_identity side_opened_[database_part] = {};
  std::string cause_;
};

// The name of the watching file system, registered with the library on the first call; null when
// the library's default one cannot be wrapped (the connection then opens without a watch).
const char* watched_file_system();
// Whether the watching file system sees the system calls by which the library opens files
// (registered, and the library lets its open be swapped): only then does a watch know its
// database's identity.
bool opens_seen();
// Whether a held folder is followed: the library lets its opens, removals, folder opens and
// status reads by name be swapped, so that the watching file system sees every one of them.
bool folders_held();

// What stands at the entry of a watch's database in its held folder: still the database, none
// or another file (it was moved away, or another file was put in its place), or what is there is
// not known (the entry's status could not be read).
enum class database_at_entry { still, gone, unread };
// What stands at watch's database's entry; still where no folder is held or the database's
// identity is not known; unread with errno set to the system's error.
database_at_entry look_at_entry(const file_watch& watch);

// "the status of <shown> could not be read: <the system's words for error>".
std::string unread_status_text(const std::string& shown, int error);

// While it lives, the database this thread opens through the watching file system reports to
// watch, and so do the journal and log that connection opens beside it later, from any thread.
// It puts back, as it ends, the watch it found: a watched open inside another on one thread
// leaves the outer one's in place.
class watched_open {
 public:
  explicit watched_open(std::shared_ptr<file_watch> watch);
  ~watched_open();
  watched_open(const watched_open&) = delete;
  watched_open& operator=(const watched_open&) = delete;

 private:
  std::shared_ptr<file_watch> watch_;
  const std::shared_ptr<file_watch>* found_;  // the watch in place before, put back at the end
};

// The watch of db's files; null when db was not opened through the watching file system (or under
// no watch).
file_watch* watch_of(sqlite3* db);
