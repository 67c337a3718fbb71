// Opening a file the run writes a document into where something may stand at its name already.
// What the open reaches is judged on the opened file itself, before a byte of it changes, so
// that a name swapped for a link between a look at it and the open harms no other file.
#pragma once

#include <set>
#include <string>
#include <utility>

#include "framework/io/qz_platform.h"
#include "framework/io/uni_fileio.h"
#include "framework/text/qz_types.h"

// A file as the file system knows it (device, inode), however its name is spelled.
using file_identity = std::pair<u64, u64>;

// The identity in a file's status.
file_identity identity_of(const qz_platform::file_status& status);

// What an output file may not be, and whether it is emptied once it is taken.
struct output_rules {
  std::string source;  // the name of the source it is the output of; empty: none
  const std::set<file_identity>* other_sources = nullptr;  // the run's other sources; null: none
  bool own_file = false;  // a loop's output: a regular file of one name, never through a symbolic link
  bool empty = true;      // emptied once taken, when it is a regular file
};

enum class output_opening {
  opened,     // open for writing, locked, emptied as the rules say
  is_source,  // the file is the rules' source
  refused,    // against another rule: the cause ("is a symbolic link", ...) is given
  busy,       // another run holds its lock
  failed,     // not opened or not emptied: the cause is in file.error
};

// Opens the output at path for writing as this run's alone: created where nothing, not even a
// dangling link, stands at the name; else opened as it stands (own_file: the entry itself,
// without waiting on a FIFO), judged on the opened file against rules, locked and emptied.
// Anything but opened leaves file closed (file.error kept for failed), and the file it reached
// unchanged.
output_opening open_output_file(uni::fileio& file, const std::string& path, const output_rules& rules,
                                std::string& refusal);
