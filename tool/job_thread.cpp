/*
 * Runs handed-over jobs on one thread, started at the first job: hand_over queues each job under
 * mutex_ and counts it in in_hand_, and loop pops and runs each one outside the lock. loop records
 * failure_ or failed_ and wakes every waiter on changed_. finish waits for in_hand_ to drop, then
 * takes both failure marks out, so each failure is reported once.
 */
#include "tool/job_thread.h"

#include <utility>

#include "framework/io/qz_interrupt.h"

job_thread::~job_thread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void job_thread::hand_over(std::function<bool()> job, size_t limit) {
  // Once starting the thread fails, inline_ stays set and every later job runs here in the caller.
  if (!thread_.joinable() && !inline_) inline_ = !start_thread_without_signals(thread_, [this] { loop(); });
  std::unique_lock<std::mutex> lock(mutex_);
  // With a limit of 1, this waits until nothing is in hand; with unbounded, it never waits.
  if (!inline_) changed_.wait(lock, [this, limit] { return in_hand_ < limit; });
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  // It counted on the job that failed.
  if (failed_) return;
  if (inline_) {
    lock.unlock();
    const bool done = job();
    lock.lock();
    if (!done) failed_ = true;
    return;
  }
  queued_.push_back(std::move(job));
  ++in_hand_;
  lock.unlock();
  changed_.notify_all();
}

std::pair<std::exception_ptr, bool> job_thread::finish(size_t jobs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The default of 1 waits until no job is queued or running.
  changed_.wait(lock, [this, jobs] { return in_hand_ < jobs; });
  return {std::exchange(failure_, nullptr), std::exchange(failed_, false)};
}

bool job_thread::wait() { return wait_for_fewer(1); }

bool job_thread::wait_for_fewer(size_t jobs) {
  const auto [failure, failed] = finish(jobs);
  if (failure) std::rethrow_exception(failure);
  return !failed;
}

bool job_thread::settle() noexcept {
  const auto [failure, failed] = finish();
  return failure == nullptr && !failed;
}

void job_thread::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queued_.empty() || stopping_; });
    // Jobs still queued when stopping is set run before the thread ends.
    if (queued_.empty()) return;  // stopping with nothing in hand
    std::function<bool()> job = std::move(queued_.front());
    queued_.pop_front();
    lock.unlock();
    bool done = false;
    std::exception_ptr failure;
    try {
      done = job();
    } catch (...) {
      failure = std::current_exception();
    }
    // The job's captured state is destroyed before the lock is taken again.
    job = nullptr;
    lock.lock();
    if (failure) {
      failure_ = failure;
    } else if (!done) {
      failed_ = true;
    }
    if (!done) {
      // The jobs behind a failed one counted on it: they are dropped.
      in_hand_ -= queued_.size();
      queued_.clear();
    }
    --in_hand_;
    changed_.notify_all();
  }
}
