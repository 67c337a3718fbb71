#include "framework/io/qz_interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Runs body in a child process (the handlers are process-wide) and returns its exit status;
// -1 when it did not exit by itself.
template <class Body>
int in_child(Body body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(InterruptSignals, OnlyNotedAndTheFirstOneKept) {
  EXPECT_EQ(in_child([] {
              if (interrupt_signal() != 0 || !catch_interrupt_signals()) return 1;
              raise(SIGTERM);
              raise(SIGINT);
              return interrupt_signal() == SIGTERM ? 0 : 2;
            }),
            0);
}

// A signal ignored when the process started (as under nohup) stays ignored.
TEST(InterruptSignals, AnIgnoredSignalStaysIgnored) {
  EXPECT_EQ(in_child([] {
              signal(SIGHUP, SIG_IGN);
              if (!catch_interrupt_signals()) return 1;
              raise(SIGHUP);
              if (interrupt_signal() != 0) return 2;
              raise(SIGINT);
              return interrupt_signal() == SIGINT ? 0 : 3;
            }),
            0);
}

// Released, each signal has its handling from before again, and one noted meanwhile reaches it.
TEST(InterruptSignals, ReleasedSignalsGoWhereTheyWentBefore) {
  EXPECT_EQ(in_child([] {
              static volatile sig_atomic_t reached = 0;
              signal(SIGHUP, [](int) { reached = reached + 1; });
              if (!catch_interrupt_signals()) return 1;
              raise(SIGHUP);
              if (reached != 0 || interrupt_signal() != SIGHUP) return 2;
              release_interrupt_signals();
              if (reached != 1 || interrupt_signal() != 0) return 3;
              raise(SIGHUP);
              return reached == 2 && interrupt_signal() == 0 ? 0 : 4;
            }),
            0);
  // A signal whose handling was the default still ends the process, only later.
  const pid_t child = fork();
  if (child == 0) {
    if (!catch_interrupt_signals()) _exit(1);
    raise(SIGTERM);
    if (interrupt_signal() != SIGTERM) _exit(2);
    release_interrupt_signals();
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// A write into a pipe whose reader stopped reading waits for it; a signal sent to the writing
// thread once the pipe is full either cuts the write (an interruption noted, the reader still
// not reading after the wait), or not (another signal; or a reader that reads again within the
// wait, which then gets every byte).
TEST(InterruptSignals, AWriteToAReaderThatStoppedIsCutByANotedSignalOnly) {
  struct write_case {
    const char* name;
    int signal;
    int reader_back_after_ms;  // -1: the reader never reads again
    bool written_whole;
  };
  const write_case cases[] = {
      {"SIGTERM, reader gone", SIGTERM, -1, false},
      {"SIGINT, reader back within the wait", SIGINT, interrupted_write_wait_ms / 4, true},
      {"a signal no interruption, reader back later", SIGUSR1, interrupted_write_wait_ms * 2, true},
  };
  for (const write_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(in_child([&c] {
                struct sigaction other {};
                other.sa_handler = [](int) {};
                sigaction(SIGUSR1, &other, nullptr);  // no SA_RESTART: the write returns
                int ends[2];
                if (!catch_interrupt_signals() || pipe(ends) != 0) return 1;
                const std::string data(1 << 20, 'r');
                const pthread_t writer = pthread_self();
                std::string arrived;
                std::thread reader([&] {
                  std::this_thread::sleep_for(std::chrono::milliseconds(200));
                  pthread_kill(writer, c.signal);
                  if (c.reader_back_after_ms < 0) return;
                  std::this_thread::sleep_for(std::chrono::milliseconds(c.reader_back_after_ms));
                  char piece[65536];
                  for (ssize_t got; (got = read(ends[0], piece, sizeof piece)) > 0;) arrived.append(piece, static_cast<size_t>(got));
                });
                const auto start = std::chrono::steady_clock::now();
                std::size_t written = 0;
                const bool whole = write_all_unless_interrupted(ends[1], data.data(), data.size(), written);
                const int error = errno;
                const auto took = std::chrono::steady_clock::now() - start;
                close(ends[1]);
                reader.join();
                if (whole != c.written_whole) return 2;
                if (whole) return written == data.size() && arrived == data ? 0 : 3;
                if (error != EINTR || written == 0 || written >= data.size()) return 4;
                // Cut after the wait, not before it and not much later.
                if (took < std::chrono::milliseconds(200 + interrupted_write_wait_ms) || took > std::chrono::seconds(10)) return 5;
                return 0;
              }),
              0);
  }
}

}  // namespace
