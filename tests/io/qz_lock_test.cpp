/*
 * Tests the locking helpers: AutoLock as a scope guard over any LockableObject, the re-entrant
 * LightweightLock and thread_lock, and folder_lock, which takes an exclusive hold on a directory
 * and reports an outcome when it cannot. other_thread_gets shows that a lock was left free by
 * letting a second thread take it; a lock still held makes the test hang rather than fail. The
 * folder tests build a temp_folder with a file, a subfolder and a symbolic link so that each
 * outcome has a path.
 */
#include "framework/io/qz_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/text/temp_folder.h"

namespace {

// Counts the calls AutoLock makes through the virtual slots.
class CountingLock : public LockableObject {
 public:
  // Each slot only counts, so the test can check that AutoLock calls lock once on entry and unlock
  // once on leaving its scope.
  int lock() override { return ++locks; }
  int unlock() override { return ++unlocks; }
  int locks = 0;
  int unlocks = 0;
};

// True once another thread has taken and released the lock (a lock left held makes this hang).
template <typename Lock>
bool other_thread_gets(Lock& lock) {
  bool entered = false;
  std::thread other([&] {
    lock.lock();
    entered = true;
    lock.unlock();
  });
  other.join();
  return entered;
}

TEST(LockTest, NestedGuardsHoldTheLockUntilTheOuterScopeEnds) {
  LightweightLock lock;
  std::atomic<bool> entered{false};
  std::thread other;
  {
    AutoLock outer(&lock);
    {
      AutoLock inner(&lock);  // the same thread takes it again without blocking
      // The other thread starts while both guards hold the lock, so it can enter only after the
      // outer guard is gone.
      other = std::thread([&] {
        AutoLock guard(&lock);
        entered = true;
      });
    }
    // The pause gives the other thread time to try; if one unlock had freed the lock, entered
    // would already be true.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered) << "released after the inner guard although the outer one still holds it";
  }
  other.join();
  EXPECT_TRUE(entered);
}

TEST(LockTest, GuardPairsItsCallsAlsoWhenLeftByAnException) {
  CountingLock counting;
  try {
    AutoLock guard(&counting);
    EXPECT_EQ(counting.locks, 1);
    EXPECT_EQ(counting.unlocks, 0);
    throw std::runtime_error("leave the scope");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(counting.unlocks, 1);

  LightweightLock lock;
  try {
    AutoLock guard(&lock);
    throw std::runtime_error("leave the scope");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(other_thread_gets(lock));

  AutoLock nothing(nullptr);  // guards nothing and must not crash
}

TEST(LockTest, LockResultsAndPlatformArea) {
  LightweightLock lock;
  // Two lock calls need two unlock calls, each returning 0.
  EXPECT_EQ(lock.unlock(), EPERM);  // not held by this thread
  EXPECT_EQ(lock.lock(), 0);
  EXPECT_EQ(lock.lock(), 0);
  EXPECT_EQ(lock.unlock(), 0);
  EXPECT_EQ(lock.unlock(), 0);

  // After balanced calls the first 40 bytes of the native area read as zero.
  const u8* area = static_cast<const u8*>(lock.native_handle());
  ASSERT_NE(area, nullptr);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(area[i], 0) << "byte " << i;
}

TEST(LockTest, ThreadLockIsRecursive) {
  thread_lock lock;
  EXPECT_EQ(lock.lock(), 0);
  EXPECT_EQ(lock.lock(), 0);
  EXPECT_EQ(lock.unlock(), 0);
  EXPECT_EQ(lock.unlock(), 0);
  // After two locks and two unlocks the lock is fully free to another thread.
  EXPECT_TRUE(other_thread_gets(lock));
}

TEST(FolderLockTest, OutcomesOfTakingAFolder) {
  temp_folder dir("folder_lock");
  ASSERT_FALSE(dir.path().empty());
  dir.put("file", "x");
  ASSERT_EQ(mkdir(dir.file("held").c_str(), 0700), 0);
  ASSERT_EQ(symlink("held", dir.file("link").c_str()), 0);
  folder_lock holder;
  ASSERT_EQ(holder.take(dir.file("held")), folder_lock::outcome::held);
  // The folder held above stays taken by holder for the cases below.
  EXPECT_EQ(holder.take(dir.file("held")), folder_lock::outcome::held);  // kept, not taken twice
  // A folder held by another folder_lock is reported as held_elsewhere, also through a link, since
  // the hold is on the folder itself; a missing path is missing, and a plain file is unavailable.
  struct take_case {
    const char* name;
    std::string path;
    folder_lock::outcome expected;
  } const cases[] = {
      {"a free folder", dir.path(), folder_lock::outcome::held},
      {"a held folder", dir.file("held"), folder_lock::outcome::held_elsewhere},
      {"a held folder through a link", dir.file("link"), folder_lock::outcome::held_elsewhere},
      {"nothing there", dir.file("none"), folder_lock::outcome::missing},
      {"a file", dir.file("file"), folder_lock::outcome::unavailable},
  };
  for (const take_case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_lock lock;
    EXPECT_EQ(lock.take(c.path), c.expected);
    // held() is true only when take returned held.
    EXPECT_EQ(lock.held(), c.expected == folder_lock::outcome::held);
  }
  holder.release();
  EXPECT_FALSE(holder.held());
  // After release, the same folder can be taken again, here through the link.
  EXPECT_EQ(folder_lock().take(dir.file("link")), folder_lock::outcome::held);
}

// The lock belongs to the folder's own descriptor: other descriptors of the folder, and of the
// files in it, come and go without letting it go.
TEST(FolderLockTest, ClosingOtherDescriptorsKeepsTheLock) {
  temp_folder dir("folder_lock");
  ASSERT_FALSE(dir.path().empty());
  folder_lock lock;
  ASSERT_EQ(lock.take(dir.path()), folder_lock::outcome::held);
  const int file = open(dir.file("file").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  close(file);
  const int other_folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other_folder, 0);
  // Opening and closing a file in the folder and a second descriptor of the folder must not drop
  // the hold.
  close(other_folder);
  const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  // A fresh descriptor's non-blocking exclusive flock must fail while the hold stands.
  EXPECT_NE(flock(folder, LOCK_EX | LOCK_NB), 0) << "the lock went with another descriptor";
  close(folder);
  // Another folder_lock in the same process gets held_elsewhere, not held.
  EXPECT_EQ(folder_lock().take(dir.path()), folder_lock::outcome::held_elsewhere);
}

}  // namespace
