// File systems of the store's own for the library, built over its default one: each keeps its
// own open and delete (and, where it has them, access and full path name) and passes every other
// call of the file system (libraries, randomness, sleep, clock, last error) through to the
// default one, which the file system holds as its pAppData. Nothing here prints.
#pragma once

#include <sqlite3.h>

// The calls a forwarding file system makes its own; a null access or full_pathname is passed
// through to the underlying file system.
struct vfs_own_calls {
  int (*open)(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags);
  int (*remove)(sqlite3_vfs* vfs, const char* name, int sync_folder);
  int (*access)(sqlite3_vfs* vfs, const char* name, int flags, int* result) = nullptr;
  int (*full_pathname)(sqlite3_vfs* vfs, const char* name, int size, char* out) = nullptr;
};

// The library's default file system when one can be built over it (version 2 or later); null
// otherwise.
sqlite3_vfs* forwardable_default_vfs();

// A file system (version 2) named name over underlying, with own's calls and every other call
// passed to underlying; its files take file_size bytes and its paths underlying's longest. Not
// registered: the caller keeps it alive for as long as the library may use it.
sqlite3_vfs forwarding_vfs(const char* name, sqlite3_vfs* underlying, int file_size, const vfs_own_calls& own);

// The file system that vfs, made by forwarding_vfs, passes its calls to.
inline sqlite3_vfs* underlying_vfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }
