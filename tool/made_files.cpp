#include "tool/made_files.h"

#include <cerrno>

#include "framework/io/qz_platform.h"
#include "sqlite_store/sqlite_made_database.h"

output_outcome made_files::make_database(const std::string& path, bool with_folder, const run_files* inputs) {
  uni::fileio file;
  made_file made;
  // The database is judged as it stands and left as it is: the library writes it.
  const output_file_rules rules{.inputs = inputs, .empty = false};
  output_outcome outcome = open_output_file(file, path, rules, &made);
  if (outcome.how == output_open::failed && outcome.error == ENOENT && with_folder) {
    std::string folder;
    std::string name;
    qz_platform::split_last_component(path, folder, name);
    qz_platform::dir_handle made_folder;
    if (open_folder_made(folder, made_folder)) outcome = open_output_file(file, path, rules, &made);
  }
  file.close();
  add(std::move(made));
  return outcome;
}

void made_files::add(made_file&& file) {
  if (file.is_set()) files_.push_back(std::move(file));
}

void made_files::remove_unwritten() const {
  for (const made_file& file : files_) {
    i64 size = 0;
    if (!file.stands(size)) continue;
    // Any other file may be a database the run made, which the store says whether anything was
    // written into.
    if (size == 0)
      file.remove();
    else
      remove_unwritten_database(file);
  }
}
