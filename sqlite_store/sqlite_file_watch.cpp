#include "sqlite_store/sqlite_file_watch.h"

#include <cerrno>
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

void file_watch::note_database(int descriptor, file_identity identity) {
  database_descriptor_ = descriptor;
  database_ = identity;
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

using system_open_call = int (*)(const char*, int, int);
system_open_call system_open = nullptr;

int watched_system_open(const char* path, int flags, int mode) {
  const int fd = system_open(path, flags, mode);
  const int error = errno;
  if (fd < 0 && error != EINTR && first_open_error != nullptr && *first_open_error == 0) *first_open_error = error;
  qz_platform::file_status opened;
  if (fd >= 0 && database_opening != nullptr && qz_platform::descriptor_status(fd, opened)) {
    database_opening->note_database(fd, identity_of(opened));
  }
  errno = error;
  return fd;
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
  const int rc = pass();
  const int error = errno;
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
int watched_file_control(sqlite3_file* file, int op, void* argument) { return PASS(file, xFileControl, op, argument); }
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
  const bool database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  if (database && opening_watch != nullptr) {
    watched->watch = *opening_watch;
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

// The file system itself: made over the library's default one at registration.
sqlite3_vfs watched_vfs{};

}  // namespace

const char* watched_file_system() {
  static const bool registered = [] {
    sqlite3_vfs* const underlying = forwardable_default_vfs();
    if (underlying == nullptr) return false;
    watched_vfs = forwarding_vfs("telvar-watched", underlying, static_cast<int>(real_offset) + underlying->szOsFile,
                                 {.open = watched_vfs_open, .remove = watched_vfs_delete});
    // The system's open is the library's to swap: the failed create it retries read-only is
    // seen where it happens, and so is the descriptor a database is opened by. The library
    // keeps one table of system calls for the process: the swap holds for every connection of
    // every file system built on its default one, the store's private copies and the library's
    // temporary files included. watched_system_open passes each call on unchanged and notes
    // only what a call made through this file system (under watched_call) or a database it
    // opens asks for.
    if (underlying->iVersion >= 3 && underlying->xGetSystemCall != nullptr && underlying->xSetSystemCall != nullptr) {
      system_open = reinterpret_cast<system_open_call>(underlying->xGetSystemCall(underlying, "open"));
      if (system_open != nullptr &&
          underlying->xSetSystemCall(underlying, "open", reinterpret_cast<sqlite3_syscall_ptr>(watched_system_open)) !=
              SQLITE_OK) {
        system_open = nullptr;
      }
    }
    return sqlite3_vfs_register(&watched_vfs, 0) == SQLITE_OK;
  }();
  return registered ? watched_vfs.zName : nullptr;
}

bool opens_seen() { return watched_file_system() != nullptr && system_open != nullptr; }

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
