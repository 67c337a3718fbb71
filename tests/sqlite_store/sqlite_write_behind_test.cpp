// The write-behind queue and the kept inserts on their own; the store's write-behind thread when
// it runs out of memory, the store's end while an exception unwinds, and the signals the thread
// takes. The allocations of this program go
// through a replacement of operator new that can make one allocation of a thread other than the
// test's own fail, or every allocation of the test's own thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sqlite_store/sqlite_artifact.h"
#include "sqlite_store/sqlite_wrapper.h"
#include "sqlite_store/sqlite_write_behind.h"
#include "tests/sqlite_store/db_rows.h"
#include "tests/sqlite_store/store_run.h"
#include "tests/text/temp_folder.h"

namespace {

std::atomic<std::thread::id> test_thread;
// Allocations of other threads let through before one fails; -1: none fails.
std::atomic<int> failing_after{-1};
// Every allocation of the test's thread fails.
std::atomic<bool> test_thread_starved{false};

// Out of line, so that the compiler does not take the pair for a mismatch of new and free.
[[gnu::noinline]] void* take_block(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
[[gnu::noinline]] void give_back_block(void* block) { std::free(block); }

}  // namespace

void* operator new(std::size_t size) {
  if (test_thread_starved.load() && std::this_thread::get_id() == test_thread.load()) throw std::bad_alloc();
  if (failing_after.load() >= 0 && std::this_thread::get_id() != test_thread.load() && failing_after.fetch_sub(1) == 0)
    throw std::bad_alloc();
  if (void* block = take_block(size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { give_back_block(block); }
void operator delete(void* block, std::size_t) noexcept { give_back_block(block); }

namespace {

using lines = std::vector<std::string>;

// Opens run's database, begins a write-behind series into table t and hands the thread a batch
// of three rows "<tag>1" to "<tag>3".
void begin_with_a_batch(store_run& run, const std::string& tag) {
  ASSERT_TRUE(run.init());
  run.start_source("t", "a|b", "s.csv");
  ASSERT_TRUE(run.state.begin_bulk_writes(true));
  run.add_many(3, tag);
  ASSERT_TRUE(run.state.flush());
}

// A batch of the queue whose origin's first_row is first_row.
std::unique_ptr<write_behind_queue::batch> batch_from(u64 first_row) {
  auto made = std::make_unique<write_behind_queue::batch>();
  made->origin.first_row = first_row;
  return made;
}

// The thread writes the batches in the order they were queued. A batch that fails is handed
// back once with the rows it noted lost, and no batch is handed out to fill behind it; an
// exception out of a write is handed back once, a second one counts as a failed batch.
TEST(write_behind_queue, batches_are_written_in_order_and_failures_handed_back_once) {
  std::vector<u64> written;
  write_behind_queue queue(100);
  ASSERT_TRUE(queue.start([&written, &queue](write_behind_queue::batch& next) -> bool {
    written.push_back(next.origin.first_row);
    if (next.origin.first_row == 3) {
      std::vector<store_row_origin> lost = {next.origin};
      queue.note_lost(lost);
      return false;
    }
    if (next.origin.first_row >= 4) throw std::runtime_error("no memory");
    return true;
  }));
  for (const u64 first_row : {1, 2}) {
    write_behind_queue::outcome settled;
    std::unique_ptr<write_behind_queue::batch> next = queue.wait_for_room(1, 0, settled);
    EXPECT_EQ(settled.failed, 0u);
    EXPECT_FALSE(settled.failure);
    if (!next) next = batch_from(first_row);
    next->origin.first_row = first_row;
    queue.queue(std::move(next), 1, 0);
  }
  EXPECT_EQ(queue.settle().failed, 0u);
  EXPECT_EQ(written, (std::vector<u64>{1, 2}));

  // A full batch's room is there only once the failed batch is written: it is handed back then.
  queue.queue(batch_from(3), 1, 0);
  write_behind_queue::outcome settled;
  EXPECT_EQ(queue.wait_for_room(100, 0, settled), nullptr);
  EXPECT_EQ(settled.failed, 1u);
  ASSERT_EQ(settled.lost.size(), 1u);
  EXPECT_EQ(settled.lost[0].first_row, 3u);
  EXPECT_EQ(queue.settle().failed, 0u);

  queue.queue(batch_from(4), 1, 0);
  queue.queue(batch_from(5), 1, 0);
  const write_behind_queue::outcome after = queue.stop();
  EXPECT_TRUE(after.failure);
  EXPECT_EQ(after.failed, 1u);
  EXPECT_EQ(written, (std::vector<u64>{1, 2, 3, 4, 5}));
}

// A lease clears the bindings of its kept insert as it ends, also when an exception ends it: a
// later batch that binds nothing steps with NULL, never with a text of the batch before.
TEST(kept_inserts, a_lease_lets_go_of_what_its_batch_bound) {
  temp_folder folder("write_behind");
  ASSERT_FALSE(folder.path().empty());
  sqlite_wrapper store;
  ASSERT_TRUE(store.open_db(nullptr, folder.file("k.db")));
  ASSERT_EQ(sqlite3_exec(store.db, "create table t (x);", nullptr, nullptr, nullptr), SQLITE_OK);
  kept_inserts kept;
  const auto prepare = [&store](sql_grouped_insert& insert) {
    return insert.prepare(store.db, "insert into t values (?);", std::string(), 1, 1, 1);
  };
  const std::string cell = "first";
  for (const bool throws : {false, true}) {
    try {
      kept_inserts::lease lease = kept.take("t", 1, prepare);
      ASSERT_TRUE(lease);
      lease.insert().insert_all(
          1,
          [&](sql_statement& statement, size_t, size_t, int first) {
            const bool bound = statement.bind_kept_texts(first, 1, [&cell](size_t) { return std::string_view(cell); });
            if (throws) throw std::runtime_error("batch ends");
            return bound;
          },
          /*binds_every_parameter=*/true);
    } catch (const std::runtime_error&) {
    }
    kept_inserts::lease later = kept.take("t", 1, prepare);
    ASSERT_TRUE(later);
    EXPECT_TRUE(later.insert().insert_all(1, [](sql_statement&, size_t, size_t, int) { return true; }, true));
  }
  store.close_db();
  EXPECT_EQ(db_rows(folder.file("k.db"), "select quote(x) from t;"), (lines{"'first'", "NULL", "NULL"}));
}

// Whichever allocation of the thread fails, the batch it was writing leaves nothing of itself
// (no rows, no run record), the exception comes back to the caller's thread (at a later flush,
// or at the end of the series) instead of ending the process, and every other batch is stored
// whole with its run record. The store names no rows lost to it: the caller that got the
// exception says that memory ran out. Returns whether the allocation failed: false when the
// batch took fewer than allocations_before.
bool lose_a_batch(int allocations_before, bool at_the_end) {
  temp_folder folder("write_behind");
  EXPECT_FALSE(folder.path().empty());
  const std::string db = folder.file("case.db");
  bool handed_back = false;
  testing::internal::CaptureStderr();
  {
    store_run run(db);
    begin_with_a_batch(run, "before");
    // The batch before is written and committed by a thread of its own; the next one fails.
    EXPECT_TRUE(run.state.finish_bulk_writes());
    EXPECT_TRUE(run.state.begin_bulk_writes(true));
    failing_after = allocations_before;
    run.add_many(5, "lost");
    try {
      run.state.flush();
      // At most two batches are in flight: the third flush waits for the failed one.
      for (int i = 0; i < 3 && !at_the_end; ++i) {
        run.add_many(2, "after" + std::to_string(i) + "-");
        run.state.flush();
      }
      run.state.finish_bulk_writes();
    } catch (const std::bad_alloc&) {
      handed_back = true;
    }
    EXPECT_EQ(handed_back, failing_after.load() == -1);
    failing_after = -1;
    EXPECT_EQ(run.state.out_of_memory(), handed_back);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The store's end wrote and committed what was still waiting.
  EXPECT_EQ(db_rows(db, "select count(*) from t where [1-a] like 'lost%';"), lines{handed_back ? "0" : "5"});
  EXPECT_EQ(db_rows(db, "select count(*) from t where [1-a] like 'before%';"), lines{"3"});
  // Every run record names exactly the rows stored under it.
  EXPECT_EQ(db_rows(db, "select sum(row_data_end - row_data_start + 1) = (select count(*) from t) "
                        "from metadata where data_tbl_name = 't';"),
            lines{"1"});
  EXPECT_EQ(db_rows(db, "pragma integrity_check;"), lines{"ok"});
  return handed_back;
}

TEST(sqlite_write_behind, a_batch_that_runs_out_of_memory_hands_the_exception_back) {
  test_thread = std::this_thread::get_id();
  {
    SCOPED_TRACE("first allocation, handed back at a later flush");
    EXPECT_TRUE(lose_a_batch(0, false));
  }
  // Allocations all through the batch, until one comes after its last.
  int failed = 0;
  for (int before = 0; before < 1000; before += 4) {
    SCOPED_TRACE("allocation " + std::to_string(before + 1) + ", handed back at the end");
    if (!lose_a_batch(before, true)) break;
    ++failed;
  }
  EXPECT_GE(failed, 3);
}

// An exception that unwinds through the store finds rows still waiting: they are dropped
// without an allocation (one that failed there would end the process), the batches written
// are committed whole, and nothing of the waiting rows reaches the database.
TEST(sqlite_write_behind, rows_waiting_while_an_exception_unwinds_are_dropped) {
  test_thread = std::this_thread::get_id();
  temp_folder folder("write_behind");
  ASSERT_FALSE(folder.path().empty());
  const std::string db = folder.file("case.db");
  bool unwound = false;
  try {
    store_run run(db);
    begin_with_a_batch(run, "kept");
    run.add_many(2, "waiting");
    test_thread_starved = true;
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    test_thread_starved = false;
    unwound = true;
  }
  EXPECT_TRUE(unwound);
  EXPECT_EQ(db_rows(db, "select [1-a] from t order by rowid;"), (lines{"kept1", "kept2", "kept3"}));
  EXPECT_EQ(db_rows(db, "select sum(row_data_end - row_data_start + 1) from metadata where data_tbl_name = 't';"),
            lines{"3"});
  EXPECT_EQ(db_rows(db, "pragma integrity_check;"), lines{"ok"});
}

// A store that ends, with rows waiting, after its thread ran out of memory on a batch: the
// exception is not thrown out of the store's end (which would end the process); the batch
// counts as failed, and the rows waiting are not stored behind it. No caller is left to say
// that memory ran out: the store says it, once, and names no rows.
TEST(sqlite_write_behind, the_end_of_the_store_throws_nothing_of_the_thread) {
  test_thread = std::this_thread::get_id();
  temp_folder folder("write_behind");
  ASSERT_FALSE(folder.path().empty());
  const std::string db = folder.file("case.db");
  testing::internal::CaptureStderr();
  {
    store_run run(db);
    run.tool.status_display = 0;
    begin_with_a_batch(run, "before");
    ASSERT_TRUE(run.state.finish_bulk_writes());
    ASSERT_TRUE(run.state.begin_bulk_writes(true));
    failing_after = 0;
    run.add_many(5, "lost");
    ASSERT_TRUE(run.state.flush());
    // The thread's allocation has failed; a moment more and the batch is settled.
    for (int i = 0; i < 2000 && failing_after.load() != -1; ++i) usleep(1000);
    usleep(100000);
    failing_after = -1;
    run.add_many(2, "waiting");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "prob out of memory\n");
  EXPECT_EQ(db_rows(db, "select [1-a] from t order by rowid;"), (lines{"before1", "before2", "before3"}));
  EXPECT_EQ(db_rows(db, "pragma integrity_check;"), lines{"ok"});
}

// The library's write lock on a database file: one byte after its pending byte.
constexpr off_t reserved_byte = 0x40000001;

// Whether a lock lies on the database file's reserved byte, seen through probe, a descriptor
// of the test's own: a lock of an open file description conflicts with the record locks of its
// own process too, which a plain query from this process would not see.
bool write_locked(int probe) {
  struct flock query {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  query.l_start = reserved_byte;
  query.l_len = 1;
  return fcntl(probe, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
}

// Whether a lock of an open file description waits on the reserved byte of the file whose
// inode is inode, as the kernel lists the locks held and waited for.
bool lock_waits_on(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string file = ":" + std::to_string(inode) + " " + std::to_string(reserved_byte) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("-> OFDLCK") != std::string::npos && line.find(file) != std::string::npos) return true;
  }
  return false;
}

// A write-behind series holds the database's write lock from its first batch to the end of its
// last commit: another connection that found the series' "-journal" without that lock would take
// it for the remains of a crash and roll the commit back. A second writer waits on the lock (as
// the kernel lets it: the moment the lock goes) and looks for the journal when it gets it: it
// must find the series' commit written and the journal gone. The test's descriptors are closed
// only after the store's connection.
TEST(sqlite_write_behind, the_write_lock_is_held_until_the_last_commit_is_written) {
  if (!std::filesystem::exists("/proc/locks")) GTEST_SKIP() << "no /proc/locks to see the second writer wait in";
  temp_folder folder("write_behind");
  ASSERT_FALSE(folder.path().empty());
  const std::string db = folder.file("case.db");
  const std::string journal = db + "-journal";
  int waiter = -1;
  std::atomic<bool> journal_found{false};
  // Joined after the store's end, which lets go of the lock whatever happened before.
  struct joined_thread {
    std::thread thread;
    ~joined_thread() {
      if (thread.joinable()) thread.join();
    }
  } second_writer;
  {
    store_run run(db);
    begin_with_a_batch(run, "first");
    waiter = open(db.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(waiter, 0);
    // The thread is writing the first batch once the lock and the journal are there.
    const auto writing = [&] { return write_locked(waiter) && access(journal.c_str(), F_OK) == 0; };
    for (int i = 0; i < 10000 && !writing(); ++i) usleep(1000);
    ASSERT_TRUE(writing());
    second_writer.thread = std::thread([&] {
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = reserved_byte;
      lock.l_len = 1;
      if (fcntl(waiter, F_OFD_SETLKW, &lock) != 0) return;
      journal_found = access(journal.c_str(), F_OK) == 0;
      lock.l_type = F_UNLCK;
      fcntl(waiter, F_OFD_SETLK, &lock);
    });
    // The second writer waits before the series goes on.
    struct stat file {};
    ASSERT_EQ(fstat(waiter, &file), 0);
    for (int i = 0; i < 10000 && !lock_waits_on(file.st_ino); ++i) usleep(1000);
    ASSERT_TRUE(lock_waits_on(file.st_ino));
    // No batch more: the end's commit is the series' only one, however slow the machine.
    EXPECT_TRUE(run.state.finish_bulk_writes());
  }
  second_writer.thread.join();
  close(waiter);
  EXPECT_FALSE(journal_found.load()) << "the write lock went while the series' commit was not yet written";
  EXPECT_EQ(db_rows(db, "select count(*) from t;"), lines{"3"});
  EXPECT_EQ(db_rows(db, "pragma integrity_check;"), lines{"ok"});
}

// The signal mask of every thread of this process but the caller's, by thread id, from the
// kernel's view. A runtime may keep threads of its own (a sanitizer's, started with the first
// thread the process makes): compare two of these, after a first thread.
std::map<std::string, unsigned long long> blocked_signals_of_other_threads() {
  std::map<std::string, unsigned long long> masks;
  const std::string own = std::to_string(syscall(SYS_gettid));
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const std::string id = task.path().filename().string();
    if (id == own) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigBlk:", 0) == 0) masks[id] = std::stoull(line.substr(7), nullptr, 16);
    }
  }
  return masks;
}

// An interruption must reach the thread that reads the source, whose reads it cuts short: the
// write-behind thread blocks every signal, and the caller's own mask is left as it was.
TEST(sqlite_write_behind, the_thread_takes_no_signals) {
  if (!std::filesystem::exists("/proc/self/task")) GTEST_SKIP() << "no /proc to read the threads' masks from";
  temp_folder folder("write_behind");
  ASSERT_FALSE(folder.path().empty());
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  store_run run(folder.file("case.db"));
  ASSERT_TRUE(run.init());
  std::thread([] {}).join();
  const std::map<std::string, unsigned long long> earlier = blocked_signals_of_other_threads();
  ASSERT_TRUE(run.state.begin_bulk_writes(true));
  std::vector<unsigned long long> masks;
  for (const auto& [id, mask] : blocked_signals_of_other_threads()) {
    if (earlier.count(id) == 0) masks.push_back(mask);
  }
  ASSERT_EQ(masks.size(), 1u);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_NE(masks[0] & (1ull << (signal_number - 1)), 0u) << "signal " << signal_number;
  }
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
  EXPECT_TRUE(run.state.finish_bulk_writes());
}

}  // namespace
