#include "sqlite_store/sqlite_file_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "framework/io/qz_platform.h"
#include "framework/io/uni_fileio.h"
#include "sqlite_store/sqlite_vfs_forward.h"

void file_watch::note(int error) {
  if (error == 0) return;
  int none = 0;
  first_error_.compare_exchange_strong(none, error, std::memory_order_relaxed);
}

void file_watch::clear() {
  first_error_.store(0, std::memory_order_relaxed);
  const std::lock_guard<std::mutex> held(side_lock_);
  cause_.clear();
}

void file_watch::note_database(int descriptor, file_identity identity) {
  database_descriptor_ = descriptor;
  database_ = identity;
}

std::string file_watch::cause() const {
  const std::lock_guard<std::mutex> held(side_lock_);
  return cause_;
}

void file_watch::note_cause(const char* lead, size_t part, const char* tail) noexcept {
  const std::lock_guard<std::mutex> held(side_lock_);
  try {
    if (cause_.empty()) cause_ = lead + part_shown_[part] + " " + tail;
  } catch (const std::bad_alloc&) {
    // The failed call is still told, in the library's words.
  }
}

void file_watch::note_unread_status(size_t part, int error) noexcept {
  note(error);
  try {
    std::string text = unread_status_text(shown_name(part), error);
    const std::lock_guard<std::mutex> held(side_lock_);
    if (cause_.empty()) cause_ = std::move(text);
  } catch (const std::bad_alloc&) {
    // The failed call is still told, in the library's words and the system's.
  }
}

std::string file_watch::shown_name(size_t part) const {
  if (part > database_part) return std::string();
  if (!held_.shown.empty()) return part_shown_[part];
  return library_name_ + (part == database_part ? "" : database_companion_suffixes[part]);
}

std::string unread_status_text(const std::string& shown, int error) {
  return "the status of " + shown + " could not be read: " + uni::fileio::error_text(error);
}

void file_watch::hold_folder(held_folder held) {
  held_ = std::move(held);
  for (size_t part = 0; part <= database_part; ++part) {
    const char* const suffix = part == database_part ? "" : database_companion_suffixes[part];
    part_entries_[part] = held_.entry + suffix;
    part_shown_[part] = held_.shown + suffix;
  }
}

file_identity file_watch::side_opened(size_t side) const {
  const std::lock_guard<std::mutex> held(side_lock_);
  return side < std::size(side_opened_) ? side_opened_[side] : file_identity{0, 0};
}

void file_watch::note_side_opened(size_t side, file_identity identity) {
  const std::lock_guard<std::mutex> held(side_lock_);
  if (side < std::size(side_opened_)) side_opened_[side] = identity;
}

namespace {

// What the library's system calls on this thread are made for. The library calls them from its
// C code and names no connection, so the file system puts this in place around each call it
// passes on (calls_in_place) and puts back what it found there afterwards: a call inside another,
// or a watched open inside another, leaves the outer one's as it was.
struct thread_calls {
  // The watch the database opened on this thread reports to (watched_open's).
  const std::shared_ptr<file_watch>* opening = nullptr;
  // While the library works on the files of a watched connection (a call through the watching
  // file system): that connection's watch, whose held folder the system calls below resolve its
  // names in.
  file_watch* calling = nullptr;
  // While the library opens a watched database: its watch, which takes each descriptor the
  // system's open gives, and its file's identity. The library replaces one it cannot use (a
  // standard stream's number) by a later open: the last one is the database's.
  file_watch* database_opening = nullptr;
  // While a call is passed through: the error of the first system open in it that failed. The
  // library retries a create that failed as a read-only open and keeps only the retry's error.
  int first_failed_open = 0;
};

thread_local thread_calls this_thread_calls;

// Puts calls in place for this thread while it lives, and what it found there back as it ends.
class calls_in_place {
 public:
  explicit calls_in_place(const thread_calls& calls) : found_(std::exchange(this_thread_calls, calls)) {}
  ~calls_in_place() { this_thread_calls = found_; }
  calls_in_place(const calls_in_place&) = delete;
  calls_in_place& operator=(const calls_in_place&) = delete;

 private:
  thread_calls found_;
};

// This thread's calls as they are, but made for the files of watch's connection.
thread_calls calls_on(file_watch* watch) {
  thread_calls calls = this_thread_calls;
  calls.calling = watch;
  return calls;
}

// Which of a watch's files a name of the library's is: a side file by its suffix's index, the
// database, or none of them.
constexpr int no_part = -1;
constexpr int database_part = static_cast<int>(file_watch::database_part);
static_assert(std::size(database_companion_suffixes) == file_watch::database_part);

// Which of watch's files path is by name: the database's name as the library opened it, or that
// name and a side file's suffix.
int part_named(const file_watch& watch, const char* path) {
  const std::string& name = watch.library_name();
  if (name.empty() || path == nullptr || std::strncmp(path, name.c_str(), name.size()) != 0) return no_part;
  const char* const rest = path + name.size();
  if (*rest == '\0') return database_part;
  for (size_t side = 0; side < std::size(database_companion_suffixes); ++side) {
    if (std::strcmp(rest, database_companion_suffixes[side]) == 0) return static_cast<int>(side);
  }
  return no_part;
}

// The same for a watch that holds its database's folder; no_part for one that holds none.
int held_part_named(const file_watch& watch, const char* path) {
  return watch.held().folder != nullptr ? part_named(watch, path) : no_part;
}

// Why the file opened for part, of status opened, is none the library may use; null when it is.
// A side file is taken as every output is: a regular file of one name.
const char* part_refusal(int part, const qz_platform::file_status& opened) {
  if (part == database_part) return opened.is_regular() ? nullptr : "is no regular file";
  return output_rule_broken(opened, {});
}

// The system's open of part in watch's held folder, with the library's flags, and the status of
// what it opened (into opened): a link at the entry is not followed and a FIFO not waited on, and
// a side file that is not the regular file of one name the library may use is closed again
// (errno EPERM, the cause kept), as is a file whose status cannot be read (errno that call's, the
// cause kept). A reader's side file is opened for reading only and never made.
int open_in_folder(file_watch& watch, int part, int flags, int mode, qz_platform::file_status& opened) {
  const held_folder& held = watch.held();
  const size_t index = static_cast<size_t>(part);
  const bool side = part != database_part;
  const int asked = flags;
  if (side && held.read_only) flags = (flags & ~(O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC)) | O_RDONLY;
  const int fd = held.folder->open_entry(watch.part_entry(index), flags | O_NOFOLLOW | O_NONBLOCK, static_cast<u32>(mode));
  if (fd < 0) {
    const int error = errno;
    if (side && error == ELOOP) watch.note_cause("", index, "is a symbolic link");
    if (side && error == ENOENT && held.read_only && (asked & O_CREAT) != 0) {
      watch.note_cause("", index, "would be made, and a reader makes nothing beside the database");
    }
    errno = error;
    return -1;
  }
  if (!qz_platform::descriptor_status(fd, opened)) {
    const int error = errno;
    ::close(fd);
    watch.note_unread_status(index, error);
    errno = error;
    return -1;
  }
  const char* const refusal = part_refusal(part, opened);
  if (refusal != nullptr) {
    ::close(fd);
    if (side) watch.note_cause("", index, refusal);
    errno = opened.is_directory() ? EISDIR : EPERM;
    return -1;
  }
  if ((asked & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (side) watch.note_side_opened(index, identity_of(opened));
  return fd;
}

// The removal of part from watch's held folder, only while its entry is the file the library
// opened there; else -1 with errno set and, where another program or a status that could not be
// read is the cause, the cause kept.
int remove_in_folder(file_watch& watch, int part) {
  const held_folder& held = watch.held();
  const size_t index = static_cast<size_t>(part);
  const std::string& entry = watch.part_entry(index);
  if (held.read_only) {
    watch.note_cause("", index, "would be removed, and a reader removes nothing beside the database");
    errno = EACCES;
    return -1;
  }
  const file_identity opened = part == database_part ? watch.database() : watch.side_opened(index);
  qz_platform::file_status standing;
  if (!held.folder->entry_status(entry, standing)) {
    const int error = errno;
    if (error == ENOENT && opened != file_identity{0, 0}) {
      watch.note_cause("", index, "was removed by another program as the database was written");
    } else if (error != ENOENT) {
      watch.note_unread_status(index, error);
    }
    errno = error;
    return -1;
  }
  if (identity_of(standing) != opened) {
    watch.note_cause("another file was put in the place of ", index,
                     "as the database was written; it was left as it stands");
    errno = EEXIST;
    return -1;
  }
  if (remove_entry_if_same(*held.folder, entry, opened)) return 0;
  const int error = errno;
  if (error == ENOENT) watch.note_cause("", index, "was removed by another program as the database was written");
  errno = error;
  return -1;
}

using system_open_call = int (*)(const char*, int, int);
system_open_call system_open = nullptr;
using system_unlink_call = int (*)(const char*);
system_unlink_call system_unlink = nullptr;
using system_open_directory_call = int (*)(const char*, int*);
system_open_directory_call system_open_directory = nullptr;
using system_stat_call = int (*)(const char*, struct stat*);
system_stat_call system_stat = nullptr;

int watched_system_open(const char* path, int flags, int mode) {
  thread_calls& calls = this_thread_calls;
  file_watch* const watch = calls.calling;
  const int part = watch != nullptr ? held_part_named(*watch, path) : no_part;
  qz_platform::file_status opened;
  int fd = part == no_part ? system_open(path, flags, mode) : open_in_folder(*watch, part, flags, mode, opened);
  if (fd >= 0 && calls.database_opening != nullptr) {
    // A database whose identity cannot be read could be any file: it is not opened.
    if (part == no_part && !qz_platform::descriptor_status(fd, opened)) {
      const int error = errno;
      ::close(fd);
      calls.database_opening->note_unread_status(file_watch::database_part, error);
      errno = error;
      fd = -1;
    } else {
      calls.database_opening->note_database(fd, identity_of(opened));
    }
  }
  const int error = errno;
  if (fd < 0 && error != EINTR && watch != nullptr && calls.first_failed_open == 0) calls.first_failed_open = error;
  errno = error;
  return fd;
}

int watched_system_unlink(const char* path) {
  file_watch* const watch = this_thread_calls.calling;
  const int part = watch != nullptr ? held_part_named(*watch, path) : no_part;
  return part == no_part ? system_unlink(path) : remove_in_folder(*watch, part);
}

// The library asks whether the database is still at its name (before it makes a journal, or
// checkpoints a log) and which mode a side file gets: its entry in the held folder answers, a
// link there not followed. The library takes a status it cannot read for a moved database: the
// failed call is kept, so that it is told as it was.
int watched_system_stat(const char* path, struct stat* status) {
  file_watch* const watch = this_thread_calls.calling;
  const int part = watch != nullptr ? part_named(*watch, path) : no_part;
  if (part == no_part) return system_stat(path, status);
  const bool read = watch->held().folder != nullptr
                        ? watch->held().folder->entry_stat(watch->part_entry(static_cast<size_t>(part)), *status)
                        : system_stat(path, status) == 0;
  if (read) return 0;
  const int error = errno;
  if (error != ENOENT) watch->note_unread_status(static_cast<size_t>(part), error);
  errno = error;
  return -1;
}

// The library opens the folder of a file it made to make that file's entry last: the held
// folder is that folder.
int watched_open_directory(const char* path, int* fd) {
  file_watch* const watch = this_thread_calls.calling;
  const int part = watch != nullptr ? held_part_named(*watch, path) : no_part;
  if (part == no_part) return system_open_directory(path, fd);
  *fd = watch->held().folder->reopen();
  return *fd >= 0 ? SQLITE_OK : SQLITE_CANTOPEN;
}

// A file opened through the watch; the library's own file follows it, at real_offset.
struct watched_file {
  sqlite3_file base;
  std::shared_ptr<file_watch> watch;
  bool database = false;  // the file is a database (and, with a watch, among open_databases)
};

constexpr size_t real_offset = (sizeof(watched_file) + 15) & ~size_t(15);

sqlite3_file* real_of(sqlite3_file* file) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + real_offset);
}
watched_file& watched_of(sqlite3_file* file) { return *reinterpret_cast<watched_file*>(file); }

// The watched databases open in the process. The library removes a side file, and asks whether
// one stands, by its name alone: the side file is the one of the database whose name, as the
// library opened it, the name is with the side file's suffix. Two connections of one database
// share those names; the one that opened that side file last is taken (the library removes a
// journal after it opened it, under a lock that keeps other writers out, and a log as the last
// connection to it closes).
class open_databases {
 public:
  // Adds database, opened under watch; false when memory runs out.
  bool add(const sqlite3_file* database, const std::shared_ptr<file_watch>& watch) noexcept {
    const std::lock_guard<std::mutex> held(lock_);
    try {
      open_.push_back({database, watch});
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  void remove(const sqlite3_file* database) {
    const std::lock_guard<std::mutex> held(lock_);
    std::erase_if(open_, [database](const entry& open) { return open.database == database; });
  }
  // Makes database the first one its side files' names are taken for.
  void opened_side_file(const sqlite3_file* database) {
    const std::lock_guard<std::mutex> held(lock_);
    const auto found = std::find_if(open_.begin(), open_.end(),
                                    [database](const entry& open) { return open.database == database; });
    if (found != open_.end()) std::rotate(found, found + 1, open_.end());
  }
  // The watch of the database whose side file name is; null when it is none's.
  std::shared_ptr<file_watch> of_side_file(const char* name) const {
    const std::lock_guard<std::mutex> held(lock_);
    for (auto open = open_.rbegin(); open != open_.rend(); ++open) {
      const int part = part_named(*open->watch, name);
      if (part != no_part && part != database_part) return open->watch;
    }
    return nullptr;
  }

 private:
  struct entry {
    const sqlite3_file* database;
    std::shared_ptr<file_watch> watch;
  };
  mutable std::mutex lock_;
  std::vector<entry> open_;  // the one whose side file was opened last is last
};

open_databases watched_databases;

// Whether rc reports a failed call of the system's: not a read past the end, a file to delete
// that is not there, a lock another connection holds or memory.
bool system_failure(int rc) {
  if (rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ || rc == SQLITE_IOERR_DELETE_NOENT || rc == SQLITE_IOERR_NOMEM)
    return false;
  const int primary = rc & 0xff;
  return primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN;
}

// Runs pass (returning the library's code) and notes the system's error in watch when it failed.
// errno is cleared first: a call that fails without a failed system call (a short write) leaves
// none behind.
template <class pass_fn>
int watched_call(file_watch* watch, pass_fn pass, file_watch* database_opening = nullptr) {
  errno = 0;
  int rc = SQLITE_OK;
  int error = 0;
  int failed_open = 0;
  {
    thread_calls calls = calls_on(watch);
    calls.database_opening = database_opening;
    calls.first_failed_open = 0;
    const calls_in_place in_place(calls);
    rc = pass();
    error = errno;
    failed_open = this_thread_calls.first_failed_open;
  }
  if (watch != nullptr && system_failure(rc)) watch->note(failed_open != 0 ? failed_open : error);
  errno = error;
  return rc;
}

#define PASS(file, method, ...) real_of(file)->pMethods->method(real_of(file), ##__VA_ARGS__)
#define WATCHED(file, method, ...) \
  watched_call(watched_of(file).watch.get(), [&] { return PASS(file, method, ##__VA_ARGS__); })

int watched_close(sqlite3_file* file) {
  const int rc = PASS(file, xClose);
  watched_file& watched = watched_of(file);
  if (watched.database && watched.watch != nullptr) watched_databases.remove(file);
  watched.~watched_file();
  return rc;
}

int watched_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  const int rc = WATCHED(file, xRead, buffer, amount, offset);
  // The library calls a read the device failed (EIO) a damaged database: it is a failed read.
  return rc == SQLITE_IOERR_CORRUPTFS ? SQLITE_IOERR_READ : rc;
}
int watched_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  return WATCHED(file, xWrite, data, amount, offset);
}
int watched_truncate(sqlite3_file* file, sqlite3_int64 size) { return WATCHED(file, xTruncate, size); }
int watched_sync(sqlite3_file* file, int flags) { return WATCHED(file, xSync, flags); }
int watched_file_size(sqlite3_file* file, sqlite3_int64* size) { return WATCHED(file, xFileSize, size); }
int watched_lock(sqlite3_file* file, int level) { return WATCHED(file, xLock, level); }
int watched_unlock(sqlite3_file* file, int level) { return WATCHED(file, xUnlock, level); }
int watched_check_reserved_lock(sqlite3_file* file, int* held) { return WATCHED(file, xCheckReservedLock, held); }
int watched_file_control(sqlite3_file* file, int op, void* argument) {
  // Whether the database moved is asked here.
  const calls_in_place in_place(calls_on(watched_of(file).watch.get()));
  return PASS(file, xFileControl, op, argument);
}
int watched_sector_size(sqlite3_file* file) { return PASS(file, xSectorSize); }
int watched_device_characteristics(sqlite3_file* file) { return PASS(file, xDeviceCharacteristics); }
int watched_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** mapped) {
  if (real_of(file)->pMethods->iVersion < 2) return SQLITE_IOERR_SHMMAP;
  return WATCHED(file, xShmMap, region, size, extend, mapped);
}
int watched_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  if (real_of(file)->pMethods->iVersion < 2) return SQLITE_IOERR_SHMLOCK;
  return PASS(file, xShmLock, offset, count, flags);
}
void watched_shm_barrier(sqlite3_file* file) {
  if (real_of(file)->pMethods->iVersion >= 2) PASS(file, xShmBarrier);
}
int watched_shm_unmap(sqlite3_file* file, int remove) {
  if (real_of(file)->pMethods->iVersion < 2) return SQLITE_OK;
  // The index is removed here.
  const calls_in_place in_place(calls_on(watched_of(file).watch.get()));
  return PASS(file, xShmUnmap, remove);
}
int watched_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pages) {
  *pages = nullptr;
  if (real_of(file)->pMethods->iVersion < 3) return SQLITE_OK;
  return WATCHED(file, xFetch, offset, amount, pages);
}
int watched_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pages) {
  if (real_of(file)->pMethods->iVersion < 3) return SQLITE_OK;
  return PASS(file, xUnfetch, offset, pages);
}

const sqlite3_io_methods watched_methods = {
    3,
    watched_close,
    watched_read,
    watched_write,
    watched_truncate,
    watched_sync,
    watched_file_size,
    watched_lock,
    watched_unlock,
    watched_check_reserved_lock,
    watched_file_control,
    watched_sector_size,
    watched_device_characteristics,
    watched_shm_map,
    watched_shm_lock,
    watched_shm_barrier,
    watched_shm_unmap,
    watched_fetch,
    watched_unfetch,
};

int watched_vfs_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  watched_file* watched = new (file) watched_file();
  watched->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  if (watched->database && this_thread_calls.opening != nullptr) {
    watched->watch = *this_thread_calls.opening;
    if (name != nullptr) watched->watch->set_library_name(name);
  } else if ((flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) != 0 && name != nullptr) {
    // A journal or log reports to the watch of the database file the library opens it for.
    sqlite3_file* const database = sqlite3_database_file_object(name);
    if (database != nullptr && database->pMethods == &watched_methods && watched_of(database).watch != nullptr) {
      watched->watch = watched_of(database).watch;
      watched_databases.opened_side_file(database);
    }
  }
  sqlite3_file* real = real_of(file);
  real->pMethods = nullptr;
  sqlite3_vfs* const underlying = underlying_vfs(vfs);
  file_watch* const opened_watch = watched->watch.get();
  const int rc = watched_call(
      opened_watch, [&] { return underlying->xOpen(underlying, name, real, flags, out_flags); },
      watched->database ? opened_watch : nullptr);
  if (real->pMethods == nullptr) {
    watched->~watched_file();
    file->pMethods = nullptr;
    return rc;
  }
  if (watched->database && watched->watch != nullptr && !watched_databases.add(file, watched->watch)) {
    real->pMethods->xClose(real);
    watched->~watched_file();
    file->pMethods = nullptr;
    return SQLITE_NOMEM;
  }
  file->pMethods = &watched_methods;
  return rc;
}

int watched_vfs_delete(sqlite3_vfs* vfs, const char* name, int sync_folder) {
  const std::shared_ptr<file_watch> watch = watched_databases.of_side_file(name);
  sqlite3_vfs* const underlying = underlying_vfs(vfs);
  return watched_call(watch.get(), [&] { return underlying->xDelete(underlying, name, sync_folder); });
}

// Whether a side file stands is asked of its entry in the held folder, a link there not
// followed (it stands, and its open is refused); the library counts an empty regular file as
// none. A status that cannot be read is a failed call, not a file that is not there.
int watched_vfs_access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  const std::shared_ptr<file_watch> watch =
      flags == SQLITE_ACCESS_EXISTS ? watched_databases.of_side_file(name) : nullptr;
  const int part = watch != nullptr && folders_held() ? held_part_named(*watch, name) : no_part;
  if (part == no_part || part == database_part) {
    sqlite3_vfs* const underlying = underlying_vfs(vfs);
    return underlying->xAccess(underlying, name, flags, result);
  }
  qz_platform::file_status standing;
  const size_t index = static_cast<size_t>(part);
  if (!watch->held().folder->entry_status(watch->part_entry(index), standing)) {
    // Only an entry that is not there is no side file: a journal whose status could not be read
    // may be one to roll back first.
    const int error = errno;
    *result = 0;
    if (error == ENOENT) return SQLITE_OK;
    watch->note_unread_status(index, error);
    errno = error;
    return SQLITE_IOERR_ACCESS;
  }
  *result = !standing.is_regular() || standing.size > 0 ? 1 : 0;
  return SQLITE_OK;
}

// Puts own in the place of the library's system call name of vfs, keeping the library's in
// kept; kept is null where the call cannot be swapped.
template <class call>
void swap_system_call(sqlite3_vfs* vfs, const char* name, call own, call& kept) {
  kept = reinterpret_cast<call>(vfs->xGetSystemCall(vfs, name));
  if (kept != nullptr && vfs->xSetSystemCall(vfs, name, reinterpret_cast<sqlite3_syscall_ptr>(own)) != SQLITE_OK) {
    kept = nullptr;
  }
}

// The file system itself: made over the library's default one at registration.
sqlite3_vfs watched_vfs{};

}  // namespace

const char* watched_file_system() {
  static const bool registered = [] {
    sqlite3_vfs* const underlying = forwardable_default_vfs();
    if (underlying == nullptr) return false;
    watched_vfs = forwarding_vfs("telvar-watched", underlying, static_cast<int>(real_offset) + underlying->szOsFile,
                                 {.open = watched_vfs_open, .remove = watched_vfs_delete, .access = watched_vfs_access});
    // The system's open is the library's to swap: the failed create it retries read-only is
    // seen where it happens, and so is the descriptor a database is opened by. The library
    // keeps one table of system calls for the process: the swap holds for every connection of
    // every file system built on its default one, the store's private copies and the library's
    // temporary files included. watched_system_open passes each call on unchanged and notes
    // only what a call made through this file system (under watched_call) or a database it
    // opens asks for.
    if (underlying->iVersion >= 3 && underlying->xGetSystemCall != nullptr && underlying->xSetSystemCall != nullptr) {
      swap_system_call(underlying, "open", watched_system_open, system_open);
      // Its removals, its opens of a folder to sync a new file's entry and its status reads by
      // name are swapped too: a connection that holds its folder has its side files made,
      // synced, looked at and removed there (thread_calls::calling), every other call goes on by
      // name.
      swap_system_call(underlying, "unlink", watched_system_unlink, system_unlink);
      swap_system_call(underlying, "openDirectory", watched_open_directory, system_open_directory);
      swap_system_call(underlying, "stat", watched_system_stat, system_stat);
    }
    return sqlite3_vfs_register(&watched_vfs, 0) == SQLITE_OK;
  }();
  return registered ? watched_vfs.zName : nullptr;
}

bool opens_seen() { return watched_file_system() != nullptr && system_open != nullptr; }

bool folders_held() {
  return opens_seen() && system_unlink != nullptr && system_open_directory != nullptr && system_stat != nullptr;
}

database_at_entry look_at_entry(const file_watch& watch) {
  const held_folder& held = watch.held();
  if (held.folder == nullptr || watch.database() == file_identity{0, 0}) return database_at_entry::still;
  qz_platform::file_status standing;
  if (!held.folder->entry_status(watch.part_entry(file_watch::database_part), standing)) {
    return errno == ENOENT ? database_at_entry::gone : database_at_entry::unread;
  }
  return identity_of(standing) == watch.database() ? database_at_entry::still : database_at_entry::gone;
}

watched_open::watched_open(std::shared_ptr<file_watch> watch)
    : watch_(std::move(watch)), found_(std::exchange(this_thread_calls.opening, &watch_)) {}

watched_open::~watched_open() { this_thread_calls.opening = found_; }

file_watch* watch_of(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (db == nullptr || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods != &watched_methods) {
    return nullptr;
  }
  return watched_of(file).watch.get();
}
