// For the tests of runs that must leave a folder as it was and never block on what stands in
// it (a FIFO, a folder, a device where a file is expected): every entry below a folder, taken
// without opening anything that is no regular file, and a run of telvar that is killed when it
// has not ended in time.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/telvar_process.h"

namespace e2e {

// Every entry below a folder: a file with its size and a checksum of its content, a link with
// its target, anything else by its kind alone (a FIFO is never opened).
inline std::map<std::string, std::string> tree_in(const std::string& path) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    const std::string name = entry.path().string().substr(path.size());
    const fs::file_type type = entry.symlink_status().type();
    if (type == fs::file_type::regular) {
      const std::string content = read_file(entry.path().string());
      entries[name] = "file of " + std::to_string(content.size()) + " bytes, " +
                      std::to_string(std::hash<std::string>{}(content));
    } else if (type == fs::file_type::symlink) {
      entries[name] = "link " + fs::read_symlink(entry.path()).string();
    } else {
      entries[name] = "kind " + std::to_string(static_cast<int>(type));
    }
  }
  return entries;
}

// Runs telvar, killed when it has not ended after limit: a run blocked on a file, or one that
// would not end, fails the test instead of stopping the test program.
inline run_result run_with_deadline(const std::vector<std::string>& args, const run_options& options,
                                    std::chrono::seconds limit = std::chrono::seconds(20)) {
  started_telvar run = start_telvar(args, options);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  siginfo_t ended{};
  while (waitid(P_PID, static_cast<id_t>(run.pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (ended.si_pid == 0) kill(run.pid, SIGKILL);
  return wait_telvar(run);
}

}  // namespace e2e
