/*
 * Checks what a cmdline_ctx does when it is destroyed at the end of a run, after init_from_params
 * has taken what it needs from a cmd_params that is gone by then. Depending on the settings, it
 * erases the status line on standard error and reports elapsed whole seconds there or at the end
 * of the diagnostics log. It also passes a signal text once to the callback. Without init, the
 * destructor does nothing.
 */
#include "framework/cmdline/qz_cmdline_ctx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "framework/cmdline/qz_cmd_params.h"
#include "tests/cmdline/std_capture.h"
#include "tests/text/temp_folder.h"

namespace {

// ESC [2K erases the terminal line, and the carriage returns around 27 blanks overwrite it as
// well: 33 bytes in all.
const std::string clear_seq = "\x1b[2K\r" + std::string(27, ' ') + "\r";
// current_ntp_time counts whole seconds, so a quick run reports 0 or 1.
const std::regex elapsed_report("->[01] secs");

// record_callback is a plain function pointer, so the texts it receives are kept in this global
// and cleared in SetUp.
std::vector<std::string> callback_texts;

i32 record_callback(std::string* text) {
  callback_texts.push_back(*text);
  return 0;
}

class EndOfRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    callback_texts.clear();
  }
  // Runs main's order: parse into params, init the context, destroy params, then the context.
  // Returns what standard error received from the destruction of the context.
  std::string end_run(const std::function<void(cmd_params&)>& parse, bool init = true) {
    auto ctx = std::make_unique<cmdline_ctx>();
    {
      cmd_params params(0, true);
      parse(params);
      if (init) ctx->init_from_params(params, record_callback);
    }
    // Capture starts only after params is destroyed, so the text compared comes from the context's
    // destructor alone.
    std_capture err;
    ctx.reset();
    return err.text();
  }

  temp_folder dir_{"qz_cmdline_ctx"};
};

TEST_F(EndOfRun, StatusLineErasedUnlessQuiet) {
  EXPECT_EQ(end_run([](cmd_params&) {}), clear_seq);
  EXPECT_EQ(end_run([](cmd_params& p) { p.status_display = 0; }), "");
}

TEST_F(EndOfRun, NothingBeforeInit) {
  cmdline_ctx ctx;
  EXPECT_EQ(ctx.start_stamp, 0u);
  // Without init, profile and the signal text are ignored: the destructor writes nothing and never
  // calls back.
  EXPECT_EQ(end_run([](cmd_params& p) { p.profile = 1; p.signal_text = "x"; }, false), "");
  EXPECT_TRUE(callback_texts.empty());
}

TEST_F(EndOfRun, ProfileReportsOnStandardError) {
  const std::string err = end_run([](cmd_params& p) { p.profile = 1; });
  // rfind with a start of 0 can match only at position 0, which makes it a starts-with test.
  ASSERT_EQ(err.rfind(clear_seq, 0), 0u) << "the erase comes first";
  EXPECT_TRUE(std::regex_match(err.substr(clear_seq.size()), std::regex("->[01] secs\n"))) << err;
  EXPECT_TRUE(std::regex_match(end_run([](cmd_params& p) { p.profile = 1; p.status_display = 0; }),
                               std::regex("->[01] secs\n")));
}

TEST_F(EndOfRun, NoProfileNoLogTakesNoStamp) {
  cmdline_ctx ctx;
  cmd_params params(0, false);
  params.status_display = 0;
  // Neither profile nor a log asks for a time, so start_stamp stays 0 and no log path is kept.
  ctx.init_from_params(params, nullptr);
  EXPECT_EQ(ctx.start_stamp, 0u);
  EXPECT_EQ(ctx.log_path, "");
}

TEST_F(EndOfRun, ElapsedTimeAppendedToTheLogWithoutLineEnd) {
  const std::string log = dir_.file("diags.txt");
  const std::string err = end_run([&](cmd_params& p) {
    p.status_display = 0;
    p.arg_line = "telvar -diags";
    ASSERT_TRUE(p.open_debug_file(log));
    p.debug_trace("last record");
  });
  EXPECT_EQ(err, "");
  const std::string text = dir_.get("diags.txt");
  const std::string head = "->telvar -diags\n->last record\n";
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  // The log gets the report without a line end, unlike standard error in the profile test.
  EXPECT_TRUE(std::regex_match(text.substr(head.size()), elapsed_report)) << text;
}

TEST_F(EndOfRun, LogGoneOrFailedGetsNothing) {
  const std::string log = dir_.file("diags.txt");
  end_run([&](cmd_params& p) {
    ASSERT_TRUE(p.open_debug_file(log));
    p.close_debug_file();  // closed before init: not taken
  });
  EXPECT_EQ(dir_.get("diags.txt"), "->\n");

  auto ctx = std::make_unique<cmdline_ctx>();
  {
    cmd_params params(0, false);
    params.status_display = 0;
    ASSERT_TRUE(params.open_debug_file(log));
    ctx->init_from_params(params, nullptr);
  }
  // The log is removed between init and destruction; the destructor must not create a new file at
  // that path.
  std::remove(log.c_str());
  ctx.reset();
  EXPECT_FALSE(std::ifstream(log).good()) << "a vanished log is not created again";
}

// The time goes into the log through the descriptor it was opened on: a log moved away and a
// link put at its name meanwhile gets it where it went, and the link leads nowhere; a log whose
// records are still held back when the run ends (it took no source) stays as it stood.
TEST_F(EndOfRun, TheTimeGoesOnlyIntoALogLetGo) {
  const std::string log = dir_.file("diags.txt");
  for (const bool let_go : {false, true}) {
    SCOPED_TRACE(let_go ? "let go" : "held");
    dir_.put("diags.txt", "an earlier log\n");
    dir_.put("victim.txt", "case notes\n");
    end_run([&](cmd_params& p) {
      p.status_display = 0;
      p.arg_line = "telvar -diags";
      ASSERT_EQ(p.open_debug_file(log, {.empty = false}, true, nullptr).how, output_open::opened);
      if (let_go) {
        ASSERT_TRUE(p.release_debug_file());
      }
      std::filesystem::rename(log, dir_.file("moved.txt"));
      std::filesystem::create_symlink(dir_.file("victim.txt"), log);
    });
    EXPECT_EQ(dir_.get("victim.txt"), "case notes\n");
    const std::string moved = dir_.get("moved.txt");
    if (let_go) {
      ASSERT_EQ(moved.rfind("->telvar -diags\n", 0), 0u) << moved;
      // 16 skips the header "->telvar -diags\n", which is two, thirteen and one bytes.
      EXPECT_TRUE(std::regex_match(moved.substr(16), elapsed_report)) << moved;
    } else {
      EXPECT_EQ(moved, "an earlier log\n");
    }
    std::remove(log.c_str());
  }
}

TEST_F(EndOfRun, SignalCallsTheCallbackOnce) {
  end_run([](cmd_params& p) { p.signal_text = "stop now"; });
  EXPECT_EQ(callback_texts, std::vector<std::string>{"stop now"});
  callback_texts.clear();
  // An empty signal text leads to no call.
  end_run([](cmd_params& p) { p.signal_text = ""; });
  EXPECT_TRUE(callback_texts.empty());
  {
    cmdline_ctx ctx;
    cmd_params params(0, false);
    params.status_display = 0;
    params.signal_text = "x";
    ctx.init_from_params(params, nullptr);
    // With a null callback the signal text is not taken into exit_arg, and destruction calls
    // nothing.
    EXPECT_EQ(ctx.exit_arg, "");
  }
  EXPECT_TRUE(callback_texts.empty());
}

}  // namespace
