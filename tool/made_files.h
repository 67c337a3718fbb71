// The files a run makes before it knows whether it will write anything into them: the
// "-csv_to_sqlite" database, the "-out" file and the "-diags" log. Each is known by the folder it
// was made in, held open, and its identity there (made_file), so that a run that takes no source
// removes what it made and wrote nothing into, through that folder, and never a file that someone
// else put at that name, or a folder put in that folder's place, meanwhile.
#pragma once

#include <string>
#include <vector>

#include "framework/io/qz_output_file.h"

class made_files {
 public:
  // Opens the database file at path as every output is opened (open_output_file: never through
  // a link at its name, a regular file of one name, none of inputs), making it empty where
  // nothing stands (its missing folders first, named as they stand, with with_folder) and
  // remembering it as this run's; the file is closed again for the library to open. The outcome
  // of the open.
  output_outcome make_database(const std::string& path, bool with_folder, const run_files* inputs);
  // Remembers a file an open made (open_output_file's made) as this run's; nothing for none.
  void add(made_file&& file);
  // Forgets every file made so far: the run took a source, and what it made is its output.
  void keep() { files_.clear(); }
  // Removes each file this run made that still is the one it made and holds nothing that was
  // written into it: no byte; or a database that the store finds holding nothing written
  // (remove_unwritten_database: looked at and removed under its exclusive lock). A file that
  // stays because it could not be looked at or removed is named, with why ("prob removing
  // o.json, which this run made: it stays: ..."). False when one was.
  bool remove_unwritten() const;

 private:
  std::vector<made_file> files_;
};
