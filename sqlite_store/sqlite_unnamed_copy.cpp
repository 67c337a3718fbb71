#include "sqlite_store/sqlite_unnamed_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "framework/io/qz_output_file.h"
#include "framework/io/qz_platform.h"
#include "framework/text/qz_types.h"
#include "sqlite_store/sqlite_vfs_forward.h"

namespace {

// The parts of a copy, by the suffix the library adds to the database's name.
enum copy_part { main_part, log_part, journal_part, part_count };
constexpr const char* part_suffixes[part_count] = {"", "-wal", "-journal"};

// The descriptors of every copy alive, by its name; -1 where the part was not copied.
struct copy_descriptors {
  int parts[part_count] = {-1, -1, -1};
};
struct copy_registry {
  std::mutex lock;
  std::map<std::string, copy_descriptors> copies;
};
// Never destroyed: a copy, or a connection on one, may outlive the end of main.
copy_registry& registry() {
  static copy_registry* const living = new copy_registry;
  return *living;
}

// A file of the temporary folder without a name, open for reading and writing; -1 on failure.
int unnamed_file() {
  std::error_code failed;
  const std::string folder = std::filesystem::temp_directory_path(failed).string();
  return failed ? -1 : open_unnamed_file(folder);
}

// Writes the whole content of the regular file at path into to, from its start; false when
// path is no regular file (never waiting on a FIFO) or a read or write fails.
bool copy_content(const std::string& path, int to) {
  const int from = qz_platform::open_read_only(path);
  if (from < 0) return false;
  struct stat status {};
  bool copied = fstat(from, &status) == 0 && S_ISREG(status.st_mode);
  std::vector<char> buffer(copied ? 1 << 20 : 0);
  while (copied) {
    const ssize_t got = read(from, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      copied = errno == EINTR;
      continue;
    }
    for (ssize_t written = 0; copied && written < got;) {
      const ssize_t put = write(to, buffer.data() + written, static_cast<size_t>(got - written));
      if (put > 0) written += put;
      else copied = put < 0 && errno == EINTR;
    }
  }
  close(from);
  return copied;
}

// The page size a write-ahead log's header gives (big-endian at byte 8); 0 when the header
// cannot be read or the size is none the library would take.
u32 log_page_size(int log) {
  unsigned char header[12] = {};
  if (pread(log, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return 0;
  const u32 size = static_cast<u32>(header[8]) << 24 | static_cast<u32>(header[9]) << 16 |
                   static_cast<u32>(header[10]) << 8 | header[11];
  return size >= 512 && size <= 65536 && (size & (size - 1)) == 0 ? size : 0;
}

// ---- The file system. A file it opens is one part of a copy, read through its own descriptor;
// the database file also holds the log's index, in memory, since no other connection shares it.

struct copy_file {
  sqlite3_file base;
  int fd;
  void** index_regions;
  int index_region_count;
};

int copy_index_unmap(sqlite3_file* file, int) {
  copy_file* copy = reinterpret_cast<copy_file*>(file);
  for (int region = 0; region < copy->index_region_count; ++region) sqlite3_free(copy->index_regions[region]);
  sqlite3_free(copy->index_regions);
  copy->index_regions = nullptr;
  copy->index_region_count = 0;
  return SQLITE_OK;
}

int copy_close(sqlite3_file* file) {
  copy_index_unmap(file, 0);
  close(reinterpret_cast<copy_file*>(file)->fd);
  return SQLITE_OK;
}

int copy_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  const int fd = reinterpret_cast<copy_file*>(file)->fd;
  char* into = static_cast<char*>(buffer);
  size_t done = 0;
  const size_t wanted = static_cast<size_t>(amount);
  while (done < wanted) {
    const ssize_t got = pread(fd, into + done, wanted - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SQLITE_IOERR_READ;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  if (done == wanted) return SQLITE_OK;
  // The library requires the missing bytes zeroed on a short read.
  std::memset(into + done, 0, wanted - done);
  return SQLITE_IOERR_SHORT_READ;
}

int copy_write(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_IOERR_WRITE; }
int copy_truncate(sqlite3_file*, sqlite3_int64) { return SQLITE_IOERR_TRUNCATE; }
int copy_sync(sqlite3_file*, int) { return SQLITE_OK; }

int copy_file_size(sqlite3_file* file, sqlite3_int64* size) {
  struct stat status {};
  if (fstat(reinterpret_cast<copy_file*>(file)->fd, &status) != 0) return SQLITE_IOERR_FSTAT;
  *size = status.st_size;
  return SQLITE_OK;
}

// Only this connection ever sees the copy: every lock is granted and none is held elsewhere.
int copy_lock(sqlite3_file*, int) { return SQLITE_OK; }
int copy_check_reserved_lock(sqlite3_file*, int* held) {
  *held = 0;
  return SQLITE_OK;
}
int copy_file_control(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int copy_sector_size(sqlite3_file*) { return 4096; }
int copy_device_characteristics(sqlite3_file*) { return 0; }

int copy_index_map(sqlite3_file* file, int region, int region_size, int extend, void volatile** mapped) {
  copy_file* copy = reinterpret_cast<copy_file*>(file);
  *mapped = nullptr;
  if (region >= copy->index_region_count) {
    if (!extend) return SQLITE_OK;
    void** grown = static_cast<void**>(
        sqlite3_realloc64(copy->index_regions, static_cast<sqlite3_uint64>(region + 1) * sizeof(void*)));
    if (grown == nullptr) return SQLITE_NOMEM;
    copy->index_regions = grown;
    for (; copy->index_region_count <= region; ++copy->index_region_count) {
      void* fresh = sqlite3_malloc(region_size);
      if (fresh == nullptr) return SQLITE_NOMEM;
      std::memset(fresh, 0, static_cast<size_t>(region_size));
      copy->index_regions[copy->index_region_count] = fresh;
    }
  }
  *mapped = copy->index_regions[region];
  return SQLITE_OK;
}
int copy_index_lock(sqlite3_file*, int, int, int) { return SQLITE_OK; }
// A full memory barrier, as the library asks of an index that connections share; taking and
// letting go of a lock is one that every thread checker understands, which a bare fence is not.
void copy_index_barrier(sqlite3_file*) {
  static std::mutex barrier;
  const std::lock_guard<std::mutex> crossed(barrier);
}

const sqlite3_io_methods copy_methods = {
    2,
    copy_close,
    copy_read,
    copy_write,
    copy_truncate,
    copy_sync,
    copy_file_size,
    copy_lock,
    copy_lock,
    copy_check_reserved_lock,
    copy_file_control,
    copy_sector_size,
    copy_device_characteristics,
    copy_index_map,
    copy_index_lock,
    copy_index_barrier,
    copy_index_unmap,
    nullptr,
    nullptr,
};

// The descriptor of the copy's part that name names; -1 for a part not copied, -2 for a name
// that is no part of a living copy.
int part_descriptor(const char* name) {
  if (name == nullptr) return -2;
  const std::string wanted = name;
  copy_registry& living = registry();
  const std::lock_guard<std::mutex> held(living.lock);
  for (int part = 0; part < part_count; ++part) {
    const std::string suffix = part_suffixes[part];
    if (wanted.size() < suffix.size() || wanted.compare(wanted.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const auto copy = living.copies.find(wanted.substr(0, wanted.size() - suffix.size()));
    if (copy != living.copies.end()) return copy->second.parts[part];
  }
  return -2;
}

int copy_open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  file->pMethods = nullptr;
  // The library's own temporary files (sorts, large results) have no name: the default file
  // system, which this one passes them to, makes and removes them.
  if (name == nullptr) {
    sqlite3_vfs* const underlying = underlying_vfs(vfs);
    return underlying->xOpen(underlying, name, file, flags, out_flags);
  }
  const int part = part_descriptor(name);
  if (part < 0) return SQLITE_CANTOPEN;
  copy_file* copy = reinterpret_cast<copy_file*>(file);
  copy->fd = fcntl(part, F_DUPFD_CLOEXEC, 0);
  if (copy->fd < 0) return SQLITE_CANTOPEN;
  copy->index_regions = nullptr;
  copy->index_region_count = 0;
  copy->base.pMethods = &copy_methods;
  if (out_flags != nullptr) *out_flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  return SQLITE_OK;
}

// Nothing is ever deleted by name: the copy has none, and no other file is the reader's to remove.
int copy_delete(sqlite3_vfs*, const char* name, int) {
  return part_descriptor(name) == -2 ? SQLITE_IOERR_DELETE : SQLITE_OK;
}

int copy_access(sqlite3_vfs*, const char* name, int flags, int* result) {
  *result = flags != SQLITE_ACCESS_READWRITE && part_descriptor(name) >= 0 ? 1 : 0;
  return SQLITE_OK;
}

int copy_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  sqlite3_snprintf(size, out, "%s", name);
  return SQLITE_OK;
}

// The file system itself: made over the library's own at registration.
sqlite3_vfs copy_vfs{};

}  // namespace

const char* copy_file_system() {
  static const bool registered = [] {
    sqlite3_vfs* const underlying = forwardable_default_vfs();
    if (underlying == nullptr) return false;
    copy_vfs = forwarding_vfs("telvar-unnamed-copy", underlying,
                              std::max(static_cast<int>(sizeof(copy_file)), underlying->szOsFile),
                              {.open = copy_open, .remove = copy_delete, .access = copy_access,
                               .full_pathname = copy_full_pathname});
    return sqlite3_vfs_register(&copy_vfs, 0) == SQLITE_OK;
  }();
  return registered ? copy_vfs.zName : nullptr;
}

unnamed_copy::~unnamed_copy() { release(); }

void unnamed_copy::release() {
  if (name_.empty()) return;
  copy_registry& living = registry();
  const std::lock_guard<std::mutex> held(living.lock);
  if (const auto copy = living.copies.find(name_); copy != living.copies.end()) {
    for (const int fd : copy->second.parts) {
      if (fd >= 0) close(fd);
    }
    living.copies.erase(copy);
  }
  name_.clear();
}

bool unnamed_copy::make(const std::string& db_file) {
  release();
  copy_descriptors made;
  bool copied = true;
  for (int part = 0; part < part_count && copied; ++part) {
    const std::string source = db_file + part_suffixes[part];
    struct stat status {};
    if (part != main_part && (stat(source.c_str(), &status) != 0 || !S_ISREG(status.st_mode))) continue;
    made.parts[part] = unnamed_file();
    copied = made.parts[part] >= 0 && copy_content(source, made.parts[part]);
  }
  struct stat main_status {};
  if (copied && made.parts[log_part] >= 0 && fstat(made.parts[main_part], &main_status) == 0 && main_status.st_size == 0) {
    if (const u32 page = log_page_size(made.parts[log_part]); page != 0)
      copied = ftruncate(made.parts[main_part], static_cast<off_t>(page)) == 0;
  }
  if (!copied) {
    for (const int fd : made.parts) {
      if (fd >= 0) close(fd);
    }
    return false;
  }
  static std::atomic<u64> copies_made{0};
  name_ = "unnamed-copy-" + std::to_string(++copies_made) + ".db";
  copy_registry& living = registry();
  const std::lock_guard<std::mutex> held(living.lock);
  living.copies[name_] = made;
  return true;
}
