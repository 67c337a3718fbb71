#include "tool/output_file.h"

#include <cerrno>

#include "framework/text/uni_unicode.h"

namespace {

// Closes file, keeping the error that made the caller give up on it.
void close_keeping_error(uni::fileio& file) {
  const int error = file.error;
  file.close();
  file.error = error;
}

// Why the opened file, whose status is opened, may not be written as the rules want; nullptr
// when it may.
const char* rule_broken(const qz_platform::file_status& opened, const output_rules& rules) {
  if (rules.other_sources != nullptr && rules.other_sources->count(identity_of(opened)) != 0)
    return "is another source of this run";
  if (!rules.own_file) return nullptr;
  if (!opened.is_regular()) return "is no regular file";
  if (opened.link_count > 1) return "has other names (hard links)";
  return nullptr;
}

}  // namespace

file_identity identity_of(const qz_platform::file_status& status) { return {status.device, status.inode}; }

output_opening open_output_file(uni::fileio& file, const std::string& path, const output_rules& rules,
                                std::string& refusal) {
  // A file this open made is nobody else's: only the lock is left to take.
  if (file.create_new_utf8(path, {})) {
    if (file.lock_exclusive()) return output_opening::opened;
    file.close();
    return output_opening::busy;
  }
  bool busy = false;
  // Nothing is emptied on the way in: the checks below come first.
  const bool opened = rules.own_file ? file.open_regular_no_follow(utf8_to_wstring(path))
                                     : file.open_exclusive_utf8(path, {}, &busy);
  if (busy) return output_opening::busy;
  if (!opened) {
    // The name is looked at only to say why the open failed.
    qz_platform::file_status entry;
    if (rules.own_file && qz_platform::link_status(path, entry) &&
        (entry.mode & qz_platform::mode_type_mask) == qz_platform::mode_link) {
      refusal = "is a symbolic link";
      return output_opening::refused;
    }
    if (file.error != 0) return output_opening::failed;
    refusal = "is no regular file";
    return output_opening::refused;
  }
  qz_platform::file_status status;
  if (!file.stat(status)) {
    file.error = errno;
    close_keeping_error(file);
    return output_opening::failed;
  }
  qz_platform::file_status source;
  if (!rules.source.empty() && qz_platform::path_status(rules.source, source) &&
      identity_of(source) == identity_of(status)) {
    file.close();
    return output_opening::is_source;
  }
  if (const char* cause = rule_broken(status, rules)) {
    refusal = cause;
    file.close();
    return output_opening::refused;
  }
  if (rules.own_file && !file.lock_exclusive()) {
    file.close();
    return output_opening::busy;
  }
  if (rules.empty && status.is_regular() && status.size != 0 && !file.truncate(0)) {
    close_keeping_error(file);
    return output_opening::failed;
  }
  return output_opening::opened;
}
