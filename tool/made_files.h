// The files a run makes before it knows whether it will write anything into them: the
// "-csv_to_sqlite" database and the "-out" file. Each is known by the identity it had when this
// run made it (device and inode), so that a run refused before it took any source removes what
// it made and wrote nothing into, and never a file that someone else put at that name meanwhile.
#pragma once

#include <string>
#include <vector>

#include "framework/text/qz_types.h"

class made_files {
 public:
  // Makes the empty file path, only where nothing stands at the name (not even a link), and
  // remembers it as this run's; with_folder makes its missing folders first. False, nothing
  // remembered, when something stands there or it cannot be made.
  bool make(const std::string& path, bool with_folder);
  // Remembers the file at path (a link not followed) as this run's when nothing stood there
  // before the step that may have made it (stood_before false) and something does now.
  void note_if_new(const std::string& path, bool stood_before);
  // Forgets every file made so far: the run took a source, and what it made is its output.
  void keep() { files_.clear(); }
  // Removes each file this run made that still is the one it made and holds nothing that was
  // written into it: no byte; or, for a database, no table but the register and the run
  // records' and no run record, and no journal or log beside it. A database is looked at and
  // removed under its exclusive lock, so that a run writing it meanwhile keeps it.
  void remove_unwritten() const;

 private:
  struct made_file {
    std::string path;
    u64 device = 0;
    u64 inode = 0;
  };
  // Whether the file at path (a link not followed) is there with the identity this run made it
  // with, holding size bytes.
  static bool still_made(const made_file& file, i64& size);
  std::vector<made_file> files_;
};

// Whether anything, a dangling link included, stands at path.
bool entry_stands(const std::string& path);
