// A file system for the library that passes every call through to its default one and keeps,
// for each connection opened through it, the system's error of the first file call that failed:
// the library itself forgets it in places (a read that fails with EIO it calls a damaged
// database, a failed create it retries read-only and names the retry's error, a failed sync or
// delete it names without one). It also keeps the descriptor the library opened the database
// file by, and that file's identity, so that the store can tell the file it writes from one
// renamed into its place and reach that file without opening its name again. Nothing here
// prints.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <memory>

#include "framework/io/qz_output_file.h"

// What the files of one connection met: its database, the journal and log beside it.
class file_watch {
 public:
  // The system's error of the first call on those files that failed since clear; 0 for none.
  int first_error() const { return first_error_.load(std::memory_order_relaxed); }
  // Forgets the failures seen so far.
  void clear() { first_error_.store(0, std::memory_order_relaxed); }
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

 private:
  std::atomic<int> first_error_{0};
  // Set as the database opens, on the thread that opens it.
  file_identity database_{0, 0};
  int database_descriptor_ = -1;
};

// The name of the watching file system, registered with the library on the first call; null when
// the library's default one cannot be wrapped (the connection then opens without a watch).
const char* watched_file_system();
// Whether the watching file system sees the system calls by which the library opens files
// (registered, and the library lets its open be swapped): only then does a watch know its
// database's identity.
bool opens_seen();

// While it lives, the database this thread opens through the watching file system reports to
// watch, and so do the journal and log that connection opens beside it later, from any thread.
class watched_open {
 public:
  explicit watched_open(std::shared_ptr<file_watch> watch);
  ~watched_open();
  watched_open(const watched_open&) = delete;
  watched_open& operator=(const watched_open&) = delete;

 private:
  std::shared_ptr<file_watch> watch_;
};

// The watch of db's files; null when db was not opened through the watching file system (or under
// no watch).
file_watch* watch_of(sqlite3* db);
