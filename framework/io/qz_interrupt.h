// Interruption of a run by the user or the system. SIGINT, SIGTERM and SIGHUP are caught and
// only noted; the loops that read sources and names ask at their safe points (a row boundary,
// the next file name) whether one came, and stop there, so that nothing is left half-written.
// A blocking read that a noted signal cuts short fails (EINTR) rather than waiting on; so
// does a write to a reader that stopped reading (write_all_unless_interrupted).
// Threads that work behind the reading one take no signals, so that a signal always reaches
// the thread whose read it must cut short.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>

// How long, once an interruption is noted, a write waits for its descriptor to take the next
// bytes before it gives up: a reader that still reads gets every byte, one that stopped does
// not hold the run.
constexpr int interrupted_write_wait_ms = 1000;

// Catches SIGINT, SIGTERM and SIGHUP from now on, each unless it was ignored when the process
// started (as "nohup" leaves SIGHUP). True when every handler that was wanted is set.
bool catch_interrupt_signals();
// Gives each signal caught back the handling it had before catch_interrupt_signals; a signal
// noted meanwhile is forgotten and raised again under it (by default it ends the process).
void release_interrupt_signals();
// The first signal caught since catch_interrupt_signals; 0 when none came.
int interrupt_signal();
// Writes the length bytes of data to fd, going on after short writes, and after calls a signal
// cut short while no interruption was noted. Once one is noted (before the call or during it),
// each next piece is written only when fd takes bytes within interrupted_write_wait_ms, at
// most PIPE_BUF bytes at a time so that the write itself does not wait. written = the bytes
// written. False with errno set when a write failed: EINTR when fd took nothing within the
// wait after an interruption, 0 when a write made no progress.
bool write_all_unless_interrupted(int fd, const void* data, std::size_t length, std::size_t& written);
// Starts thread on body with every signal blocked in it; the caller's own mask is left as it
// was. False, thread untouched, when no thread can be started.
bool start_thread_without_signals(std::thread& thread, std::function<void()> body);
