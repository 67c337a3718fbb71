/*
 * Provides recursive pthread mutexes behind two lock classes and a scope guard. It also provides a
 * folder lock that opens a folder, takes a non-blocking exclusive flock on that descriptor, and
 * keeps the descriptor open only while the lock is held.
 */
#include "framework/io/qz_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

void init_recursive_mutex(pthread_mutex_t& mutex) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

}  // namespace

LockableObject::LockableObject() { std::memset(platform_area_, 0, sizeof platform_area_); }

void* LockableObject::native_handle() { return platform_area_; }

LightweightLock::LightweightLock() { init_recursive_mutex(mutex_); }

LightweightLock::~LightweightLock() { pthread_mutex_destroy(&mutex_); }

int LightweightLock::lock() { return pthread_mutex_lock(&mutex_); }

int LightweightLock::unlock() { return pthread_mutex_unlock(&mutex_); }

AutoLock::AutoLock(LockableObject* object) : object_(object) {
  // The results of lock and unlock are not checked.
  if (object_) object_->lock();
}

AutoLock::~AutoLock() {
  if (object_) object_->unlock();
}

thread_lock::thread_lock() { init_recursive_mutex(mutex_); }

thread_lock::~thread_lock() { pthread_mutex_destroy(&mutex_); }

int thread_lock::lock() { return pthread_mutex_lock(&mutex_); }

int thread_lock::unlock() { return pthread_mutex_unlock(&mutex_); }

folder_lock::~folder_lock() { release(); }

folder_lock::outcome folder_lock::take(const std::string& path) {
  if (held()) return outcome::held;
  int descriptor;
  // Retried while a signal cuts the open short. O_DIRECTORY makes anything but a folder fail,
  // which counts as unavailable; only ENOENT counts as missing.
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (descriptor == -1 && errno == EINTR);
  if (descriptor == -1) return errno == ENOENT ? outcome::missing : outcome::unavailable;
  return lock(descriptor);
}

folder_lock::outcome folder_lock::take(const qz_platform::dir_handle& folder) {
  if (held()) return outcome::held;
  const int descriptor = folder.reopen();
  return descriptor == -1 ? outcome::unavailable : lock(descriptor);
}

folder_lock::outcome folder_lock::lock(int descriptor) {
  int result;
  do {
    // LOCK_NB makes a lock held through another descriptor fail at once with EWOULDBLOCK instead
    // of waiting; only EINTR is retried.
    result = ::flock(descriptor, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    descriptor_ = descriptor;
    return outcome::held;
  }
  // A network file system may refuse the lock on a folder outright (EBADF, ENOLCK): it keeps
  // none, and nothing is held.
  const bool busy = errno == EWOULDBLOCK;
  ::close(descriptor);
  return busy ? outcome::held_elsewhere : outcome::unavailable;
}

void folder_lock::release() {
  // Closing the descriptor lets the flock go; repeated calls do nothing.
  if (descriptor_ == -1) return;
  ::close(descriptor_);
  descriptor_ = -1;
}
