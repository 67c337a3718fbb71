// The process runner of the end-to-end tests (telvar_process.h), compiled once into the
// library every end-to-end test program links.
#include "tests/e2e/telvar_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace e2e {

std::string read_file(const std::string& path) { return whole_file(path); }

void write_file(const std::string& path, const std::string& content) {
  // The stream is a temporary, so the file is flushed and closed when this statement ends. Binary
  // mode writes the bytes unchanged, and a path that cannot be opened leaves nothing written and
  // nothing reported.
  std::ofstream(path, std::ios::binary) << content;
}

std::string fixture(const std::string& name) { return read_file(fixtures_dir + "/" + name); }

const std::string& telvar_for_other_users() {
  // Both statics are built on the first call only, so every later call returns the same path,
  // including an empty one cached after a failure.
  static const temp_folder folder("telvar_binary");
  static const std::string copy = [] {
    namespace fs = std::filesystem;
    const std::string path = folder.file("telvar");
    std::error_code failed;
    // Owner may do everything; group and others may read and enter or run, the 0755 mode.
    const fs::perms open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
    if (folder.path().empty() || !fs::copy_file(TELVAR_BINARY, path, failed)) return std::string();
    // The folder is opened first, and the file only if that worked, so failed holds the first
    // error.
    fs::permissions(folder.path(), open_to_all, failed);
    if (!failed) fs::permissions(path, open_to_all, failed);
    if (failed) return std::string();
    // Every folder above must let other_user through too: asked of other_user itself.
    const pid_t child = fork();
    // Only the child drops to other_user, so the parent keeps root. _exit skips the atexit
    // handlers and static destructors that the parent's statics depend on.
    if (child == 0) _exit(setuid(other_user) == 0 && access(path.c_str(), X_OK) == 0 ? 0 : 1);
    int wait_status = 0;
    if (child < 0 || waitpid(child, &wait_status, 0) != child) return std::string();
    return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0 ? path : std::string();
  }();
  return copy;
}

started_telvar start_telvar(const std::vector<std::string>& args, const run_options& options) {
  started_telvar run;
  const std::string in_path = run.io->file("stdin");
  const std::string out_path = run.io->file("stdout");
  const std::string err_path = run.io->file("stderr");
  write_file(in_path, options.stdin_text);

  int pipe_ends[2] = {-1, -1};
  // A pipe is made only for the two pipe kinds of stdout. Any failure here returns run with pid
  // still -1.
  if ((options.out == stdout_to::closed_pipe || options.out == stdout_to::pipe) && pipe(pipe_ends) != 0) return run;
  int input_ends[2] = {-1, -1};
  if (options.stdin_held_open && pipe(input_ends) != 0) return run;
  // openpty fills the same pair: the master goes in [0] for the test to read, the slave in [1] for
  // the child, so pipe and terminal share the later code.
  int err_ends[2] = {-1, -1};  // read, write
  if (options.err == stderr_to::pipe && pipe(err_ends) != 0) return run;
  if (options.err == stderr_to::terminal && openpty(&err_ends[0], &err_ends[1], nullptr, nullptr, nullptr) != 0)
    return run;

  const bool drop_root = options.drop_root && geteuid() == 0;
  std::vector<std::string> argv_text;
  // When the copy could not be made, argv[0] is empty, execv fails and the child exits with 122.
  argv_text.push_back(drop_root ? telvar_for_other_users() : std::string(TELVAR_BINARY));
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into argv_text, which is not touched again before execv, so the pointers stay
  // valid.
  for (std::string& entry : argv_text) argv.push_back(entry.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    // The exit codes 120 to 126 each mark one setup step that failed in the child, and the test
    // sees them as the status.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(120);
    int in = input_ends[0];
    if (!options.stdin_held_open) in = open(options.stdin_given ? in_path.c_str() : "/dev/null", O_RDONLY);
    int out = -1;
    if (options.out == stdout_to::capture) out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (options.out == stdout_to::dev_full) out = open("/dev/full", O_WRONLY);
    // Without O_CREAT the file must already exist. Because chdir ran first, a relative stdout_file
    // is taken from cwd.
    if (options.out == stdout_to::append_to_file) out = open(options.stdout_file.c_str(), O_WRONLY | O_APPEND);
    if (options.out == stdout_to::closed_pipe || options.out == stdout_to::pipe) {
      close(pipe_ends[0]);
      out = pipe_ends[1];
    }
    // Terminal stdout works only together with terminal stderr; otherwise out stays -1 and the
    // child exits with 121.
    if (options.out == stdout_to::terminal && options.err == stderr_to::terminal) out = err_ends[1];
    int err = err_ends[1];
    if (options.err == stderr_to::file) err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(121);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Only the three standard descriptors go on into telvar.
    for (int end : {input_ends[1], err_ends[0]}) {
      if (end >= 0) close(end);
    }
    // setuid comes after every open, so the files are opened with root's rights and only telvar
    // itself runs as other_user.
    if (drop_root && setuid(other_user) != 0) _exit(123);
    for (const std::string& entry : options.environment) {
      // The first '=' splits the entry, so "A=b=c" sets A to "b=c". An entry without '=' ends the
      // child with 125.
      const size_t equals = entry.find('=');
      if (equals == std::string::npos || setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1) != 0)
        _exit(125);
    }
    if (options.address_space_limit != 0) {
      const rlimit limit = {options.address_space_limit, options.address_space_limit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(124);
    }
    if (options.file_size_limit != 0) {
      const rlimit limit = {options.file_size_limit, options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // execv does no PATH search, so argv[0] must be a path.
    execv(argv[0], argv.data());
    _exit(122);
  }
  if (options.out == stdout_to::closed_pipe) {
    // Nobody reads: the first write of the child meets a broken pipe.
    close(pipe_ends[0]);
    close(pipe_ends[1]);
  }
  if (options.out == stdout_to::pipe) {
    // The parent drops its write end so that the read end reports end of file once the child's
    // copy closes.
    close(pipe_ends[1]);
    run.out_reader = pipe_ends[0];
  }
  for (int end : {input_ends[0], err_ends[1]}) {
    if (end >= 0) close(end);
  }
  run.stdin_writer = input_ends[1];
  run.err_reader = err_ends[0];
  run.pid = child;
  return run;
}

run_result wait_telvar(started_telvar& run) {
  run_result result;
  if (run.stdin_writer >= 0) {
    // Closing first lets the child see the end of its input rather than wait for more.
    close(run.stdin_writer);
    run.stdin_writer = -1;
  }
  // Both are read while the process runs, so that it never waits on a full pipe; a terminal
  // whose other side has gone reports EIO instead of the end.
  struct reader {
    int& fd;
    std::string& text;
  };
  // The readers hold references, so setting fd to -1 below also marks run's descriptors as closed.
  reader readers[] = {{run.out_reader, result.out}, {run.err_reader, result.err}};
  for (bool open_left = true; open_left;) {
    open_left = false;
    for (reader& r : readers) {
      if (r.fd < 0) continue;
      pollfd ready{r.fd, POLLIN, 0};
      // A 10 ms wait with no data, or a poll error, only keeps the loop going.
      if (poll(&ready, 1, 10) <= 0) {
        open_left = true;
        continue;
      }
      char buffer[65536];
      const ssize_t got = read(r.fd, buffer, sizeof buffer);
      if (got > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) r.text.append(buffer, static_cast<size_t>(got));
        open_left = true;
        continue;
      }
      // Reaching this point means end of file, or an error such as a pseudo-terminal's EIO, and
      // either one closes that reader.
      close(r.fd);
      r.fd = -1;
    }
  }
  int wait_status = 0;
  rusage usage{};
  if (run.pid < 0 || wait4(run.pid, &wait_status, 0, &usage) != run.pid) return result;
  // On Linux ru_maxrss counts kilobytes.
  result.peak_kib = usage.ru_maxrss;
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else {
    result.signal = WTERMSIG(wait_status);
    // For example, SIGKILL (9) gives status 137, as a shell reports it.
    result.status = 128 + result.signal;
  }
  // The file fallbacks cover stdout_to::capture and stderr_to::file, whose text never passed
  // through a reader.
  if (result.out.empty()) result.out = read_file(run.io->file("stdout"));
  if (result.err.empty()) result.err = read_file(run.io->file("stderr"));
  return result;
}

run_result run_telvar(const std::vector<std::string>& args, const run_options& options) {
  started_telvar run = start_telvar(args, options);
  return wait_telvar(run);
}

std::vector<std::string> fault_shim_environment(const std::string& dir, std::vector<std::string> settings) {
  settings.push_back(std::string("LD_PRELOAD=") + TELVAR_FAULT_SHIM);
  settings.push_back("TELVAR_FAULT_DIR=" + dir);
  // A sanitizer build wants its runtime first among the libraries; the shim comes first here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // With ASAN_OPTIONS unset this yields "ASAN_OPTIONS=:verify_asan_link_order=0"; otherwise the
  // existing options are kept and the flag is added after a colon.
  settings.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
  return settings;
}

void expect_matches_file(const std::string& actual, const std::string& name) {
  const std::string path = fixtures_dir + "/expected/" + name;
  const char* update = std::getenv("TELVAR_UPDATE_EXPECTED");
  // Only the exact value "1" rewrites the file; any other value compares.
  if (update && std::string(update) == "1") {
    write_file(path, actual);
    return;
  }
  EXPECT_EQ(actual, read_file(path)) << "expected file " << path;
}

std::string mask_run_line(const std::string& text) {
  // The pattern needs a newline on both sides, so a run line at the very start of the text, or one
  // without a closing newline, stays as it is.
  return std::regex_replace(text, std::regex("\nrun start: [^\n]*\n"), "\nrun start: <masked>\n");
}

}  // namespace e2e
