/*
 * Formats the tool's messages and hands them to the console functions. report and report_outcome
 * pass through console_vmessage with the run's params, and report_text goes straight to
 * console_write. failed_step formats its text into a failing step_outcome rather than printing it.
 */
#include "tool/tool_report.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "framework/cmdline/qz_cmd_params.h"
#include "framework/cmdline/qz_console.h"
#include "framework/cmdline/qz_refusal_reason.h"
#include "framework/text/uni_unicode.h"

void report(const cmd_params& params, const char* format, ...) {
  va_list args;
  va_start(args, format);
  console_vmessage(params, format, args);
  va_end(args);
}

void report_text(const char* text) { console_write(false, text); }

bool report_outcome(const cmd_params& params, const step_outcome& result) {
  if (!result.ok && !result.message.empty()) report(params, "%s", result.message.c_str());
  return result.ok;
}

step_outcome failed_step(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args, so the second pass needs its own copy.
  va_list again;
  va_copy(again, args);
  // A sizing pass with no buffer returns the length without the terminator. When it is negative (a
  // format error), text stays empty.
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    // Leaves room for the null that vsnprintf writes, trimmed after: "%d" with 42 gives length 2,
    // resize 3, "42\0", then size 2.
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return step_outcome::failure(std::move(text));
}

std::string refused_source_message(const std::string& shown, const std::string& reason) {
  return "prob analyzing " + shown + reason_suffix(reason) + "\n";
}

void report_refused_source(const cmd_params& params, const std::string& shown, const std::string& reason) {
  report(params, "%s", refused_source_message(shown, reason).c_str());
}

void report_incomplete(const cmd_params& params, const std::string& output, const std::string& missing) {
  // The temporary from ": " + missing lives until the call returns, so its c_str stays valid while
  // report formats.
  report(params, "interrupted: %s is incomplete%s\n", escape_invalid_utf8(output).c_str(),
         missing.empty() ? "" : (": " + missing).c_str());
}
