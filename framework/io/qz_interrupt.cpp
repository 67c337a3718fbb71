#include "framework/io/qz_interrupt.h"

#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <system_error>
#include <utility>

namespace {

// Written by the handler, read by any thread (a background writer's write loop included): an
// atomic that needs no lock is safe in a handler and free of races between threads.
std::atomic<int> caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t signal_count = sizeof interrupt_signals / sizeof interrupt_signals[0];

// The handling each signal had before it was caught; set where caught is.
struct sigaction handled_before[signal_count];
bool caught[signal_count];

// Larger single writes are split; Linux moves at most about 2 GiB per call anyway.
constexpr std::size_t max_write_piece = 0x10000000;

// Whether fd takes bytes within wait_ms, signals that cut the wait short aside. A descriptor
// in error, or one poll cannot watch, counts as ready: the write then says what is wrong.
bool takes_bytes_within(int fd, int wait_ms) {
  using clock = std::chrono::steady_clock;
  const clock::time_point deadline = clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    pollfd watched{fd, POLLOUT, 0};
    const int ready = poll(&watched, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;
  }
}

// All a handler may safely do: note the first signal.
void note_signal(int signal_number) {
  int none = 0;
  caught_signal.compare_exchange_strong(none, signal_number, std::memory_order_relaxed);
}

}  // namespace

bool catch_interrupt_signals() {
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting for input returns, and its caller looks at the flag.
  action.sa_flags = 0;
  bool all_set = true;
  for (size_t i = 0; i < signal_count; ++i) {
    if (caught[i]) continue;
    struct sigaction before {};
    if (sigaction(interrupt_signals[i], nullptr, &before) != 0) {
      all_set = false;
      continue;
    }
    if (before.sa_handler == SIG_IGN) continue;
    if (sigaction(interrupt_signals[i], &action, nullptr) != 0) {
      all_set = false;
      continue;
    }
    handled_before[i] = before;
    caught[i] = true;
  }
  return all_set;
}

void release_interrupt_signals() {
  for (size_t i = 0; i < signal_count; ++i) {
    if (caught[i]) sigaction(interrupt_signals[i], &handled_before[i], nullptr);
    caught[i] = false;
  }
  const int noted = caught_signal.exchange(0, std::memory_order_relaxed);
  if (noted != 0) raise(noted);
}

int interrupt_signal() { return caught_signal.load(std::memory_order_relaxed); }

bool write_all_unless_interrupted(int fd, const void* data, std::size_t length, std::size_t& written) {
  const char* bytes = static_cast<const char*>(data);
  written = 0;
  while (written < length) {
    std::size_t piece = std::min(length - written, max_write_piece);
    // The handler ran before this write began or cut the last one short: a reader that stopped
    // reading would hold a blocking write for as long as it likes.
    if (caught_signal.load(std::memory_order_relaxed) != 0) {
      if (!takes_bytes_within(fd, interrupted_write_wait_ms)) {
        errno = EINTR;
        return false;
      }
      piece = std::min<std::size_t>(piece, PIPE_BUF);
    }
    const ssize_t n = ::write(fd, bytes + written, piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // no progress: report instead of spinning, with no cause to name
      errno = 0;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

bool start_thread_without_signals(std::thread& thread, std::function<void()> body) {
  // A thread starts with its creator's mask: blocked here for the moment of the start.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  bool started = true;
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    started = false;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}
