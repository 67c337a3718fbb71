#include "tool/results_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "framework/cmdline/qz_console.h"
#include "framework/cmdline/qz_refusal_reason.h"
#include "framework/io/qz_platform.h"
#include "framework/io/uni_output.h"
#include "framework/io/uni_std_streams.h"
#include "framework/text/uni_unicode.h"
#include "framework/io/qz_output_file.h"
#include "tool/made_files.h"
#include "tool/quazel_tool_metadata.h"
#include "tool/run_status.h"
#include "tool/tool_options.h"
#include "tool/tool_report.h"

namespace {

constexpr const char* stdout_name = "standard output";

// Where the results' first byte goes in standard output when that is a regular file that can
// be cut back after a failed write: its offset now, or its end when it is appended to. -1 for
// anything else, and for a file that is standard error's too, whose messages stand among the
// rows.
i64 stdout_file_start() {
  qz_platform::file_status out;
  qz_platform::file_status err;
  if (!qz_platform::descriptor_status(STDOUT_FILENO, out) || !out.is_regular()) return -1;
  if (qz_platform::descriptor_status(STDERR_FILENO, err) && err.device == out.device && err.inode == out.inode)
    return -1;
  const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0) return -1;
  if ((flags & O_APPEND) != 0) return out.size;
  return ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
}

// The results stream on standard output: one 256 KiB buffer written to descriptor 1 in large
// writes. Line ends and flushes write nothing; drain() does. A reader that went away (EPIPE)
// ends the run at once and quietly: nothing more can be delivered and nothing is wrong here,
// unless a signal was noted first, which ends it as an interruption.
class stdout_buffer : public uni::streambuf_generic_output<char> {
 public:
  explicit stdout_buffer(bool clear_status) : streambuf_generic_output(uni::fileio::output_buffer_bytes),
                                              out_(false), clear_status_(clear_status) {}
  unsigned generic_write(const char* data, unsigned count) override {
    // Where the first byte lands is known once the text printed through stdio before it is out.
    if (!started_) {
      started_ = true;
      std::fflush(stdout);
      start_ = stdout_file_start();
    }
    errno = 0;
    if (out_.write(data, count)) {
      taken_ += count;
      return count;
    }
    if (errno == EPIPE) {
      if (clear_status_) clear_status_line();
      // A reader that went away after a signal was noted, while this write waited for it: the
      // run was interrupted, and ends as every interruption does.
      if (interrupt_signal() != 0) std::fputs("interrupted: standard output is incomplete\n", stderr);
      std::fflush(stderr);
      std::_Exit(interrupt_signal() != 0 ? interrupted_status() : 0);
    }
    error = errno;
    // A file tells how much of a write that failed part-way arrived: that much was written, and
    // the rest is tried again (which fails again, or goes on).
    const u64 arrived = bytes_arrived();
    if (arrived > taken_ && arrived - taken_ < count) {
      const auto part = static_cast<unsigned>(arrived - taken_);
      taken_ = arrived;
      return part;
    }
    return 0xFFFFFFFF;
  }

  int error = 0;  // the system's error number of the write that failed; 0 while none did

 protected:
  int sync() override { return 0; }
  // A regular file is cut back; a pipe, a terminal or a device cannot be.
  uni::row_cut cut_back(u64 length) override {
    uni::row_cut cut;
    if (start_ < 0) return cut;
    const off_t end = static_cast<off_t>(static_cast<u64>(start_) + length);
    int result;
    do {
      result = ::ftruncate(STDOUT_FILENO, end);
    } while (result != 0 && errno == EINTR);
    if (result != 0) return {.part_of_row_left = true, .error = errno};
    cut.cut = true;
    return cut;
  }

 private:
  uni::stdout_stream out_;
  // The bytes of the results that standard output's file holds; 0 for anything but a file.
  u64 bytes_arrived() const {
    if (start_ < 0) return 0;
    const off_t at = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
    return at > start_ ? static_cast<u64>(at - start_) : 0;
  }

  bool clear_status_;
  bool started_ = false;
  i64 start_ = -1;  // stdout_file_start when the first byte was written
  u64 taken_ = 0;   // the bytes written
};

}  // namespace

class stdout_results : public std::ostream {
 public:
  explicit stdout_results(bool clear_status) : std::ostream(nullptr), buffer_(clear_status) {
    if (buffer_.has_buffer()) rdbuf(&buffer_);
  }
  ~stdout_results() override { buffer_.flush(); }
  // Writes what is pending; true when every byte written through the stream arrived.
  bool drain() { return good() && buffer_.flush() == 0; }
  // After a failed drain: standard output cut back to its last whole row where it can be.
  uni::row_cut cut_to_whole_rows() { return buffer_.cut_to_whole_rows(); }
  // Takes back everything written through the stream where it can be.
  void discard() { buffer_.discard_written(); }
  // Why a write failed, for a message; 0 when none did.
  int error() const { return buffer_.error; }

 private:
  stdout_buffer buffer_;
};

results_stream::results_stream() = default;
results_stream::~results_stream() = default;

step_outcome results_stream::finish() {
  bool arrived = true;  // every byte written into the stream reached its file
  bool emptied = true;
  int error = 0;
  uni::row_cut cut;
  if (console) {
    arrived = console->drain();
    if (!arrived) cut = console->cut_to_whole_rows();
    error = console->error();
  } else if (file.is_open()) {
    // The stream empties a loop's file that stood as the run's first byte goes in: a run that
    // took a source and wrote nothing empties it here, one that took none leaves it as it was.
    uni::fileio_output* out = file.output;
    if (out != nullptr) out->empty_at_first_write(empty_when_finished);
    arrived = out == nullptr || out->drain_whole_rows(&cut);
    if (arrived && out != nullptr && out->empties_at_first_write()) emptied = file.truncate(0);
    arrived = file.close() && arrived;
    error = file.error;
  }
  if (arrived && emptied) return step_outcome::success();
  // A write that the signal cut short is the interruption, which the run names.
  if (error == EINTR && interrupt_signal() != 0) return step_outcome::failure(std::string());
  const std::string shown = escape_invalid_utf8(name);
  const std::string left =
      arrived ? std::string()
              : "; " + incomplete_output(shown, cut.part_of_row_left, uni::fileio::error_text(cut.error));
  return step_outcome::failure("prob writing " + shown + reason_suffix(uni::fileio::error_text(error)) + left + "\n");
}

void results_stream::keep_what_stood() {
  empty_when_finished = false;
  if (file.output != nullptr) file.output->empty_at_first_write(false);
}

void results_stream::discard() {
  if (console) {
    console->discard();
  } else if (file.output != nullptr) {
    file.output->discard();
  }
}

step_outcome open_results(quazel_tool_metadata& ctx, results_stream& results, made_files& made) {
  // A "-out" file the run writes nothing into is left as it stands.
  if (ctx.out_path.empty() || ctx.out_unused) {
    results.console = std::make_unique<stdout_results>(ctx.status_display != 0);
    results.stream = results.console.get();
    results.name = stdout_name;
    return step_outcome::success();
  }
  results.name = ctx.out_path;
  const std::string opening = "prob opening results file: " + escape_invalid_utf8(ctx.out_path) + " for writing";
  const bool append = ctx.options.append != 0;
  const bool loop = ctx.pipe || ctx.enumdir_given;
  // A device or a pipe is written as it is; a loop empties its file at its end.
  const output_file_rules rules{.inputs = &ctx.own_files, .devices = true, .empty = !append && !loop};
  made_file made_here;
  const output_outcome opened = open_output_file(results.file, ctx.out_path, rules, &made_here);
  made.add(std::move(made_here));
  if (opened.how == output_open::is_input && opened.cause == source_role)
    return step_outcome::failure(refused_source_message(escape_invalid_utf8(ctx.options.csv_source), results_file_reason));
  if (opened.how != output_open::opened)
    return step_outcome::failure(opening + reason_suffix(output_open_reason(opened)) + "\n");
  results.stream = results.file.get_output_stream();
  if (results.stream == nullptr) {
    results.file.close();
    return step_outcome::failure(opening + reason_suffix(uni::fileio::error_text(ENOMEM)) + "\n");
  }
  qz_platform::file_status status;
  if (results.file.stat(status) && status.is_regular()) {
    results.empty_when_finished = !append && loop;
    results.file.output->empty_at_first_write(results.empty_when_finished);
    ctx.own_files.add(opened.identity, results_role);
  }
  return step_outcome::success();
}
