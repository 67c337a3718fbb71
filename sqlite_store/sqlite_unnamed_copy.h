// A private copy of a database and the files the library keeps beside it, in files of the
// temporary folder that have no name: the system removes them with their last descriptor, so
// that no way the process ends (a signal, a crash, a kill) leaves a copy behind. The library
// opens such a copy through a file system of our own that hands it these descriptors, keeps the
// log's index in memory and opens, creates and deletes no file by name. Nothing here prints.
#pragma once

#include <string>

// One copy, readable until the object is destroyed; a connection opened on it keeps its own
// descriptors and reads on after that.
class unnamed_copy {
 public:
  unnamed_copy() = default;
  ~unnamed_copy();
  unnamed_copy(const unnamed_copy&) = delete;
  unnamed_copy& operator=(const unnamed_copy&) = delete;

  // Copies db_file with its "-wal" log and its "-journal", each where a regular file stands
  // (the log's index is never needed: it is built again from the log). A copy of an empty
  // database file gets one page of zeros when a log comes with it, so that the library reads
  // every page, the first included, from the log instead of deleting the log. False, with
  // nothing kept, when a file cannot be read or the temporary folder cannot take the copy.
  bool make(const std::string& db_file);
  // The name under which the library opens the copy through copy_file_system(); empty before
  // a successful make.
  const std::string& name() const { return name_; }

 private:
  void release();
  std::string name_;
};

// The name of the file system that opens copies (registered with the library on the first
// call); null when the library has none to build it on.
const char* copy_file_system();
