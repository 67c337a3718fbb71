#include "tool/job_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <vector>

namespace {

// Jobs run in the order they were handed over, one at a time, behind the caller: run returns
// while a job is still in hand, wait returns once it is done and its writes are seen.
TEST(JobThread, RunsJobsInOrderBehindTheCaller) {
  std::vector<int> done;
  std::atomic<bool> release{false};
  std::atomic<bool> started{false};
  {
    job_thread thread;
    thread.run([&] {
      started = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      done.push_back(0);
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(done.empty()) << "run returned while the job was in hand";
    release = true;
    for (int i = 1; i <= 100; ++i) thread.run([&done, i] { done.push_back(i); });
    thread.wait();
    ASSERT_EQ(done.size(), 101u);
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(done[static_cast<size_t>(i)], i);
    // The job in hand at the end is finished before the thread goes.
    thread.run([&done] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      done.push_back(101);
    });
  }
  EXPECT_EQ(done.size(), 102u);
  job_thread unused;  // never started: nothing to wait for
  unused.wait();
}

// Jobs queued behind the one in hand run after it, in order; wait_for_fewer returns once the
// jobs handed over first are done, leaving the last ones in hand. A job that fails, by its
// result or by an exception, drops the jobs queued behind it, which counted on it, and so is a
// job handed over after it before the owner waits; the failure comes back once, at the next
// wait, and the thread takes jobs again after it.
TEST(JobThread, QueuesJobsBehindTheOneInHand) {
  enum class first_job { succeeds, returns_false, throws };
  for (const first_job first : {first_job::succeeds, first_job::returns_false, first_job::throws}) {
    SCOPED_TRACE(first == first_job::succeeds ? "every job succeeds"
                 : first == first_job::throws ? "the first job throws"
                                              : "the first job returns false");
    std::vector<int> done;
    std::atomic<bool> release_first{false};
    std::atomic<bool> first_ending{false};
    std::atomic<bool> release_last{false};
    job_thread thread;
    thread.run([&] {
      while (!release_first) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (first == first_job::throws) throw std::bad_alloc();
      done.push_back(0);
      first_ending = true;
      return first == first_job::succeeds;
    });
    thread.run_after([&done] { done.push_back(1); });
    thread.run_after([&] {
      while (!release_last) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      done.push_back(2);
    });
    release_first = true;
    switch (first) {
      case first_job::succeeds:
        EXPECT_TRUE(thread.wait_for_fewer(2));  // the first two are done; the last one waits for its release
        EXPECT_EQ(done, (std::vector<int>{0, 1}));
        release_last = true;
        EXPECT_TRUE(thread.wait());
        EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));
        continue;
      case first_job::throws:
        EXPECT_THROW(thread.wait_for_fewer(2), std::bad_alloc);
        EXPECT_TRUE(thread.wait());
        EXPECT_TRUE(done.empty()) << "a job queued behind a failed one ran";
        break;
      case first_job::returns_false: {
        // Handed over as the first job ends: whether before its failure or after, unrun.
        while (!first_ending) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bool late_ran = false;
        thread.run_after([&late_ran] { late_ran = true; });
        EXPECT_FALSE(thread.wait_for_fewer(2));
        EXPECT_TRUE(thread.wait()) << "a failure came back twice";
        EXPECT_EQ(done, std::vector<int>{0}) << "a job queued behind a failed one ran";
        EXPECT_FALSE(late_ran) << "a job handed over after a failure ran";
        break;
      }
    }
    release_last = true;
    bool later_ran = false;
    thread.run([&later_ran] { later_ran = true; });
    EXPECT_TRUE(thread.wait());
    EXPECT_TRUE(later_ran) << "the thread takes no job after a failure it handed back";
  }
}

// An interruption must reach the owner's thread, whose reads it cuts short: the job thread
// takes no signal, and the caller's own mask is left as it was.
TEST(JobThread, TakesNoSignals) {
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  job_thread thread;
  bool blocked = false;
  thread.run([&blocked] {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    blocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1;
  });
  thread.wait();
  EXPECT_TRUE(blocked);
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
}

// A job that runs out of memory hands the exception back to the owner, once, at whichever
// wait comes next; no job is handed over in its place, the thread goes on taking jobs after it,
// and a destructor lets an exception it was never asked for go without ending the process.
TEST(JobThread, HandsAJobsExceptionBackToItsOwner) {
  struct owner_step {
    const char* name;
    // Called after the failing job; returns whether the exception came back (true) or not.
    std::function<bool(job_thread&, bool& next_ran)> take;
  } steps[] = {
      {"wait", [](job_thread& thread, bool&) {
         try {
           thread.wait();
         } catch (const std::bad_alloc&) {
           return true;
         }
         return false;
       }},
      {"run of the next job", [](job_thread& thread, bool& next_ran) {
         try {
           thread.run([&next_ran] { next_ran = true; });
         } catch (const std::bad_alloc&) {
           return true;
         }
         return false;
       }},
      {"settle", [](job_thread& thread, bool&) { return !thread.settle(); }},
  };
  for (const owner_step& step : steps) {
    SCOPED_TRACE(step.name);
    job_thread thread;
    thread.run([] { throw std::bad_alloc(); });
    bool next_ran = false;
    EXPECT_TRUE(step.take(thread, next_ran));
    EXPECT_FALSE(next_ran) << "a job was handed over in place of the failure";
    // Handed back once: the next wait finds nothing, and the thread still works.
    EXPECT_NO_THROW(thread.wait());
    bool later_ran = false;
    thread.run([&later_ran] { later_ran = true; });
    EXPECT_NO_THROW(thread.wait());
    EXPECT_TRUE(later_ran);
  }
  {
    job_thread thread;
    thread.run([] { throw std::bad_alloc(); });
  }  // the destructor drops it
  SUCCEED();
}

}  // namespace
