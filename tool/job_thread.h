// job_thread: one thread that runs jobs behind its owner, one at a time, in the order handed
// over. The owner hands a job over and goes on with its own work; run first waits for the jobs
// in hand, run_after queues the job behind them (the owner bounds how many it leaves in hand
// with wait_for_fewer). A job that ends in an exception hands it back, and the jobs queued
// behind it are dropped unrun: the owner's next wait or run throws it, so that running out of
// memory on the thread ends the run as it would on the owner's. The split writer formats and
// writes batches of rows there while the next rows are read.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class job_thread {
 public:
  job_thread() = default;
  job_thread(const job_thread&) = delete;
  job_thread& operator=(const job_thread&) = delete;
  // Waits for the jobs in hand, then ends the thread; an exception not yet handed back is dropped.
  ~job_thread();

  // Waits for the jobs in hand (throwing an exception, as wait does), then hands job over. The
  // thread starts with the first job and takes no signals (they stay with the owner's thread);
  // when it cannot be started every job runs in the caller, at once.
  void run(std::function<void()> job);
  // As run, but job is queued behind the jobs in hand without waiting for them.
  void run_after(std::function<void()> job);
  // Returns once every job in hand has finished; what they wrote is then visible here. A job
  // that ended in an exception throws it here, once.
  void wait();
  // As wait, but returns once fewer than jobs jobs are in hand: the ones handed over first.
  void wait_for_fewer(size_t jobs);
  // wait for a destructor: never throws; false when a job's exception was dropped.
  bool settle() noexcept;

 private:
  // Jobs in hand that run_after leaves (as many as the owner lets it).
  static constexpr size_t unbounded = ~size_t(0);

  void loop();
  // Waits until fewer than limit jobs are in hand, then hands job over (run inline when no
  // thread could be started).
  void hand_over(std::function<void()> job, size_t limit);
  // Waits until fewer than jobs jobs are in hand; the exception one ended in, taken out.
  std::exception_ptr finish(size_t jobs = 1);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queued_;  // handed over, not yet started
  std::exception_ptr failure_;  // of a job, until handed back
  size_t in_hand_ = 0;          // the jobs queued, and the one running
  bool stopping_ = false;
  bool inline_ = false;  // no thread could be started
  std::thread thread_;
};
