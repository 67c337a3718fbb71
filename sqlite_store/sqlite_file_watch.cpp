#include "sqlite_store/sqlite_file_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "framework/io/qz_platform.h"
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

// The watch the database opened on this thread reports to (watched_open's).
thread_local const std::shared_ptr<file_watch>* opening_watch = nullptr;
// While a call is passed through: the error of the first system open in it that failed. The
// library retries a create that failed as a read-only open and keeps only the retry's error.
thread_local int* first_open_error = nullptr;
// While the library opens a watched database on this thread: its watch, which takes each
// descriptor the system's open gives, and its file's identity. The library replaces one it
// cannot use (a standard stream's number) by a later open: the last one is the database's.
thread_local file_watch* database_opening = nullptr;
// While the library works on the files of a watched connection on this thread (a call through
// the watching file system): that connection's watch, whose held folder the system calls below
// resolve its names in.
thread_local file_watch* calling_watch = nullptr;

// Which of a watch's files a name of the library's is: a side file by its suffix's index, the
// database, or none of them.
constexpr int no_part = -1;
constexpr int database_part = static_cast<int>(file_watch::database_part);
static_assert(std::size(database_companion_suffixes) == file_watch::database_part);

int part_named(const file_watch& watch, const char* path) {
  const std::string& name = watch.library_name();
  if (watch.held().folder == nullptr || name.empty() || path == nullptr ||
      std::strncmp(path, name.c_str(), name.size()) != 0) {
    return no_part;
  }
  const char* const rest = path + name.size();
  if (*rest == '\0') return database_part;
  for (size_t side = 0; side < std::size(database_companion_suffixes); ++side) {
    if (std::strcmp(rest, database_companion_suffixes[side]) == 0) return static_cast<int>(side);
  }
  return no_part;
}

// Why the file opened for part, of status opened, is none the library may use; null when it is.
// A side file is taken as every output is: a regular file of one name.
const char* part_refusal(int part, const qz_platform::file_status& opened) {
  if (part == database_part) return opened.is_regular() ? nullptr : "is no regular file";
  return output_rule_broken(opened, {});
}

// The system's open of part in watch's held folder, with the library's flags: a link at the
// entry is not followed and a FIFO not waited on, and a side file that is not the regular file
// of one name the library may use is closed again (errno EPERM, the cause kept). A reader's side
// file is opened for reading only and never made.
int open_in_folder(file_watch& watch, int part, int flags, int mode) {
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
  qz_platform::file_status opened;
  const char* refusal = qz_platform::descriptor_status(fd, opened) ? part_refusal(part, opened) : "cannot be looked at";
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
// opened there; else -1 with errno set and, where another program is the cause, the cause kept.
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
  file_watch* const watch = calling_watch;
  const int part = watch != nullptr ? part_named(*watch, path) : no_part;
  const int fd = part == no_part ? system_open(path, flags, mode) : open_in_folder(*watch, part, flags, mode);
  const int error = errno;
  if (fd < 0 && error != EINTR && first_open_error != nullptr && *first_open_error == 0) *first_open_error = error;
  qz_platform::file_status opened;
  if (fd >= 0 && database_opening != nullptr && qz_platform::descriptor_status(fd, opened)) {
    database_opening->note_database(fd, identity_of(opened));
  }
  errno = error;
  return fd;
}

int watched_system_unlink(const char* path) {
  file_watch* const watch = calling_watch;
  const int part = watch != nullptr ? part_named(*watch, path) : no_part;
  return part == no_part ? system_unlink(path) : remove_in_folder(*watch, part);
}

// The library asks whether the database is still at its name (before it makes a journal, or
// checkpoints a log) and which mode a side file gets: its entry in the held folder answers, a
// link there not followed.
int watched_system_stat(const char* path, struct stat* status) {
  file_watch* const watch = calling_watch;
  const int part = watch != nullptr ? part_named(*watch, path) : no_part;
  if (part == no_part) return system_stat(path, status);
  return watch->held().folder->entry_stat(watch->part_entry(static_cast<size_t>(part)), *status) ? 0 : -1;
}

// The library opens the folder of a file it made to make that file's entry last: the held
// folder is that folder.
int watched_open_directory(const char* path, int* fd) {
  file_watch* const watch = calling_watch;
  const int part = watch != nullptr ? part_named(*watch, path) : no_part;
  if (part == no_part) return system_open_directory(path, fd);
  *fd = watch->held().folder->reopen();
  return *fd >= 0 ? SQLITE_OK : SQLITE_CANTOPEN;
}

// A file opened through the watch; the library's own file follows it, at real_offset.
struct watched_file {
  sqlite3_file base;
  std::shared_ptr<file_watch> watch;
  const char* journal = nullptr;  // with a database: the names its journal and log are opened by
  const char* log = nullptr;
};

constexpr size_t real_offset = (sizeof(watched_file) + 15) & ~size_t(15);

sqlite3_file* real_of(sqlite3_file* file) {
  return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + real_offset);
}
watched_file& watched_of(sqlite3_file* file) { return *reinterpret_cast<watched_file*>(file); }

// The journals and logs of the databases open under a watch, by the very names the library opens
// and deletes them by (a connection's names are one allocation of its own).
struct side_files {
  const char* journal;
  const char* log;
  std::shared_ptr<file_watch> watch;
};
std::mutex side_files_lock;
std::vector<side_files> side_files_open;

std::shared_ptr<file_watch> watch_of_side_file(const char* name) {
  if (name == nullptr) return nullptr;
  const std::lock_guard<std::mutex> held(side_files_lock);
  for (const side_files& side : side_files_open) {
    if (side.journal == name || side.log == name) return side.watch;
  }
  return nullptr;
}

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
int watched_call(file_watch* watch, pass_fn pass) {
  errno = 0;
  int failed_open = 0;
  int* const outer = std::exchange(first_open_error, &failed_open);
  file_watch* const outer_watch = std::exchange(calling_watch, watch);
  const int rc = pass();
  const int error = errno;
  calling_watch = outer_watch;
  first_open_error = outer;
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
  if (watched.journal != nullptr || watched.log != nullptr) {
    const std::lock_guard<std::mutex> held(side_files_lock);
    std::erase_if(side_files_open, [&watched](const side_files& side) {
      return side.journal == watched.journal && side.log == watched.log && side.watch == watched.watch;
    });
  }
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
  file_watch* const outer_watch = std::exchange(calling_watch, watched_of(file).watch.get());
  const int rc = PASS(file, xFileControl, op, argument);
  calling_watch = outer_watch;
  return rc;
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
  file_watch* const outer_watch = std::exchange(calling_watch, watched_of(file).watch.get());
  const int rc = PASS(file, xShmUnmap, remove);
  calling_watch = outer_watch;
  return rc;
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
  const bool database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  if (database && opening_watch != nullptr) {
    watched->watch = *opening_watch;
    if (name != nullptr) watched->watch->set_library_name(name);
  } else if ((flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) != 0) {
    watched->watch = watch_of_side_file(name);
  }
  sqlite3_file* real = real_of(file);
  real->pMethods = nullptr;
  sqlite3_vfs* const underlying = underlying_vfs(vfs);
  file_watch* const outer = std::exchange(database_opening, database ? watched->watch.get() : nullptr);
  const int rc = watched_call(watched->watch.get(),
                              [&] { return underlying->xOpen(underlying, name, real, flags, out_flags); });
  database_opening = outer;
  if (real->pMethods == nullptr) {
    watched->~watched_file();
    file->pMethods = nullptr;
    return rc;
  }
  file->pMethods = &watched_methods;
  if (database && name != nullptr && watched->watch != nullptr) {
    watched->journal = sqlite3_filename_journal(name);
    watched->log = sqlite3_filename_wal(name);
    const std::lock_guard<std::mutex> held(side_files_lock);
    side_files_open.push_back({watched->journal, watched->log, watched->watch});
  }
  return rc;
}

int watched_vfs_delete(sqlite3_vfs* vfs, const char* name, int sync_folder) {
  const std::shared_ptr<file_watch> watch = watch_of_side_file(name);
  sqlite3_vfs* const underlying = underlying_vfs(vfs);
  return watched_call(watch.get(), [&] { return underlying->xDelete(underlying, name, sync_folder); });
}

// Whether a side file stands is asked of its entry in the held folder, a link there not
// followed (it stands, and its open is refused); the library counts an empty regular file as
// none.
int watched_vfs_access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  const std::shared_ptr<file_watch> watch = flags == SQLITE_ACCESS_EXISTS ? watch_of_side_file(name) : nullptr;
  const int part = watch != nullptr && folders_held() ? part_named(*watch, name) : no_part;
  if (part == no_part || part == database_part) {
    sqlite3_vfs* const underlying = underlying_vfs(vfs);
    return underlying->xAccess(underlying, name, flags, result);
  }
  qz_platform::file_status standing;
  *result = watch->held().folder->entry_status(watch->part_entry(static_cast<size_t>(part)), standing) &&
                    (!standing.is_regular() || standing.size > 0)
                ? 1
                : 0;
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
      // synced, looked at and removed there (calling_watch), every other call goes on by name.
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

bool still_at_entry(const file_watch& watch) {
  const held_folder& held = watch.held();
  if (held.folder == nullptr || watch.database() == file_identity{0, 0}) return true;
  qz_platform::file_status standing;
  return held.folder->entry_status(watch.part_entry(file_watch::database_part), standing) &&
         identity_of(standing) == watch.database();
}

watched_open::watched_open(std::shared_ptr<file_watch> watch) : watch_(std::move(watch)) { opening_watch = &watch_; }

watched_open::~watched_open() { opening_watch = nullptr; }

file_watch* watch_of(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (db == nullptr || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods != &watched_methods) {
    return nullptr;
  }
  return watched_of(file).watch.get();
}
