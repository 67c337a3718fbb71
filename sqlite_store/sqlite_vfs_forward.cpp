/*
 * Builds version-2 file system records for the library that keep the caller's own open and delete,
 * and optionally access and full path name, and pass every other call through. Each forward_
 * function finds the underlying file system in pAppData through underlying_vfs and calls the same
 * slot on it with the same arguments. A record therefore works only while pAppData points at a
 * live file system whose version-2 slots are filled.
 */
#include "sqlite_store/sqlite_vfs_forward.h"

namespace {

int forward_access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  sqlite3_vfs* const underlying = underlying_vfs(vfs);
  return underlying->xAccess(underlying, name, flags, result);
}
int forward_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  sqlite3_vfs* const underlying = underlying_vfs(vfs);
  return underlying->xFullPathname(underlying, name, size, out);
}
void* forward_dl_open(sqlite3_vfs* vfs, const char* name) {
  sqlite3_vfs* const underlying = underlying_vfs(vfs);
  return underlying->xDlOpen(underlying, name);
}
void forward_dl_error(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* const underlying = underlying_vfs(vfs);
  underlying->xDlError(underlying, size, out);
}
void (*forward_dl_sym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
  sqlite3_vfs* const underlying = underlying_vfs(vfs);
  return underlying->xDlSym(underlying, library, symbol);
}
void forward_dl_close(sqlite3_vfs* vfs, void* library) {
  sqlite3_vfs* const underlying = underlying_vfs(vfs);
  underlying->xDlClose(underlying, library);
}
int forward_randomness(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* const underlying = underlying_vfs(vfs);
  return underlying->xRandomness(underlying, size, out);
}
int forward_sleep(sqlite3_vfs* vfs, int micros) {
  sqlite3_vfs* const underlying = underlying_vfs(vfs);
  return underlying->xSleep(underlying, micros);
}
int forward_current_time(sqlite3_vfs* vfs, double* now) {
  sqlite3_vfs* const underlying = underlying_vfs(vfs);
  return underlying->xCurrentTime(underlying, now);
}
int forward_last_error(sqlite3_vfs* vfs, int size, char* out) {
  sqlite3_vfs* const underlying = underlying_vfs(vfs);
  return underlying->xGetLastError(underlying, size, out);
}
int forward_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* now) {
  sqlite3_vfs* const underlying = underlying_vfs(vfs);
  return underlying->xCurrentTimeInt64(underlying, now);
}

}  // namespace

// Only version 2 or later must fill xCurrentTimeInt64, which the record forwards unconditionally,
// so a version-1 default gives null and no forwarding file system is built.
sqlite3_vfs* forwardable_default_vfs() {
  sqlite3_vfs* const found = sqlite3_vfs_find(nullptr);
  return found != nullptr && found->iVersion >= 2 ? found : nullptr;
}

// The fields follow sqlite3_vfs order: version, szOsFile, mxPathname, pNext (set by the library on
// registration), zName, pAppData, then the calls. The three version-3 system-call slots stay null
// because iVersion is 2. name is stored as a pointer, so its characters must outlive the record.
sqlite3_vfs forwarding_vfs(const char* name, sqlite3_vfs* underlying, int file_size, const vfs_own_calls& own) {
  return sqlite3_vfs{
      2,
      file_size,
      underlying->mxPathname,
      nullptr,
      name,
      underlying,
      own.open,
      own.remove,
      own.access != nullptr ? own.access : forward_access,
      own.full_pathname != nullptr ? own.full_pathname : forward_full_pathname,
      forward_dl_open,
      forward_dl_error,
      forward_dl_sym,
      forward_dl_close,
      forward_randomness,
      forward_sleep,
      forward_current_time,
      forward_last_error,
      forward_current_time_int64,
      nullptr,
      nullptr,
      nullptr,
  };
}
