// job_thread: one thread that runs jobs behind its owner, one at a time, in the order handed
// over. The owner hands a job over and goes on with its own work; run first waits for the jobs
// in hand, run_after queues the job behind them (the owner bounds how many it leaves in hand
// with wait_for_fewer). A job fails when it returns false or ends in an exception, and a failure
// comes back to the owner one way, through its next wait: the jobs queued behind the failed one
// counted on it and are dropped unrun, and so is every job handed over before the owner has
// waited; that wait returns false, or throws the exception (as run does), once. So a job that
// could not do its work and one that ran out of memory on the thread end the same way, as they
// would on the owner's. The split writer formats and writes batches of rows there while the
// next rows are read.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

class job_thread {
 public:
  job_thread() = default;
  job_thread(const job_thread&) = delete;
  job_thread& operator=(const job_thread&) = delete;
  // Waits for the jobs in hand, then ends the thread; a failure not yet handed back is dropped.
  ~job_thread();

  // Waits for the jobs in hand (throwing an exception, as wait does), then hands job over: a
  // callable that returns whether it did its work (one that returns nothing did, unless it
  // throws). The thread starts with the first job and takes no signals (they stay with the
  // owner's thread); when it cannot be started every job runs in the caller, at once. A job
  // handed over after a failure the owner has not waited for is dropped unrun.
  template <class Job>
  void run(Job job) {
    hand_over(as_job(std::move(job)), 1);
  }
  // As run, but job is queued behind the jobs in hand without waiting for them.
  template <class Job>
  void run_after(Job job) {
    hand_over(as_job(std::move(job)), unbounded);
  }
  // Returns once every job in hand has finished or was dropped; what they wrote is then visible
  // here. False when a job failed since the last wait; a job that ended in an exception throws
  // it here instead. Either is told once.
  bool wait();
  // As wait, but returns once fewer than jobs jobs are in hand: the ones handed over first.
  bool wait_for_fewer(size_t jobs);
  // wait for a destructor: never throws; false when a job had failed (its failure is dropped).
  bool settle() noexcept;

 private:
  // Jobs in hand that run_after leaves (as many as the owner lets it).
  static constexpr size_t unbounded = ~size_t(0);

  template <class Job>
  static std::function<bool()> as_job(Job job) {
    if constexpr (std::is_void_v<std::invoke_result_t<Job&>>) {
      return [job = std::move(job)]() mutable {
        job();
        return true;
      };
    } else {
      return std::function<bool()>(std::move(job));
    }
  }

  void loop();
  // Waits until fewer than limit jobs are in hand, then hands job over (run inline when no
  // thread could be started).
  void hand_over(std::function<bool()> job, size_t limit);
  // Waits until fewer than jobs jobs are in hand; the failure, taken out: the exception a job
  // ended in, and whether one returned false.
  std::pair<std::exception_ptr, bool> finish(size_t jobs = 1);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<bool()>> queued_;  // handed over, not yet started
  std::exception_ptr failure_;  // of a job, until handed back
  bool failed_ = false;         // a job returned false, until handed back
  size_t in_hand_ = 0;          // the jobs queued, and the one running
  bool stopping_ = false;
  bool inline_ = false;  // no thread could be started
  std::thread thread_;
};
