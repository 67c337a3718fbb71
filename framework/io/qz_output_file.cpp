#include "framework/io/qz_output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace {

// Every output is opened for reading and writing (a cut back reads its end), never through a
// link at its name, and never as the process's terminal.
constexpr int output_flags = O_RDWR | O_NOFOLLOW | O_NOCTTY;
// A name that another writer of the folder makes and removes over and over is given up after
// this many tries.
constexpr int open_attempts = 8;

// Closes file, keeping the error that made the caller give up on it.
void close_keeping_error(uni::fileio& file) {
  const int error = file.error;
  file.close();
  file.error = error;
}

// The cause of an open of name in folder that failed with file.error, in the words of the
// refusals: a socket cannot be opened at all, and the entry says that it is one.
void word_failed_open(uni::fileio& file, const qz_platform::dir_handle& folder, const std::string& name) {
  qz_platform::file_status entry;
  if (file.error == ENXIO && folder.entry_status(name, entry) && entry.is_socket()) file.error = uni::fileio::refused_socket;
}

}  // namespace

file_identity identity_of(const qz_platform::file_status& status) { return {status.device, status.inode}; }

const char* output_rule_broken(const qz_platform::file_status& opened, const output_file_rules& rules) {
  if (opened.is_regular()) return opened.link_count > 1 ? "has other names (hard links)" : nullptr;
  const u32 kind = opened.mode & qz_platform::mode_type_mask;
  const bool device = kind == qz_platform::mode_char_device || kind == qz_platform::mode_block_device;
  return device && rules.devices ? nullptr : "is no regular file";
}

bool remove_entry_if_same(const qz_platform::dir_handle& folder, const std::string& name, file_identity identity) {
  qz_platform::file_status entry;
  return folder.entry_status(name, entry) && entry.is_regular() && identity_of(entry) == identity &&
         folder.remove_entry(name);
}

void run_files::add(file_identity identity, const std::string& role) { roles_.emplace(identity, role); }

bool run_files::add_path(const std::string& path, const std::string& role) {
  qz_platform::file_status status;
  if (!qz_platform::path_status(path, status)) return false;
  add(identity_of(status), role);
  return true;
}

const std::string* run_files::role_of(file_identity identity) const {
  const auto found = roles_.find(identity);
  return found == roles_.end() ? nullptr : &found->second;
}

bool made_file::stands(i64& size) const {
  const made_outcome found = look();
  if (found.state != made_state::stands) return false;
  size = found.size;
  return true;
}

std::string output_open_reason(const output_outcome& opened) {
  switch (opened.how) {
    case output_open::opened:
      return std::string();
    case output_open::is_input:
      return "it is " + opened.cause;
    case output_open::refused:
      return "it " + opened.cause;
    case output_open::busy:
      return "another run is writing it";
    case output_open::failed:
      break;
  }
  return uni::fileio::error_text(opened.error);
}

bool made_file::remove() const { return take_away().state == made_state::removed; }

std::string made_stays_reason(const made_outcome& stays) {
  const std::string why = uni::fileio::error_text(stays.error);
  return std::string("it stays") + (stays.state == made_state::unknown ? ", as it could not be looked at" : "") +
         (why.empty() ? "" : ": " + why);
}

made_outcome made_file::look() const {
  made_outcome found;
  qz_platform::file_status entry;
  errno = 0;
  if (!folder.entry_status(name, entry)) {
    // Nothing at the name is a file gone; any other failure leaves the question open.
    if (errno == ENOENT) {
      found.state = made_state::replaced;
    } else {
      found.error = errno != 0 ? errno : EBADF;
    }
    return found;
  }
  found.state = entry.is_regular() && identity_of(entry) == identity ? made_state::stands : made_state::replaced;
  found.size = entry.size;
  return found;
}

made_outcome made_file::take_away() const {
  made_outcome found = look();
  if (found.state != made_state::stands) return found;
  if (folder.remove_entry(name)) {
    found.state = made_state::removed;
  } else if (errno == ENOENT) {
    found.state = made_state::replaced;
  } else {
    found.state = made_state::kept;
    found.error = errno;
  }
  return found;
}

namespace {

output_outcome open_and_judge(uni::fileio& file, const qz_platform::dir_handle& folder, const std::string& name,
                       const output_file_rules& rules, made_file* made);

}  // namespace

output_outcome open_output_file(uni::fileio& file, const std::string& path, const output_file_rules& rules,
                                made_file* made) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::string folder_path;
  std::string name;
  qz_platform::split_last_component(trimmed, folder_path, name);
  output_outcome outcome;
  file.close();
  qz_platform::dir_handle folder;
  if (!qz_platform::is_single_name(name)) {
    // ".", ".." and "/" name folders, which take no output.
    file.error = outcome.error = name.empty() ? ENOENT : EISDIR;
    return outcome;
  }
  // Only the entry is opened in it: a folder the user may write but not list takes an output.
  if (!folder.open_search(folder_path)) {
    file.error = outcome.error = errno;
    return outcome;
  }
  outcome = open_output_file_at(file, folder, name, rules, made);
  if (made != nullptr && made->is_set()) made->path = path;
  return outcome;
}

output_outcome open_output_file_at(uni::fileio& file, const qz_platform::dir_handle& folder, const std::string& name,
                                   const output_file_rules& rules, made_file* made) {
  output_outcome outcome = open_and_judge(file, folder, name, rules, made);
  if (outcome.how == output_open::failed) outcome.error = file.error;
  return outcome;
}

namespace {

// Ends an open that made file's entry in folder and does not go ahead: the file is closed (its
// error kept) and the entry taken away again by the file's identity, status its status where it
// was read (else asked once more). made, when given, gets the file only where it stays for all
// that: the caller's own end takes it away, or says that it stays.
void give_up_made(uni::fileio& file, const qz_platform::dir_handle& folder, const std::string& name,
                  const qz_platform::file_status* status, made_file* made) {
  made_file here;
  qz_platform::file_status asked;
  if (status == nullptr && file.stat(asked)) status = &asked;
  close_keeping_error(file);
  // Without its identity nothing tells the file made from another put at its name since.
  if (status == nullptr || !here.folder.open_relative(folder, ".", true)) return;
  here.name = name;
  here.identity = identity_of(*status);
  const made_outcome taken = here.take_away();
  const bool stays = taken.state == made_state::unknown || taken.state == made_state::kept;
  if (made != nullptr && stays) *made = std::move(here);
}

output_outcome open_and_judge(uni::fileio& file, const qz_platform::dir_handle& folder, const std::string& name,
                              const output_file_rules& rules, made_file* made) {
  output_outcome outcome;
  bool opened = false;
  bool created = false;
  for (int attempt = 0; attempt < open_attempts && !opened; ++attempt) {
    // A file this open makes is nobody else's: from here on it is the run's to take away again.
    created = opened = file.create_entry_at(folder, name, output_flags, {});
    if (opened) break;
    if (file.error != EEXIST) {
      word_failed_open(file, folder, name);
      return outcome;
    }
    // Nothing is emptied on the way in: the checks below come first.
    opened = file.open_entry_at(folder, name, output_flags, {});
    if (opened) break;
    if (file.error == ELOOP) {
      file.error = 0;
      outcome.how = output_open::refused;
      outcome.cause = "is a symbolic link";
      return outcome;
    }
    // Gone again since the create found it: tried once more.
    if (file.error != ENOENT) {
      word_failed_open(file, folder, name);
      return outcome;
    }
  }
  if (!opened) return outcome;
  outcome.created = created;
  qz_platform::file_status status;
  if (!file.stat(status)) {
    file.error = errno;
    if (created) {
      give_up_made(file, folder, name, nullptr, made);
    } else {
      close_keeping_error(file);
    }
    return outcome;
  }
  outcome.identity = identity_of(status);
  // Whatever stops the open from here on: a file it made goes again.
  const auto give_up = [&](output_open how) {
    outcome.how = how;
    if (created) {
      give_up_made(file, folder, name, &status, made);
    } else {
      close_keeping_error(file);
    }
    return outcome;
  };
  if (rules.inputs != nullptr) {
    if (const std::string* role = rules.inputs->role_of(outcome.identity)) {
      outcome.cause = *role;
      file.error = 0;
      return give_up(output_open::is_input);
    }
  }
  if (const char* cause = output_rule_broken(status, rules)) {
    outcome.cause = cause;
    file.error = 0;
    return give_up(output_open::refused);
  }
  if (!file.lock_exclusive()) return give_up(file.error == EWOULDBLOCK ? output_open::busy : output_open::failed);
  if (rules.empty && status.is_regular() && status.size != 0 && !file.truncate(0)) {
    return give_up(output_open::failed);
  }
  if (created && made != nullptr && made->folder.open_relative(folder, ".", true)) {
    made->name = name;
    made->identity = outcome.identity;
  }
  outcome.how = output_open::opened;
  return outcome;
}

}  // namespace

bool open_folder_made(const std::string& path, qz_platform::dir_handle& folder) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  // Each folder is opened only to work inside it (dir_handle::open_search), as a path is walked:
  // one the user may enter but not list is passed, and written into, as it would be.
  qz_platform::dir_handle current;
  if (!current.open_search(path.front() == '/' ? "/" : ".")) return false;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    qz_platform::dir_handle next;
    if (!next.open_relative(current, part, true)) {
      // Made here when missing; one that another run makes meanwhile is taken as it stands.
      if (errno != ENOENT || part == ".." || (!current.make_folder(part) && errno != EEXIST) ||
          !next.open_relative(current, part, true))
        return false;
    }
    current = std::move(next);
  }
  folder = std::move(current);
  return true;
}

int open_unnamed_file(const std::string& folder_path) {
  qz_platform::dir_handle folder;
  if (!folder.open_search(folder_path)) return -1;
  const int unnamed = folder.open_unnamed();
  if (unnamed >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return unnamed;
  return open_briefly_named_file(folder);
}

int open_briefly_named_file(const qz_platform::dir_handle& folder) {
  // A name another entry holds is drawn anew.
  std::random_device seed;
  std::mt19937_64 draw(static_cast<u64>(seed()) << 32 | seed());
  constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 64; ++attempt) {
    made_file made;
    made.name = "telvar-copy-";
    for (int i = 0; i < 12; ++i) made.name += letters[draw() % (sizeof letters - 1)];
    const int named = folder.open_entry(made.name, O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW, 0600);
    if (named < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // The name goes by the file's identity: a status that fails is asked once more for it, since
    // without it the entry stays.
    qz_platform::file_status status;
    int error = 0;
    if (!qz_platform::descriptor_status(named, status) && !qz_platform::descriptor_status(named, status)) {
      error = errno;
    } else if (!made.folder.open_relative(folder, ".", true)) {
      error = errno;
    } else {
      made.identity = identity_of(status);
      const made_outcome taken = made.take_away();
      if (taken.state == made_state::removed) return named;
      // Another file stands at the name now (ours was moved away), or it could not be removed.
      error = taken.error != 0 ? taken.error : EEXIST;
    }
    close(named);
    errno = error;
    return -1;
  }
  errno = EEXIST;
  return -1;
}
