// The files a run writes, and those it made and may take back. Every output is opened once,
// without following a symbolic link at its name and without waiting on a FIFO, and is judged on
// the file that open reached (its kind, its names, its identity against the run's own files)
// before it is locked and emptied, so that a name swapped between a look at it and the open
// harms no other file. A file the run made is known by the folder it was made in, held open,
// and by its identity there: it is removed only through that folder, and only while its entry
// still is that file. Nothing here prints; every outcome is a result.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "framework/io/qz_platform.h"
#include "framework/io/uni_fileio.h"
#include "framework/text/qz_types.h"

// A file as the file system knows it (device, inode), however its name is spelled.
using file_identity = std::pair<u64, u64>;

// The identity in a file's status.
file_identity identity_of(const qz_platform::file_status& status);

// Removes the entry name of folder (unlinkat) only while it is the regular file of identity;
// true when removed, else errno as the look at the entry or the removal left it. Allocates
// nothing: a library's system call may come while an exception unwinds.
bool remove_entry_if_same(const qz_platform::dir_handle& folder, const std::string& name, file_identity identity);

// The run's own files that no output may be (its sources, the database and the files beside
// it, its log, its results file), each by identity with what it is, in the words of messages
// ("the source", "the database being read").
class run_files {
 public:
  // Enters the file of identity as role; a file entered before keeps its first role.
  void add(file_identity identity, const std::string& role);
  // Enters the file path finally leads to (links followed) as role; false when none stands there.
  bool add_path(const std::string& path, const std::string& role);
  // The role of the file of identity; null when it is none of the run's files.
  const std::string* role_of(file_identity identity) const;

 private:
  std::map<file_identity, std::string> roles_;
};

// What an output may be.
struct output_file_rules {
  const run_files* inputs = nullptr;  // files it may not be; null: none
  bool devices = false;  // a device (a terminal, /dev/null) is written as it stands; else a regular file only
  bool empty = true;     // a regular file is emptied once taken
};

// Why an opened file of status opened may not be written under rules ("has other names (hard
// links)", "is no regular file"); null when it may.
const char* output_rule_broken(const qz_platform::file_status& opened, const output_file_rules& rules);

enum class output_open {
  opened,    // open for writing, locked, emptied as the rules say
  is_input,  // the file is one of the rules' inputs: the cause is its role
  refused,   // against another rule: the cause says which ("is a symbolic link", "is no regular
             // file", "has other names (hard links)")
  busy,      // another open of it, in this or any process, holds its lock
  failed,    // not opened or not emptied: the file's error says why (a FIFO or a socket among them)
};

// How the open of an output went.
struct output_outcome {
  output_open how = output_open::failed;
  // is_input: the file's role among the rules' inputs ("the source"); refused: the rule it
  // breaks, said of the file ("is a symbolic link"). A message words it through
  // output_open_reason, never from this field.
  std::string cause;
  file_identity identity{0, 0};  // of the file the open reached; 0, 0 when it reached none
  int error = 0;  // failed: why, as uni::fileio::error holds it (refused_fifo for a FIFO ...)
  bool created = false;  // the open made the file (taken away again where it did not go ahead)
};

// Why the open of an output did not go ahead, as every message gives it after its own text and
// ": " (also after a closing ", aborting"): "it is the source" (is_input), "it is a symbolic
// link", "it has other names (hard links)" (refused), "another run is writing it" (busy), the
// file's error ("Permission denied", "it is a FIFO"; failed); empty for opened.
std::string output_open_reason(const output_outcome& opened);

// What a look at the entry of a file this run made, or its removal, found.
enum class made_state : u8 {
  stands,    // the entry is still the regular file made
  removed,   // the entry was removed
  replaced,  // the entry is no longer the file made (nothing, or another file, stands there): left alone
  unknown,   // the entry could not be looked at (error says why): left as it stands
  kept,      // the entry is the file made, but its removal failed (error says why)
};

struct made_outcome {
  made_state state = made_state::unknown;
  int error = 0;
  i64 size = 0;  // stands: the bytes the file holds
};

// Why a file this run made stays where it was to be taken away (unknown, kept), for a message
// that names the file before it: "it stays, as it could not be looked at: Input/output error".
std::string made_stays_reason(const made_outcome& stays);

// A file this run made: the folder it was made in (held open), its entry there and its identity.
class made_file {
 public:
  // Whether a file is held.
  bool is_set() const { return folder.is_open(); }
  // Whether the entry is still the regular file made, holding size bytes.
  bool stands(i64& size) const;
  // Removes the entry (unlinkat on the folder) when it is still the file made; true when removed.
  bool remove() const;
  // How the entry stands: stands (with its size), replaced, or unknown when it cannot be looked at.
  made_outcome look() const;
  // Removes the entry (unlinkat on the folder) when it is still the file made: removed, or why
  // it stays (replaced, unknown, kept).
  made_outcome take_away() const;

  std::string path;  // as the run named it: for messages, and for a library that takes a name
  std::string name;  // its entry in folder
  file_identity identity{0, 0};
  qz_platform::dir_handle folder;
};

// open_output_file_at on the folder that holds path, opened once for work inside it
// (dir_handle::open_search; links on the way followed as the user made them); its last component
// is the entry. made, when given, is set to the file made, path included.
output_outcome open_output_file(uni::fileio& file, const std::string& path, const output_file_rules& rules,
                                made_file* made = nullptr);
// Opens the entry name of folder for writing as this run's alone: created where nothing, not
// even a dangling link, stands at the name (made, when given, set to it); else opened as it
// stands, a link at the name not followed and a FIFO not waited on, and judged on the opened
// file: a regular file of one name (or a device where the rules take one) that is none of the
// rules' inputs; then locked and emptied as the rules say. Anything but opened leaves file
// closed (file.error kept for failed) and the file it reached unchanged; a file the open made
// is taken away again (made_file::take_away, its identity asked of the descriptor once more
// where the first status failed), and only one that stays for all that is handed to made.
output_outcome open_output_file_at(uni::fileio& file, const qz_platform::dir_handle& folder, const std::string& name,
                                   const output_file_rules& rules, made_file* made = nullptr);

// Opens the folder at path for work inside it (dir_handle::open_search), making it and each
// missing folder before it: the name taken as it stands ('\' and '"' are bytes of a name here),
// each folder made and opened from the one before it, a link on the way followed as the user made
// it. False, errno set, when one cannot be made or opened.
bool open_folder_made(const std::string& path, qz_platform::dir_handle& folder);

// A new file of the folder at path, open for reading and writing, that no other open can reach:
// made without a name (O_TMPFILE) where the file system can, else open_briefly_named_file. The
// caller owns the descriptor; -1, errno set, when none can be made.
int open_unnamed_file(const std::string& folder_path);
// A new file of folder, open for reading and writing, made under a name no entry holds (mode
// 0600, created exclusively, no link followed) and removed again from folder, by its identity
// there, before anything is written into it. The caller owns the descriptor; -1, errno set, when
// none can be made or its name could not be removed.
int open_briefly_named_file(const qz_platform::dir_handle& folder);
