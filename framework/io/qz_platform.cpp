/*
 * Wraps Linux system calls into the file status, path, folder and host queries the rest of the
 * program uses. The status queries go through query_status, which tries statx and falls back to
 * fstatat, filling one file_status whether the file is named by path, by a descriptor or by an
 * entry of a held folder. dir_handle owns one folder descriptor, opened either for listing or only
 * for search (O_PATH), and most of its entry methods take only a single name, with no slash, NUL,
 * "." or "..". Path comparisons first follow link chains as text, then compare device and inode.
 * Host description comes from uname and os-release.
 */
#include "framework/io/qz_platform.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qz_platform {

// Resets every field, so a failed look leaves nothing of an earlier one behind.
void clear_status(file_status& out) { out = file_status{}; }

namespace {

void from_statx(const struct statx& sx, file_status& out) {
  // statx gives the device as major and minor parts; major goes into the high 32 bits, so major 8,
  // minor 1 gives 0x800000001.
  out.device = (static_cast<u64>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  out.inode = sx.stx_ino;
  out.mode = sx.stx_mode;
  out.link_count = sx.stx_nlink;
  out.user = sx.stx_uid;
  out.group = sx.stx_gid;
  out.special_device = (static_cast<u64>(sx.stx_rdev_major) << 32) | sx.stx_rdev_minor;
  out.size = static_cast<i64>(sx.stx_size);
  out.access_seconds = sx.stx_atime.tv_sec;
  out.access_nanos = sx.stx_atime.tv_nsec;
  out.modify_seconds = sx.stx_mtime.tv_sec;
  out.modify_nanos = sx.stx_mtime.tv_nsec;
  out.change_seconds = sx.stx_ctime.tv_sec;
  out.change_nanos = sx.stx_ctime.tv_nsec;
  // Not every file system records a birth time; the mask says whether this one did.
  if (sx.stx_mask & STATX_BTIME) {
    out.birth_seconds = sx.stx_btime.tv_sec;
    out.birth_nanos = sx.stx_btime.tv_nsec;
  }
}

// Plain stat has no birth time; those fields keep what clear_status set in query_status.
void from_stat(const struct stat& st, file_status& out) {
  out.device = st.st_dev;
  out.inode = st.st_ino;
  out.mode = st.st_mode;
  out.link_count = st.st_nlink;
  out.user = st.st_uid;
  out.group = st.st_gid;
  out.special_device = st.st_rdev;
  out.size = st.st_size;
  out.access_seconds = st.st_atim.tv_sec;
  out.access_nanos = static_cast<u32>(st.st_atim.tv_nsec);
  out.modify_seconds = st.st_mtim.tv_sec;
  out.modify_nanos = static_cast<u32>(st.st_mtim.tv_nsec);
  out.change_seconds = st.st_ctim.tv_sec;
  out.change_nanos = static_cast<u32>(st.st_ctim.tv_nsec);
}

// statx where the kernel has it (it alone gives the birth time); plain stat
// where it is missing or filtered out, so the other fields still arrive.
bool query_status(int dir_fd, const char* path, int flags, file_status& out) {
  clear_status(out);
  struct statx sx {};
  // AT_STATX_SYNC_AS_STAT asks for the same freshness that stat would give.
  if (statx(dir_fd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
    from_statx(sx, out);
    return true;
  }
  // Any other error, such as ENOENT or EACCES, is the file's own answer, and stat would give the
  // same; only a missing or filtered call falls back, and errno stays as statx left it.
  if (errno != ENOSYS && errno != EPERM) return false;
  struct stat st {};
  if (fstatat(dir_fd, path, &st, flags) != 0) return false;
  from_stat(st, out);
  return true;
}

}  // namespace

// Follows every link, the last one included; an empty path fails with out cleared.
bool path_status(const std::string& path, file_status& out) {
  if (path.empty()) {
    clear_status(out);
    return false;
  }
  return query_status(AT_FDCWD, path.c_str(), 0, out);
}

// True only when both paths exist and reach the same device and inode; a missing one makes it
// false.
bool same_file(const std::string& first, const std::string& second) {
  file_status a;
  file_status b;
  return path_status(first, a) && path_status(second, b) && a.device == b.device && a.inode == b.inode;
}

// Examples: "a/b/c" gives "a/b" and "c"; "c" gives "." and "c"; "/c" gives "/" and "c"; "a/" gives
// "a" and an empty name.
void split_last_component(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows only the last component, one link per step, and returns the path text reached; it stops
// at a non-link, a missing entry or an unreadable link, so a chain longer than max_links comes
// back still a link.
std::string final_path(const std::string& path) {
  // The kernel's own limit on links met in one look-up; a longer chain cannot be opened anyway.
  constexpr int max_links = 40;
  std::string reached = path;
  while (reached.size() > 1 && reached.back() == '/') reached.pop_back();
  for (int links = 0; links < max_links; ++links) {
    file_status status;
    // A dangling link is read once, and the next look fails on its target, so the walk returns the
    // path it points to.
    if (!link_status(reached, status) || (status.mode & mode_type_mask) != mode_link) break;
    std::error_code failed;
    const std::string target = std::filesystem::read_symlink(reached, failed).string();
    if (failed || target.empty()) break;
    if (target.front() == '/') {
      reached = target;
    } else {
      // Relative to the folder holding the link, spelled as the caller spelled it: the kernel
      // resolves that folder, and any ".." in the target, the same way when the file is opened.
      std::string folder;
      std::string name;
      split_last_component(reached, folder, name);
      // Example: "dir/out" linking to "real" becomes "dir/real"; "/out" linking to "real" becomes
      // "/real".
      reached = (folder == "/" ? folder : folder + "/") + target;
    }
    while (reached.size() > 1 && reached.back() == '/') reached.pop_back();
  }
  return reached;
}

// When neither final file exists yet, two paths are the same place if their names match and their
// folders are the same folder; one existing and one missing are never the same place.
bool same_place(const std::string& first, const std::string& second) {
  const std::string first_final = final_path(first);
  const std::string second_final = final_path(second);
  file_status a;
  file_status b;
  const bool first_exists = path_status(first_final, a);
  const bool second_exists = path_status(second_final, b);
  if (first_exists || second_exists) return first_exists && second_exists && a.device == b.device && a.inode == b.inode;
  std::string first_folder;
  std::string first_name;
  std::string second_folder;
  std::string second_name;
  split_last_component(first_final, first_folder, first_name);
  split_last_component(second_final, second_folder, second_name);
  return !first_name.empty() && first_name == second_name && same_file(first_folder, second_folder);
}

// A suffix is added to file's final path, so with "-wal" a path "db" linking to "data.db" is
// matched against "data.db-wal".
bool same_place_or_companion(const std::string& path, const std::string& file,
                             std::span<const char* const> suffixes) {
  if (path.empty() || file.empty()) return false;
  if (same_place(path, file)) return true;
  const std::string file_final = final_path(file);
  for (const char* suffix : suffixes) {
    if (same_place(path, file_final + suffix)) return true;
  }
  return false;
}

bool link_status(const std::string& path, file_status& out) {
  if (path.empty()) {
    clear_status(out);
    return false;
  }
  return query_status(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, out);
}

bool descriptor_status(int fd, file_status& out) {
  if (fd < 0) {
    clear_status(out);
    return false;
  }
  // AT_EMPTY_PATH with an empty name looks at fd itself, which also works for an O_PATH
  // descriptor.
  return query_status(fd, "", AT_EMPTY_PATH, out);
}

// Returns 0 both on failure and for anything but a block device; BLKGETSIZE64 gives the size in
// bytes.
u64 block_device_size(int fd) {
  file_status status;
  if (!descriptor_status(fd, status) || !status.is_block_device()) return 0;
  u64 bytes = 0;
  if (ioctl(fd, BLKGETSIZE64, &bytes) != 0) return 0;
  return bytes;
}

namespace {

// A NUL inside would cut the name short at the system call, so every caller refuses such text.
bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// rename_no_replace relative to two folder descriptors (AT_FDCWD: the working folder).
bool rename_at_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (from.empty() || to.empty() || holds_nul(from) || holds_nul(to)) return false;
  // RENAME_NOREPLACE makes the kernel fail with EEXIST rather than replace the target.
  if (renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: test first; the window between test and rename
  // is the best such a system allows.
  struct stat existing {};
  // Any entry at the target, a link among them, or any error but ENOENT stops the rename.
  if (fstatat(to_dir, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
  return renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0;
}

}  // namespace

int open_read_only(const std::string& path) {
  if (path.empty() || holds_nul(path)) {
    errno = path.empty() ? ENOENT : EINVAL;
    return -1;
  }
  // O_NONBLOCK keeps a FIFO from holding the open, and the descriptor stays non-blocking for
  // reads; O_NOCTTY keeps a terminal from becoming the controlling one.
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool rename_no_replace(const std::string& from, const std::string& to) {
  return rename_at_no_replace(AT_FDCWD, from, AT_FDCWD, to);
}

std::string executable_path(std::size_t max_bytes) {
  // readlink does not say whether it cut the text, so ask for one byte more than allowed.
  std::vector<char> buffer;
  try {
    buffer.resize(max_bytes + 1);
  } catch (const std::exception&) {
    return std::string();
  }
  ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // A length above max_bytes means the text may have been cut: with max_bytes 4096, a length of
  // 4097 gives the empty string.
  if (length <= 0 || static_cast<std::size_t>(length) > max_bytes) return std::string();
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace qz_platform

// ---- Folders held open

#include <dirent.h>

namespace qz_platform {

namespace {

// A descriptor with these flags can be listed with readdir.
constexpr int folder_open_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A folder opened only to work inside it: no leave to read it is asked for.
constexpr int search_open_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

}  // namespace

bool is_single_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && !holds_nul(name);
}

// other is left at -1, so its destructor closes nothing.
dir_handle::dir_handle(dir_handle&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }

dir_handle& dir_handle::operator=(dir_handle&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before the other's is taken.
    close();
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
  }
  return *this;
}

dir_handle::~dir_handle() { close(); }

void dir_handle::close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

// follow_last false adds O_NOFOLLOW, so a link as the last component fails the open; the old
// descriptor is closed even when the new open fails.
bool dir_handle::open_path(const std::string& path, bool follow_last) {
  close();
  if (path.empty() || holds_nul(path)) return false;
  descriptor_ = ::open(path.c_str(), folder_open_flags | (follow_last ? 0 : O_NOFOLLOW));
  return descriptor_ >= 0;
}

bool dir_handle::open_at(const dir_handle& parent, const std::string& name) {
  // Opening into itself would close the parent's descriptor first.
  if (&parent == this || !parent.is_open() || !is_single_name(name)) return false;
  close();
  descriptor_ = ::openat(parent.descriptor_, name.c_str(), folder_open_flags | O_NOFOLLOW);
  return descriptor_ >= 0;
}

// Unlike open_path, a failed open keeps the old descriptor; errno is ENOENT for an empty path or
// one holding a NUL.
bool dir_handle::open_search(const std::string& path) {
  if (path.empty() || holds_nul(path)) {
    errno = ENOENT;
    return false;
  }
  const int descriptor = ::open(path.c_str(), search_open_flags);
  if (descriptor < 0) return false;
  close();
  descriptor_ = descriptor;
  return true;
}

// path may have several components and, unlike open_at, links in it are followed; errno is EINVAL
// for an open into the handle itself.
bool dir_handle::open_relative(const dir_handle& parent, const std::string& path, bool search_only) {
  if (&parent == this || !parent.is_open() || path.empty() || holds_nul(path)) {
    errno = EINVAL;
    return false;
  }
  const int descriptor = ::openat(parent.descriptor_, path.c_str(), search_only ? search_open_flags : folder_open_flags);
  if (descriptor < 0) return false;
  close();
  descriptor_ = descriptor;
  return true;
}

bool dir_handle::status(file_status& out) const { return descriptor_status(descriptor_, out); }

bool dir_handle::list(std::vector<std::string>& names) const {
  names.clear();
  if (!is_open()) return false;
  // A descriptor of its own, so the listing starts at the first entry and the handle's own
  // descriptor stays open after closedir.
  const int listing = ::openat(descriptor_, ".", folder_open_flags);
  if (listing < 0) return false;
  DIR* folder = ::fdopendir(listing);
  if (folder == nullptr) {
    ::close(listing);
    return false;
  }
  bool complete = true;
  try {
    // readdir returns null both at the end and on error; errno cleared first tells the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    complete = errno == 0;
  } catch (const std::exception&) {
    // push_back may throw on allocation; the names read so far stay, and false is returned.
    complete = false;
  }
  ::closedir(folder);
  return complete;
}

// Looks at the entry itself, a link there not followed.
bool dir_handle::entry_status(const std::string& name, file_status& out) const {
  if (!is_open() || !is_single_name(name)) {
    clear_status(out);
    return false;
  }
  return query_status(descriptor_, name.c_str(), AT_SYMLINK_NOFOLLOW, out);
}

bool dir_handle::entry_stat(const std::string& name, struct stat& out) const {
  if (!is_open() || !is_single_name(name)) {
    // errno is EBADF when nothing is open, EINVAL for a name that is not single.
    errno = is_open() ? EINVAL : EBADF;
    return false;
  }
  return ::fstatat(descriptor_, name.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0;
}

int dir_handle::open_regular(const std::string& name, file_status& status) const {
  clear_status(status);
  if (!is_open() || !is_single_name(name)) return -1;
  // O_NONBLOCK: a FIFO put in the file's place must not hold the open.
  const int fd = ::openat(descriptor_, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Only a regular file is handed back; any other kind is closed, and -1 is returned with status
  // cleared.
  if (descriptor_status(fd, status) && status.is_regular()) return fd;
  ::close(fd);
  clear_status(status);
  return -1;
}

int dir_handle::open_entry(const std::string& name, int flags, u32 mode) const {
  if (!is_open() || !is_single_name(name)) {
    errno = is_open() ? EINVAL : EBADF;
    return -1;
  }
  return ::openat(descriptor_, name.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
}

int dir_handle::open_unnamed() const {
  if (!is_open()) {
    errno = EBADF;
    return -1;
  }
  // O_TMPFILE makes a file with no name in the folder, and O_EXCL keeps it from ever being linked
  // into one.
  return ::openat(descriptor_, ".", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
}

// A new descriptor the caller owns, opened for listing even when the handle is search only.
int dir_handle::reopen() const { return is_open() ? ::openat(descriptor_, ".", folder_open_flags) : -1; }

bool dir_handle::rename_no_replace(const std::string& from, const dir_handle& target, const std::string& to) const {
  if (!is_open() || !target.is_open() || !is_single_name(from) || !is_single_name(to)) return false;
  return rename_at_no_replace(descriptor_, from, target.descriptor_, to);
}

bool dir_handle::remove_entry(const std::string& name) const {
  // False when not open or the name is not single; errno is then not set.
  return is_open() && is_single_name(name) && ::unlinkat(descriptor_, name.c_str(), 0) == 0;
}

bool dir_handle::remove_folder(const std::string& name) const {
  return is_open() && is_single_name(name) && ::unlinkat(descriptor_, name.c_str(), AT_REMOVEDIR) == 0;
}

bool dir_handle::make_folder(const std::string& name) const {
  if (!is_open() || !is_single_name(name)) {
    errno = is_open() ? EINVAL : EBADF;
    return false;
  }
  // Mode 0777 is narrowed by the process umask.
  return ::mkdirat(descriptor_, name.c_str(), 0777) == 0;
}

}  // namespace qz_platform

// ---- Host description

#include <sys/utsname.h>

#include <fstream>

namespace qz_platform {

bool read_system_identity(system_identity& out) {
  // Cleared first, so a failed uname leaves every field empty.
  out = system_identity{};
  struct utsname names {};
  if (uname(&names) != 0) return false;
  out.sysname = names.sysname;
  out.nodename = names.nodename;
  out.release = names.release;
  out.version = names.version;
  out.machine = names.machine;
  return true;
}

namespace {

// The value text of one os-release assignment: shell-style, so a double-quoted value may
// hold backslash escapes and a single-quoted one is taken as it stands.
std::string unquote_release_value(const std::string& raw) {
  // Examples: 'a\b' gives a\b as it stands; "1\"2" gives 1"2.
  if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') return raw.substr(1, raw.size() - 2);
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return raw;
  std::string value;
  for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
    // A backslash just before the closing quote has nothing to escape and is kept as a byte.
    if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
    value.push_back(raw[i]);
  }
  return value;
}

}  // namespace

// The last VERSION_ID line wins; blanks before the key and blanks or CR after the value are
// skipped, so VERSION_ID="22.04" gives 22.04; empty when there is no such line or the file cannot
// be read.
std::string os_release_version(const std::string& path) {
  static const std::string key = "VERSION_ID=";
  std::ifstream in(path, std::ios::binary);
  std::string version;
  std::string line;
  while (std::getline(in, line)) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::size_t end = line.find_last_not_of(" \t\r");
    std::size_t value_start = start + key.size();
    // end falls before value_start when nothing but blanks follows the '='.
    version = end < value_start ? std::string() : unquote_release_value(line.substr(value_start, end + 1 - value_start));
  }
  return version;
}

std::string os_release_version() {
  // /usr/lib/os-release is the distribution's copy; /etc/os-release, when present, overrides it.
  if (access("/etc/os-release", F_OK) == 0) return os_release_version("/etc/os-release");
  return os_release_version("/usr/lib/os-release");
}

}  // namespace qz_platform
