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

void job_thread::run(std::function<void()> job) { hand_over(std::move(job), 1); }

void job_thread::run_after(std::function<void()> job) { hand_over(std::move(job), unbounded); }

void job_thread::hand_over(std::function<void()> job, size_t limit) {
  if (!thread_.joinable() && !inline_) inline_ = !start_thread_without_signals(thread_, [this] { loop(); });
  if (inline_) {
    job();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this, limit] { return in_hand_ < limit; });
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  queued_.push_back(std::move(job));
  ++in_hand_;
  lock.unlock();
  changed_.notify_all();
}

std::exception_ptr job_thread::finish(size_t jobs) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this, jobs] { return in_hand_ < jobs; });
  return std::exchange(failure_, nullptr);
}

void job_thread::wait() { wait_for_fewer(1); }

void job_thread::wait_for_fewer(size_t jobs) {
  if (std::exception_ptr failure = finish(jobs)) std::rethrow_exception(failure);
}

bool job_thread::settle() noexcept { return finish() == nullptr; }

void job_thread::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queued_.empty() || stopping_; });
    if (queued_.empty()) return;  // stopping with nothing in hand
    std::function<void()> job = std::move(queued_.front());
    queued_.pop_front();
    lock.unlock();
    std::exception_ptr failure;
    try {
      job();
    } catch (...) {
      failure = std::current_exception();
    }
    job = nullptr;
    lock.lock();
    if (failure) {
      // The jobs behind it counted on it: they are dropped.
      failure_ = failure;
      in_hand_ -= queued_.size();
      queued_.clear();
    }
    --in_hand_;
    changed_.notify_all();
  }
}
