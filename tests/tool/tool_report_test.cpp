#include "tool/tool_report.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/cmdline/qz_cmd_params.h"
#include "tests/cmdline/std_capture.h"

namespace {

const std::string clear_sequence = "\x1b[2K\r" + std::string(27, ' ') + "\r";

// A path may be 4,095 bytes long, and a message names it with escapes that make it longer
// still: every message reaches standard error whole with its line end, so the next one starts
// on a line of its own, with the status display (the line erased before each message) or
// without it.
TEST(Report, EveryMessageWholeWithItsLineEnd) {
  const std::string longest_path = "/" + std::string(4094, 'p');
  const std::string escaped_path = std::string(4095, 'q') + std::string(2000, 'r');
  struct row {
    const char* name;
    std::string path;
  };
  const row rows[] = {
      {"short path", "/cases/a.csv"},
      {"path of 4,095 bytes", longest_path},
      {"escaped path past 4,096 bytes", escaped_path},
  };
  for (const u8 status_display : {u8{0}, u8{1}}) {
    cmd_params params(0, false);
    params.status_display = status_display;
    const std::string erase = status_display ? clear_sequence : "";
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (status_display ? ", status display" : ""));
      std_capture err;
      report(params, "prob analyzing %s\n", r.path.c_str());
      report(params, "analyzing %s\n", "next.csv");
      EXPECT_EQ(err.text(), erase + "prob analyzing " + r.path + "\n" + erase + "analyzing next.csv\n");
    }
  }
}

// A step's outcome is printed by its caller, once; a message that is only a "%" or holds a
// conversion is printed as it is, never formatted again.
TEST(ReportOutcome, PrintsTheMessageOfAFailureOnly) {
  struct row {
    const char* name;
    step_outcome result;
    std::string printed;
  } rows[] = {
      {"went through", step_outcome::success(), ""},
      {"failed with nothing to say", step_outcome::failure(""), ""},
      {"failed", step_outcome::failure("prob creating destination folder: out: File exists\n"),
       "prob creating destination folder: out: File exists\n"},
      {"a name holding %s", step_outcome::failure(refused_source_message("100%s.csv", "why")),
       "prob analyzing 100%s.csv: why\n"},
  };
  cmd_params params(0, false);
  params.status_display = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std_capture err;
    EXPECT_EQ(report_outcome(params, r.result), r.result.ok);
    EXPECT_EQ(err.text(), r.printed);
  }
}

}  // namespace
