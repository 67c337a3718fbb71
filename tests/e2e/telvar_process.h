// Runs the built telvar as a real process in a folder of its own and collects what it leaves:
// exit status, standard output, standard error; or starts it, for a test that acts on it while
// it runs (a signal, standard input held open), and collects the same when it ends. Expected files live in tests/e2e/fixtures/;
// with TELVAR_UPDATE_EXPECTED=1 in the environment a comparison writes the actual text into
// the expected file instead (to be read and checked by hand before it is committed).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/text/temp_folder.h"

namespace e2e {

inline const std::string fixtures_dir = std::string(TELVAR_SOURCE_DIR) + "/tests/e2e/fixtures";
inline const std::string samples_dir = std::string(TELVAR_SOURCE_DIR) + "/samples";

// The whole content of the file at path; empty when it cannot be read.
std::string read_file(const std::string& path);
// Writes content as the whole file at path.
void write_file(const std::string& path, const std::string& content);
// The whole content of fixtures/<name>.
std::string fixture(const std::string& name);

// Where the process's standard output goes: captured, /dev/full, a pipe nobody reads,
// appended to the file run_options::stdout_file names (as ">>" does), a pipe that the test
// reads at its own pace (start_telvar; what is left is captured when it waits), or the
// pseudo-terminal of stderr_to::terminal, as in a shell window, where both arrive in
// run_result::err in the order they were written.
enum class stdout_to { capture, dev_full, closed_pipe, append_to_file, pipe, terminal };

// Where the process's standard error goes, all of it captured: a file, a pipe or a
// pseudo-terminal (which turns every LF into CR LF).
enum class stderr_to { file, pipe, terminal };

struct run_options {
  std::string cwd;                  // the folder the process starts in; empty: the test's own
  std::string stdin_text;           // fed to standard input (through a file)
  bool stdin_given = false;         // false: standard input is /dev/null
  bool stdin_held_open = false;     // standard input is a pipe the test writes and closes
  stdout_to out = stdout_to::capture;
  stderr_to err = stderr_to::file;
  bool drop_root = false;           // run as user 65534 when started as root (file modes then apply),
                                    // from telvar_for_other_users()
  std::string stdout_file;          // for append_to_file, relative to cwd
  rlim_t address_space_limit = 0;   // bytes of address space the process may take; 0: no limit
  rlim_t file_size_limit = 0;       // bytes a file the process writes may grow to; 0: no limit
  std::vector<std::string> environment;  // "NAME=value" entries added to the process's environment
};

struct run_result {
  int status = -1;  // the exit status; 128 + the signal when one ended the process
  int signal = 0;   // the signal that ended the process; 0 when it exited
  long peak_kib = 0;  // the most memory the process held at once (resident KiB)
  std::string out;
  std::string err;
};

// The user a run with drop_root becomes.
constexpr uid_t other_user = 65534;

// A copy of telvar that other_user can run, in a folder of its own under /tmp that every user
// may enter: the build folder may sit where other users cannot reach (a checkout in a folder
// made by mktemp -d, or in root's home). Made once per test program and removed at its end;
// empty when it cannot be made or other_user still cannot run it (only a test run as root asks).
const std::string& telvar_for_other_users();

// A telvar process started and not yet waited for.
struct started_telvar {
  pid_t pid = -1;
  int stdin_writer = -1;  // with stdin_held_open: the write end of its standard input
  int out_reader = -1;    // with stdout_to::pipe: the end of standard output the test reads
  int err_reader = -1;    // with a pipe or terminal for standard error: the end the test reads
  std::unique_ptr<temp_folder> io = std::make_unique<temp_folder>("telvar_io");
};

// Starts telvar with args (the program path is added in front); pid -1 when it cannot start.
started_telvar start_telvar(const std::vector<std::string>& args, const run_options& options = {});

// Closes standard input when the test still holds it, reads the standard output and error
// the test holds to their ends and waits for the process.
run_result wait_telvar(started_telvar& run);

// Runs telvar with args (the program path is added in front) and waits for it.
run_result run_telvar(const std::vector<std::string>& args, const run_options& options = {});

// The environment entries that preload the test library of disk faults (shim/fault_shim.c)
// into telvar, acting on files under dir, with its TELVAR_FAULT_* settings.
std::vector<std::string> fault_shim_environment(const std::string& dir, std::vector<std::string> settings);

// Compares actual with the expected file fixtures/expected/<name>; under
// TELVAR_UPDATE_EXPECTED=1 writes actual there instead.
void expect_matches_file(const std::string& actual, const std::string& name);

// The start-up record that a refused run prints, with the run line (time, host) masked.
std::string mask_run_line(const std::string& text);

}  // namespace e2e
