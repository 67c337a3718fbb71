#include "tool/made_files.h"

#include <cerrno>

#include "framework/io/qz_platform.h"
#include "framework/text/uni_unicode.h"
#include "sqlite_store/sqlite_made_database.h"
#include "tool/tool_report.h"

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

namespace {

// Says that file, which the run would have taken back, stays, and why.
void report_staying(const made_file& file, const made_outcome& stays) {
  const std::string text = "prob removing " + escape_invalid_utf8(file.path) + ", which this run made: " +
                           made_stays_reason(stays) + "\n";
  report_text(text.c_str());
}

}  // namespace

bool made_files::remove_unwritten() const {
  bool all_gone = true;
  for (const made_file& file : files_) {
    made_outcome found = file.look();
    if (found.state == made_state::stands) {
      // Any other file may be a database the run made, which the store says whether anything
      // was written into.
      if (found.size == 0) {
        found = file.take_away();
      } else {
        remove_unwritten_database(file, &found);
      }
    }
    if (found.state != made_state::unknown && found.state != made_state::kept) continue;
    report_staying(file, found);
    all_gone = false;
  }
  return all_gone;
}
