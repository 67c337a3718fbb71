// Locks over POSIX recursive mutexes: the thread that holds one may take it again and must
// release it as often. AutoLock pairs a lock with its unlock over one scope. folder_lock keeps
// other processes (and other opens in this one) out of a whole folder.
#pragma once

#include <pthread.h>

#include <string>

#include "framework/io/qz_platform.h"
#include "framework/text/qz_types.h"

// Something that can be locked and unlocked.
class LockableObject {
 public:
  LockableObject();
  virtual ~LockableObject() = default;
  LockableObject(const LockableObject&) = delete;
  LockableObject& operator=(const LockableObject&) = delete;

  // 0 on success, else the error number of the failed call.
  virtual int lock() = 0;
  virtual int unlock() = 0;
  // The object's 40-byte platform area, zero-filled at construction and unused here.
  virtual void* native_handle();

 private:
  u8 platform_area_[40];
};

// A LockableObject over one recursive pthread mutex.
class LightweightLock : public LockableObject {
 public:
  LightweightLock();
  ~LightweightLock() override;

  // pthread_mutex_lock's result.
  int lock() override;
  // pthread_mutex_unlock's result.
  int unlock() override;

 private:
  pthread_mutex_t mutex_;
};

// Locks the object when built and unlocks it when destroyed; the object is not owned and must
// outlive the guard. A null object makes a guard that does nothing.
class AutoLock {
 public:
  explicit AutoLock(LockableObject* object);
  virtual ~AutoLock();
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  LockableObject* object_;
};

// One recursive pthread mutex on its own.
class thread_lock {
 public:
  thread_lock();
  ~thread_lock();
  thread_lock(const thread_lock&) = delete;
  thread_lock& operator=(const thread_lock&) = delete;

  // pthread_mutex_lock's result.
  int lock();
  // pthread_mutex_unlock's result.
  int unlock();

 private:
  pthread_mutex_t mutex_;
};

// An exclusive advisory lock on a folder, held through a descriptor of the folder itself
// (flock), so that closing any other descriptor of the folder or of a file in it never lets it
// go, as it would a POSIX record lock. It is never waited for, and is let go by release() or
// the destructor; the descriptor is not inherited by programs the process starts.
class folder_lock {
 public:
  enum class outcome {
    held,            // this object holds the lock
    held_elsewhere,  // another open of the folder, in this or any process, holds it
    missing,         // nothing stands at the path
    unavailable,     // not a folder, cannot be opened for reading, or its file system keeps no locks
  };

  folder_lock() = default;
  ~folder_lock();
  folder_lock(const folder_lock&) = delete;
  folder_lock& operator=(const folder_lock&) = delete;

  // Locks the folder at path (links followed); held at once when this object holds a lock already.
  outcome take(const std::string& path);
  // Locks the open folder, through a descriptor of its own (dir_handle::reopen), whatever its
  // path names now; never missing. Held at once when this object holds a lock already.
  outcome take(const qz_platform::dir_handle& folder);
  // Lets the lock go; nothing when none is held.
  void release();
  // Whether this object holds a lock.
  bool held() const { return descriptor_ != -1; }

 private:
  // Locks through descriptor, which it keeps while the lock is held and closes otherwise.
  outcome lock(int descriptor);

  int descriptor_ = -1;
};
