/* A stand-in for a failing disk, loaded into telvar with LD_PRELOAD by the write-fault tests.
 * It touches only descriptors open on files under TELVAR_FAULT_DIR:
 *   TELVAR_FAULT_WRITE_BYTES=N   writes succeed for N bytes in all, then fail with ENOSPC
 *   TELVAR_FAULT_FSYNC=1         fsync and fdatasync fail with EIO
 *   TELVAR_FAULT_READ_BYTES=N    reads succeed for N bytes in all, then fail with EIO
 *   TELVAR_FAULT_READ_TALLY=path at the end of the process, the number of bytes read from those
 *                                descriptors is written to path (a decimal number)
 *   TELVAR_FAULT_SIGNAL_ON_CREATE=N  the first open with O_CREAT or mkdir of a path under the
 *                                folder raises signal N in the process once the call returns
 *   TELVAR_FAULT_SIGNAL_ON_SYNC=N  the first fsync or fdatasync of a descriptor under the folder
 *                                sends signal N to the process once the call returns
 *   TELVAR_FAULT_SIGNAL_ON_WRITEOUT=N  the same for the first sync_file_range (the request to
 *                                start writing a file's pages out)
 *   TELVAR_FAULT_SIGNAL_ON_TRUNCATE=N  the first ftruncate of a descriptor under the folder,
 *                                failed or not, raises signal N in the calling thread once the
 *                                call returns
 *   TELVAR_FAULT_CALL=F          the Nth call of the function F on those descriptors fails with
 *   TELVAR_FAULT_NTH=N           errno E (a number, or a name such as ESTALE); F is one of read,
 *   TELVAR_FAULT_ERRNO=E         write, pread, pread64, pwrite, pwrite64, readv, writev, fsync,
 *                                fdatasync, ftruncate, ftruncate64, open (open, open64, openat
 *                                and openat64 of a path under the folder, counted together) and
 *                                unlink (unlink and unlinkat of a file under the folder). Each function's calls are
 *                                counted from 1, failed ones included. "N+" fails call N and every
 *                                later one. The three may be lists joined by ",", taken in step
 *                                (CALL=pread64,pwrite64 NTH=9,3+ ERRNO=ESTALE,EIO); a missing
 *                                errno is EIO, a missing N is 1. A failed call does nothing. The
 *                                C library's calls inside itself (stdio's reads and writes) are
 *                                not seen.
 *                                Status calls take part too: statx (on a descriptor with
 *                                AT_EMPTY_PATH, or on an entry of an open folder), fstat (fstat,
 *                                fstat64, __fxstat, __fxstat64) and fstatat (fstatat, fstatat64,
 *                                __fxstatat, __fxstatat64) of a file under the folder; a look-up of
 *                                a path from the working folder is not counted.
 *   TELVAR_FAULT_CALL_TALLY=path at the end of the process, one line "<function> <calls>" for
 *                                each of those functions called on those descriptors
 *   TELVAR_FAULT_SWAP_NAME=path  the Nth open of path (N from SWAP_NTH, else 1) that is no
 *   TELVAR_FAULT_SWAP_TO=target  exclusive create (O_CREAT with O_EXCL) first puts a hard link to
 *   TELVAR_FAULT_SWAP_NTH=N      target in its place, or a symbolic link with SWAP_SYMBOLIC: what
 *   TELVAR_FAULT_SWAP_SYMBOLIC=1 a writer of the folder can do between a look at a name and its
 *                                open. With
 *   TELVAR_FAULT_SWAP_FOLDER=dir the folder dir is moved aside to dir.moved instead, and a
 *                                symbolic link to target put in its place; with
 *   TELVAR_FAULT_SWAP_ON=unlink  the swap comes before the first unlink of path instead
 *   TELVAR_FAULT_SWAP_AT=other   the swap comes at the Nth open (or the unlink) of other instead
 *                                of path: a library's side file opened swaps the database
 * A path under the folder, or a path to swap, is named as given or as the call reaches it: the
 * name an openat, mkdirat or unlinkat gives is taken from the folder its descriptor (or the
 * working folder) holds, so that a call made inside an open folder is seen as well.
 * Every other descriptor and every variable left unset behaves as the C library does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long long budget_of(const char* name) {
  const char* text = getenv(name);
  return text != NULL && *text != '\0' ? atoll(text) : -1;
}

/* Whether fd is open on a file under TELVAR_FAULT_DIR. */
static int targeted(int fd) {
  const char* dir = getenv("TELVAR_FAULT_DIR");
  if (dir == NULL || *dir == '\0' || fd < 0) return 0;
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return 0;
  path[length] = '\0';
  return strncmp(path, dir, strlen(dir)) == 0;
}

static long long written;
static long long taken;

/* How many of want bytes may pass to fd now; -1 with errno set when none may. */
static ssize_t allowed(int fd, size_t want, const char* variable, long long* used, int error) {
  const long long budget = budget_of(variable);
  if (budget < 0 || !targeted(fd)) return (ssize_t)want;
  if (*used >= budget && want > 0) {
    errno = error;
    return -1;
  }
  const long long left = budget - *used;
  return (ssize_t)((long long)want < left ? (long long)want : left);
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

/* ---- Failing the Nth call of a function ---- */

enum call_kind {
  call_read, call_write, call_pread, call_pread64, call_pwrite, call_pwrite64, call_readv, call_writev,
  call_fsync, call_fdatasync, call_ftruncate, call_ftruncate64, call_open, call_unlink,
  call_statx, call_fstat, call_fstatat,
  call_kinds
};
static const char* const call_names[call_kinds] = {
    "read", "write", "pread", "pread64", "pwrite", "pwrite64", "readv", "writev",
    "fsync", "fdatasync", "ftruncate", "ftruncate64", "open", "unlink",
    "statx", "fstat", "fstatat"};

static const struct {
  const char* name;
  int value;
} errno_names[] = {
    {"EIO", EIO}, {"EMFILE", EMFILE}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG}, {"ESTALE", ESTALE},
    {"ETIMEDOUT", ETIMEDOUT}, {"ENOMEM", ENOMEM}, {"EOVERFLOW", EOVERFLOW}, {"EINTR", EINTR},
    {"EAGAIN", EAGAIN}, {"EROFS", EROFS}, {"EACCES", EACCES}, {"EPERM", EPERM}, {"EBADF", EBADF},
    {"EINVAL", EINVAL}, {"ENXIO", ENXIO}, {"ENODEV", ENODEV}, {"ENOLCK", ENOLCK},
    {"ECONNRESET", ECONNRESET}, {"EHOSTDOWN", EHOSTDOWN}, {"ENOTCONN", ENOTCONN}, {"EREMOTEIO", EREMOTEIO},
};

#define MAX_CALL_FAULTS 16
static struct call_fault {
  int kind;
  long long nth;
  int from_nth_on; /* "N+" */
  int error;
} call_faults[MAX_CALL_FAULTS];
static int call_fault_count;
static long long calls_made[call_kinds];
static pthread_once_t call_faults_read = PTHREAD_ONCE_INIT;

/* The next piece of a list joined by ",", copied into piece (empty at the end); *text moves on. */
static void next_piece(const char** text, char* piece, size_t size) {
  size_t length = 0;
  while (*text != NULL && **text != '\0' && **text != ',') {
    if (length + 1 < size) piece[length++] = **text;
    ++*text;
  }
  piece[length] = '\0';
  if (*text != NULL && **text == ',') ++*text;
}

static int errno_of(const char* text) {
  if (*text == '\0') return EIO;
  if (*text >= '0' && *text <= '9') return atoi(text);
  for (size_t i = 0; i < sizeof errno_names / sizeof errno_names[0]; ++i)
    if (strcmp(text, errno_names[i].name) == 0) return errno_names[i].value;
  return EIO;
}

static void read_call_faults(void) {
  const char* calls = getenv("TELVAR_FAULT_CALL");
  const char* nths = getenv("TELVAR_FAULT_NTH");
  const char* errors = getenv("TELVAR_FAULT_ERRNO");
  char name[32];
  char nth[32];
  char error[32];
  for (;;) {
    next_piece(&calls, name, sizeof name);
    next_piece(&nths, nth, sizeof nth);
    next_piece(&errors, error, sizeof error);
    if (name[0] == '\0' || call_fault_count == MAX_CALL_FAULTS) return;
    struct call_fault* fault = &call_faults[call_fault_count];
    fault->kind = -1;
    for (int kind = 0; kind < call_kinds; ++kind)
      if (strcmp(name, call_names[kind]) == 0) fault->kind = kind;
    if (fault->kind < 0) continue;
    fault->nth = nth[0] != '\0' ? atoll(nth) : 1;
    fault->from_nth_on = nth[0] != '\0' && nth[strlen(nth) - 1] == '+';
    fault->error = errno_of(error);
    ++call_fault_count;
  }
}

/* The path a call on path relative to dir_fd reaches, into reached (size bytes): path itself
 * when it is absolute, else the folder dir_fd holds (the working folder for AT_FDCWD), "/" and
 * path. Empty when that folder cannot be read. */
static void reached_path(int dir_fd, const char* path, char* reached, size_t size) {
  reached[0] = '\0';
  if (path == NULL) return;
  if (path[0] == '/') {
    snprintf(reached, size, "%s", path);
    return;
  }
  char folder[4096];
  if (dir_fd == AT_FDCWD) {
    if (getcwd(folder, sizeof folder) == NULL) return;
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dir_fd);
    const ssize_t length = readlink(link, folder, sizeof folder - 1);
    if (length <= 0) return;
    folder[length] = '\0';
  }
  snprintf(reached, size, "%s/%s", folder, path);
}

/* Whether text starts with prefix (both given). */
static int starts_with(const char* text, const char* prefix) {
  return text != NULL && prefix != NULL && strncmp(text, prefix, strlen(prefix)) == 0;
}

/* Whether path (as given, or as reached from dir_fd) names a file under TELVAR_FAULT_DIR. */
static int targeted_path_at(int dir_fd, const char* path) {
  const char* dir = getenv("TELVAR_FAULT_DIR");
  if (dir == NULL || *dir == '\0' || path == NULL) return 0;
  if (starts_with(path, dir)) return 1;
  char reached[8200];
  reached_path(dir_fd, path, reached, sizeof reached);
  return reached[0] != '\0' && starts_with(reached, dir);
}


static int counted_call_fails(int kind);

/* Counts a call of kind on fd (when fd is under the folder); -1 with errno set when the call is
 * to fail, else 0. */
static int call_fails(int kind, int fd) {
  if (!targeted(fd)) return 0;
  return counted_call_fails(kind);
}

/* The same for a call on a path relative to dir_fd. */
static int path_call_fails_at(int kind, int dir_fd, const char* path) {
  if (!targeted_path_at(dir_fd, path)) return 0;
  return counted_call_fails(kind);
}

static int path_call_fails(int kind, const char* path) { return path_call_fails_at(kind, AT_FDCWD, path); }

static int counted_call_fails(int kind) {
  pthread_once(&call_faults_read, read_call_faults);
  const long long call = __atomic_add_fetch(&calls_made[kind], 1, __ATOMIC_SEQ_CST);
  for (int i = 0; i < call_fault_count; ++i) {
    const struct call_fault* fault = &call_faults[i];
    if (fault->kind == kind && (call == fault->nth || (fault->from_nth_on && call > fault->nth))) {
      errno = fault->error;
      return -1;
    }
  }
  return 0;
}

ssize_t write(int fd, const void* data, size_t size) {
  if (call_fails(call_write, fd)) return -1;
  const ssize_t may = allowed(fd, size, "TELVAR_FAULT_WRITE_BYTES", &written, ENOSPC);
  if (may < 0) return -1;
  const ssize_t done = NEXT(write)(fd, data, (size_t)may);
  if (done > 0 && targeted(fd)) written += done;
  return done;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  if (call_fails(call_pwrite, fd)) return -1;
  const ssize_t may = allowed(fd, size, "TELVAR_FAULT_WRITE_BYTES", &written, ENOSPC);
  if (may < 0) return -1;
  const ssize_t done = NEXT(pwrite)(fd, data, (size_t)may, offset);
  if (done > 0 && targeted(fd)) written += done;
  return done;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  if (call_fails(call_pwrite64, fd)) return -1;
  const ssize_t may = allowed(fd, size, "TELVAR_FAULT_WRITE_BYTES", &written, ENOSPC);
  if (may < 0) return -1;
  const ssize_t done = NEXT(pwrite64)(fd, data, (size_t)may, offset);
  if (done > 0 && targeted(fd)) written += done;
  return done;
}

ssize_t writev(int fd, const struct iovec* pieces, int count) {
  if (call_fails(call_writev, fd)) return -1;
  size_t size = 0;
  for (int i = 0; i < count; ++i) size += pieces[i].iov_len;
  const ssize_t may = allowed(fd, size, "TELVAR_FAULT_WRITE_BYTES", &written, ENOSPC);
  if (may < 0) return -1;
  if ((size_t)may < size) return write(fd, pieces[0].iov_base, pieces[0].iov_len);
  const ssize_t done = NEXT(writev)(fd, pieces, count);
  if (done > 0 && targeted(fd)) written += done;
  return done;
}

static int sync_signalled;
static int writeout_signalled;

/* After a call on fd: the signal the variable names, sent to the process (any thread that takes
 * it: the caller's may block it) once, when fd is under the folder. */
static void signal_after(int fd, const char* variable, int* done) {
  const char* signal_text = getenv(variable);
  if (*done || signal_text == NULL || *signal_text == '\0' || !targeted(fd)) return;
  *done = 1;
  kill(getpid(), atoi(signal_text));
}

static int sync_fails(int fd) {
  const char* text = getenv("TELVAR_FAULT_FSYNC");
  return text != NULL && strcmp(text, "1") == 0 && targeted(fd);
}

int fsync(int fd) {
  if (call_fails(call_fsync, fd)) return -1;
  if (sync_fails(fd)) {
    errno = EIO;
    return -1;
  }
  const int done = NEXT(fsync)(fd);
  signal_after(fd, "TELVAR_FAULT_SIGNAL_ON_SYNC", &sync_signalled);
  return done;
}

int fdatasync(int fd) {
  if (call_fails(call_fdatasync, fd)) return -1;
  if (sync_fails(fd)) {
    errno = EIO;
    return -1;
  }
  const int done = NEXT(fdatasync)(fd);
  signal_after(fd, "TELVAR_FAULT_SIGNAL_ON_SYNC", &sync_signalled);
  return done;
}

int sync_file_range(int fd, off64_t offset, off64_t bytes, unsigned int flags) {
  const int done = NEXT(sync_file_range)(fd, offset, bytes, flags);
  signal_after(fd, "TELVAR_FAULT_SIGNAL_ON_WRITEOUT", &writeout_signalled);
  return done;
}

ssize_t read(int fd, void* data, size_t size) {
  if (call_fails(call_read, fd)) return -1;
  const ssize_t may = allowed(fd, size, "TELVAR_FAULT_READ_BYTES", &taken, EIO);
  if (may < 0) return -1;
  const ssize_t done = NEXT(read)(fd, data, (size_t)may);
  if (done > 0 && targeted(fd)) taken += done;
  return done;
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  if (call_fails(call_pread, fd)) return -1;
  const ssize_t may = allowed(fd, size, "TELVAR_FAULT_READ_BYTES", &taken, EIO);
  if (may < 0) return -1;
  const ssize_t done = NEXT(pread)(fd, data, (size_t)may, offset);
  if (done > 0 && targeted(fd)) taken += done;
  return done;
}

ssize_t pread64(int fd, void* data, size_t size, off64_t offset) {
  if (call_fails(call_pread64, fd)) return -1;
  const ssize_t may = allowed(fd, size, "TELVAR_FAULT_READ_BYTES", &taken, EIO);
  if (may < 0) return -1;
  const ssize_t done = NEXT(pread64)(fd, data, (size_t)may, offset);
  if (done > 0 && targeted(fd)) taken += done;
  return done;
}

ssize_t readv(int fd, const struct iovec* pieces, int count) {
  if (call_fails(call_readv, fd)) return -1;
  return NEXT(readv)(fd, pieces, count);
}

static int truncate_signalled;

/* After an ftruncate of fd that returned done: the signal TELVAR_FAULT_SIGNAL_ON_TRUNCATE names,
 * raised once in this thread, so that it is taken before the caller goes on; errno kept. */
static int signal_after_truncate(int fd, int done) {
  const int error = errno;
  const char* signal_text = getenv("TELVAR_FAULT_SIGNAL_ON_TRUNCATE");
  if (!truncate_signalled && signal_text != NULL && *signal_text != '\0' && targeted(fd)) {
    truncate_signalled = 1;
    raise(atoi(signal_text));
  }
  errno = error;
  return done;
}

int ftruncate(int fd, off_t length) {
  return signal_after_truncate(fd, call_fails(call_ftruncate, fd) ? -1 : NEXT(ftruncate)(fd, length));
}

int ftruncate64(int fd, off64_t length) {
  return signal_after_truncate(fd, call_fails(call_ftruncate64, fd) ? -1 : NEXT(ftruncate64)(fd, length));
}

static int signalled;

/* Whether path is under the folder dir, or is the folder itself named without its closing slash. */
static int inside_folder(const char* path, const char* dir) {
  const size_t length = strlen(dir);
  return strncmp(path, dir, length) == 0 ||
         (dir[length - 1] == '/' && strlen(path) == length - 1 && strncmp(path, dir, length - 1) == 0);
}

/* After a call that may have created path (relative to dir_fd): the signal, once, when path is
 * under the folder. */
static void signal_on_create_at(int dir_fd, const char* path) {
  const char* dir = getenv("TELVAR_FAULT_DIR");
  const char* signal_text = getenv("TELVAR_FAULT_SIGNAL_ON_CREATE");
  if (signalled || dir == NULL || *dir == '\0' || signal_text == NULL || *signal_text == '\0' || path == NULL) return;
  char reached[8200];
  reached_path(dir_fd, path, reached, sizeof reached);
  if (!inside_folder(path, dir) && (reached[0] == '\0' || !inside_folder(reached, dir))) return;
  signalled = 1;
  raise(atoi(signal_text));
}

static void signal_on_create(const char* path) { signal_on_create_at(AT_FDCWD, path); }

static long long opens_to_swap;
static int swapped;

/* Whether path (relative to dir_fd) is the one TELVAR_FAULT_SWAP_NAME names, as given or as reached. */
static int is_swap_name(int dir_fd, const char* path) {
  const char* name = getenv("TELVAR_FAULT_SWAP_NAME");
  if (name == NULL || *name == '\0' || path == NULL) return 0;
  if (strcmp(path, name) == 0) return 1;
  char reached[8200];
  reached_path(dir_fd, path, reached, sizeof reached);
  return strcmp(reached, name) == 0;
}

/* The swap itself, once: a link to TELVAR_FAULT_SWAP_TO put at the name (made beside it and
 * renamed over it, so that the name never stands empty), or the folder TELVAR_FAULT_SWAP_FOLDER
 * moved aside and a symbolic link to the target put in its place. */
static void swap_now(void) {
  const char* name = getenv("TELVAR_FAULT_SWAP_NAME");
  const char* target = getenv("TELVAR_FAULT_SWAP_TO");
  const char* folder = getenv("TELVAR_FAULT_SWAP_FOLDER");
  if (swapped || target == NULL) return;
  swapped = 1;
  char beside[4200];
  if (folder != NULL && *folder != '\0') {
    snprintf(beside, sizeof beside, "%s.moved", folder);
    if (rename(folder, beside) == 0) symlink(target, folder);
    return;
  }
  snprintf(beside, sizeof beside, "%s.swap", name);
  const char* symbolic = getenv("TELVAR_FAULT_SWAP_SYMBOLIC");
  const int made = symbolic != NULL && strcmp(symbolic, "1") == 0 ? symlink(target, beside) : link(target, beside);
  if (made == 0) rename(beside, name);
}

/* ---- A swap at another name's call: TELVAR_FAULT_SWAP_AT ---- */

/* Whether path (relative to dir_fd) is the name whose call brings the swap: TELVAR_FAULT_SWAP_AT's
 * when it is set, else TELVAR_FAULT_SWAP_NAME's. */
static int is_swap_trigger(int dir_fd, const char* path) {
  const char* at = getenv("TELVAR_FAULT_SWAP_AT");
  if (at == NULL || *at == '\0') return is_swap_name(dir_fd, path);
  if (path == NULL) return 0;
  if (strcmp(path, at) == 0) return 1;
  char reached[8200];
  reached_path(dir_fd, path, reached, sizeof reached);
  return strcmp(reached, at) == 0;
}

/* Whether the swap comes before an unlink (TELVAR_FAULT_SWAP_ON=unlink) rather than an open. */
static int swap_on_unlink(void) {
  const char* on = getenv("TELVAR_FAULT_SWAP_ON");
  return on != NULL && strcmp(on, "unlink") == 0;
}

/* Before an open of path (relative to dir_fd) with flags: the swap that TELVAR_FAULT_SWAP_NAME
 * asks for, at its Nth open. */
static void swap_before_open(int dir_fd, const char* path, int flags) {
  if (swap_on_unlink() || !is_swap_trigger(dir_fd, path)) return;
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) return;
  const long long nth = budget_of("TELVAR_FAULT_SWAP_NTH");
  if (++opens_to_swap != (nth > 0 ? nth : 1)) return;
  swap_now();
}

/* Before an unlink of path (relative to dir_fd): the swap, when it comes before an unlink. */
static void swap_before_unlink(int dir_fd, const char* path) {
  if (swap_on_unlink() && is_swap_trigger(dir_fd, path)) swap_now();
}

/* The mode argument is there only with O_CREAT or O_TMPFILE (whose bits include O_DIRECTORY's,
 * so all of them are tested). */
#define OPEN_WITH_MODE(dir_fd, name, ...)                            \
  mode_t mode = 0;                                                   \
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {       \
    va_list rest;                                                    \
    va_start(rest, flags);                                           \
    mode = (mode_t)va_arg(rest, int);                                \
    va_end(rest);                                                    \
  }                                                                  \
  if (path_call_fails_at(call_open, dir_fd, path)) return -1;        \
  swap_before_open(dir_fd, path, flags);                             \
  const int fd = NEXT(name)(__VA_ARGS__, flags, mode);               \
  if (fd >= 0 && (flags & O_CREAT)) signal_on_create_at(dir_fd, path); \
  return fd;

int open(const char* path, int flags, ...) { OPEN_WITH_MODE(AT_FDCWD, open, path) }
int open64(const char* path, int flags, ...) { OPEN_WITH_MODE(AT_FDCWD, open64, path) }
int openat(int dir_fd, const char* path, int flags, ...) { OPEN_WITH_MODE(dir_fd, openat, dir_fd, path) }
int openat64(int dir_fd, const char* path, int flags, ...) { OPEN_WITH_MODE(dir_fd, openat64, dir_fd, path) }

int unlink(const char* path) {
  if (path_call_fails(call_unlink, path)) return -1;
  swap_before_unlink(AT_FDCWD, path);
  return NEXT(unlink)(path);
}

int unlinkat(int dir_fd, const char* path, int flags) {
  if ((flags & AT_REMOVEDIR) == 0 && path_call_fails_at(call_unlink, dir_fd, path)) return -1;
  swap_before_unlink(dir_fd, path);
  return NEXT(unlinkat)(dir_fd, path, flags);
}

/* ---- Failing the Nth status call ---- */

/* Counts a status call of kind on path relative to dir_fd (path empty with AT_EMPTY_PATH: the
 * file dir_fd is open on) when it reaches a file under the folder through a descriptor; -1 with
 * errno set when the call is to fail, else 0. A look-up from the working folder is a name looked
 * at, not a descriptor, and is left alone. */
static int status_call_fails(int kind, int dir_fd, const char* path, int flags) {
  if (path != NULL && path[0] == '\0' && (flags & AT_EMPTY_PATH)) return call_fails(kind, dir_fd);
  if (dir_fd == AT_FDCWD || path == NULL || path[0] == '/') return 0;
  return path_call_fails_at(kind, dir_fd, path);
}

int statx(int dir_fd, const char* path, int flags, unsigned int mask, struct statx* out) {
  if (status_call_fails(call_statx, dir_fd, path, flags)) return -1;
  return NEXT(statx)(dir_fd, path, flags, mask, out);
}

int fstat(int fd, struct stat* out) {
  if (call_fails(call_fstat, fd)) return -1;
  return NEXT(fstat)(fd, out);
}

int fstat64(int fd, struct stat64* out) {
  if (call_fails(call_fstat, fd)) return -1;
  return NEXT(fstat64)(fd, out);
}

int fstatat(int dir_fd, const char* path, struct stat* out, int flags) {
  if (status_call_fails(call_fstatat, dir_fd, path, flags)) return -1;
  return NEXT(fstatat)(dir_fd, path, out, flags);
}

int fstatat64(int dir_fd, const char* path, struct stat64* out, int flags) {
  if (status_call_fails(call_fstatat, dir_fd, path, flags)) return -1;
  return NEXT(fstatat64)(dir_fd, path, out, flags);
}

/* The forms a C library before 2.33 calls fstat and fstatat through. */
int __fxstat(int version, int fd, struct stat* out);
int __fxstat64(int version, int fd, struct stat64* out);
int __fxstatat(int version, int dir_fd, const char* path, struct stat* out, int flags);
int __fxstatat64(int version, int dir_fd, const char* path, struct stat64* out, int flags);

int __fxstat(int version, int fd, struct stat* out) {
  if (call_fails(call_fstat, fd)) return -1;
  return NEXT(__fxstat)(version, fd, out);
}

int __fxstat64(int version, int fd, struct stat64* out) {
  if (call_fails(call_fstat, fd)) return -1;
  return NEXT(__fxstat64)(version, fd, out);
}

int __fxstatat(int version, int dir_fd, const char* path, struct stat* out, int flags) {
  if (status_call_fails(call_fstatat, dir_fd, path, flags)) return -1;
  return NEXT(__fxstatat)(version, dir_fd, path, out, flags);
}

int __fxstatat64(int version, int dir_fd, const char* path, struct stat64* out, int flags) {
  if (status_call_fails(call_fstatat, dir_fd, path, flags)) return -1;
  return NEXT(__fxstatat64)(version, dir_fd, path, out, flags);
}

int mkdir(const char* path, mode_t mode) {
  const int done = NEXT(mkdir)(path, mode);
  if (done == 0) signal_on_create(path);
  return done;
}

int mkdirat(int dir_fd, const char* path, mode_t mode) {
  const int done = NEXT(mkdirat)(dir_fd, path, mode);
  if (done == 0) signal_on_create_at(dir_fd, path);
  return done;
}

/* Writes text (length bytes) into a new file at the path the variable names, when it names one. */
static void write_tally(const char* variable, const char* text, int length) {
  const char* path = getenv(variable);
  if (path == NULL || *path == '\0' || length <= 0) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  (void)NEXT(write)(fd, text, (size_t)length);
  close(fd);
}

__attribute__((destructor)) static void write_tallies(void) {
  char text[32 * call_kinds];
  int length = snprintf(text, sizeof text, "%lld\n", taken);
  write_tally("TELVAR_FAULT_READ_TALLY", text, length);
  length = 0;
  for (int kind = 0; kind < call_kinds; ++kind) {
    const long long calls = __atomic_load_n(&calls_made[kind], __ATOMIC_SEQ_CST);
    if (calls == 0) continue;
    length += snprintf(text + length, sizeof text - (size_t)length, "%s %lld\n", call_names[kind], calls);
  }
  write_tally("TELVAR_FAULT_CALL_TALLY", text, length);
}
