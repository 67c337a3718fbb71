// First calls from many threads at once: a table that a function builds on its first call must
// be built once, before any thread reads it. The calls run in a process of their own (gtest's
// "threadsafe" death-test style starts the test program again), so that no earlier test has
// made the first call already; under ThreadSanitizer a race there ends that process with a
// failure, and a wrong result fails it in every build.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace first_calls {

// Runs call(thread, round) for rounds 0..rounds-1 on each of thread_count threads started
// together, in a fresh process; the test fails when any call returns false or the process
// does not end normally.
inline void expect_agree(int thread_count, int rounds, const std::function<bool(int, int)>& call) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [&] {
    std::vector<int> wrong(static_cast<size_t>(thread_count), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
      threads.emplace_back([t, rounds, &call, &wrong] {
        for (int round = 0; round < rounds; ++round) {
          if (!call(t, round)) ++wrong[static_cast<size_t>(t)];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int count : wrong) {
      if (count != 0) std::exit(1);
    }
    std::exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace first_calls
