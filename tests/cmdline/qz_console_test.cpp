/*
 * Pins the exact bytes the console helpers write to standard error, standard output and the
 * terminal title, using std_capture on the file descriptors. Messages are preceded by a line erase
 * when a status line may be showing. Status lines are framed by an erase prefix and a closing
 * carriage return, with line feeds stripped and the length cut. Titles use the OSC 0 sequence
 * ended by BEL. The emitter tests route one text through a status_settings mask to the line, the
 * title and the diagnostics log at once, and they step progress percentages so that each is shown
 * once.
 */
#include "framework/cmdline/qz_console.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/cmdline/qz_cmd_params.h"
#include "tests/cmdline/std_capture.h"
#include "tests/text/temp_folder.h"

namespace {

const std::string clear_seq = "\x1b[2K\r" + std::string(27, ' ') + "\r";
// The status-line frame is ESC [2K, a carriage return, four blanks to clear the start of the line
// and another return: ten bytes.
const std::string prefix = "\x1b[2K\r    \r";
const std::string short_erase = "\x1b[2K\r";

std::string status_line(const std::string& text) { return prefix + text + "\r"; }
// ESC ] 0 ; followed by the text and BEL sets the terminal title.
std::string title(const std::string& text) { return "\x1b]0;" + text + "\x07"; }

// status_vprintf takes a va_list, so this wrapper builds one from its own variadic arguments.
int call_status_vprintf(status_target target, int max_len, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int shown = status_vprintf(target, max_len, format, args);
  va_end(args);
  return shown;
}

TEST(ConsoleControlSequences, ClearSequenceAndPrefixAreExactBytes) {
  EXPECT_EQ(clear_seq.size(), 33u);
  EXPECT_EQ(prefix.size(), 10u);
  std_capture err;
  clear_status_line();
  erase_status_prefix();
  EXPECT_EQ(err.text(), clear_seq + prefix);
}

TEST(ConsolePrintf, ErasesTheStatusLineThenPrintsTheWholeMessage) {
  const std::string at_4096(4096, 'm');
  // "prob analyzing " is 15 bytes, so with a 4,095-byte path and a line end the result is 15 +
  // 4095 + 1 = 4111, all printed in one piece.
  const std::string path_message = "prob analyzing " + std::string(4095, 'p') + "\n";
  struct row {
    const char* name;
    const char* format;
    const char* arg;
    std::string printed;
    int result;
  } rows[] = {
      {"line feed kept", "prob analyzing %s\n", "a.csv", "prob analyzing a.csv\n", 21},
      {"exactly 4096 characters", "%s", at_4096.c_str(), at_4096, 4096},
      {"a 4,095-byte path with its line end", "%s", path_message.c_str(), path_message, 4111},
      {"null format", nullptr, "", "", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std_capture err;
    // The return value counts the formatted characters without the erase sequence; a null format
    // still erases but counts 0.
    const int result = r.format ? console_printf(r.format, r.arg) : console_printf(nullptr);
    EXPECT_EQ(err.text(), clear_seq + r.printed);
    EXPECT_EQ(result, r.result);
  }
}

// Texts that need no formatting (the usage text, "prob out of memory") leave the same way,
// byte for byte, a percent sign included.
TEST(ConsoleWrite, PrintsTheTextAsItIsAfterAnEraseWhenAsked) {
  struct row {
    const char* name;
    bool erase_status;
    const char* text;
    std::string printed;
  } rows[] = {
      {"erased first", true, "prob out of memory\n", clear_seq + "prob out of memory\n"},
      {"no status line", false, "100% of usage\n", "100% of usage\n"},
      {"null text, erased", true, nullptr, clear_seq},
      {"null text", false, nullptr, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std_capture err;
    // The text is written as it is, so a percent sign is never read as a format.
    console_write(r.erase_status, r.text);
    EXPECT_EQ(err.text(), r.printed);
  }
}

// A run's messages: the status line is erased only where the run may show one.
TEST(ConsoleMessage, ErasesTheStatusLineOnlyWhenTheRunShowsOne) {
  cmd_params params(0, false);
  struct row {
    const char* name;
    u8 status_display;
    const char* format;
    std::string printed;
    int result;
  } rows[] = {
      {"status line shown", 1, "prob missing value for %s, aborting\n", clear_seq + "prob missing value for -out, aborting\n",
       38},
      {"-quiet", 0, "prob missing value for %s, aborting\n", "prob missing value for -out, aborting\n", 38},
      {"null format, status line shown", 1, nullptr, clear_seq, 0},
      {"null format, -quiet", 0, nullptr, "", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // status_display 0, the -quiet row, removes the erase. The count covers the message only: 23 +
    // 4 + 10 + 1 = 38 for the lead-in, "-out", ", aborting" and the line end.
    params.status_display = r.status_display;
    std_capture err;
    const int result = r.format ? console_message(params, r.format, "-out") : console_message(params, nullptr);
    EXPECT_EQ(err.text(), r.printed);
    EXPECT_EQ(result, r.result);
  }
}

TEST(StatusPrinters, CutStripAndFrameTheText) {
  const std::string hundred(100, 'x');
  struct row {
    const char* name;
    int width;  // 0: status_printf
    const char* format;
    std::string arg;
    std::string shown;
  } rows[] = {
      {"line feed removed", 0, "percent done %s\n", "42", "percent done 42"},
      {"line feeds inside removed", 0, "%s", "a\nb\n", "ab"},
      {"cut to 60", 0, "%s", hundred, std::string(60, 'x')},
      {"width above 70 gives 70", 200, "%s", hundred, std::string(70, 'x')},
      {"width 40", 40, "analyzing %s\n", hundred, "analyzing " + std::string(30, 'x')},
      {"empty text", 0, "%s", "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std_capture err;
    // status_printf cuts at 60, and status_printf_width brings any width above 70 down to 70. The
    // width-40 row keeps "analyzing " (10 characters) plus 30 x. Line feeds anywhere in the
    // formatted text are removed.
    if (r.width == 0)
      status_printf(r.format, r.arg.c_str());
    else
      status_printf_width(r.width, r.format, r.arg.c_str());
    EXPECT_EQ(err.text(), status_line(r.shown));
  }
}

TEST(StatusPrinters, PercentDoneFromTheLineReaderShowsNoLineFeed) {
  std_capture err;
  status_printf("percent done %d\n", 42);
  EXPECT_EQ(err.text(), "\x1b[2K\r    \rpercent done 42\r");
}

TEST(StatusPrinters, LongLimitsNeverShowMoreThanWasFormatted) {
  // The text buffer holds max_len + 1 bytes for a limit above 256, and max(.., 256) below,
  // with one byte for the end mark: what is shown must be formatted characters only.
  const std::string long_text(400, 'x');
  struct row {
    const char* name;
    int max_len;
    int shown;
  } rows[] = {{"limit 300", 300, 299}, {"limit 255", 255, 254}, {"limit 256", 256, 254}, {"limit 254", 254, 254}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std_capture err;
    // The expected counts equal the smaller of the limit and the buffer size less two. 300 gives
    // 301 − 2 = 299, 256 and 255 give 256 − 2 = 254, and 254 keeps 254.
    const int shown = call_status_vprintf(status_target::standard_error, r.max_len, "%s", long_text.c_str());
    const std::string out = err.text();
    EXPECT_EQ(shown, r.shown);
    EXPECT_EQ(out, status_line(std::string(static_cast<size_t>(r.shown), 'x')));
    EXPECT_EQ(out.find('\0'), std::string::npos);
  }
}

TEST(StatusPrinters, StandardOutputAndTitleForms) {
  {
    std_capture out({1});
    // The returned 4 counts the line feed that the shown line drops. The same holds for the title
    // call below, which returns 8 for "title 1\n".
    EXPECT_EQ(stdout_status_printf("%s\n", "abc"), 4);
    EXPECT_EQ(out.text(), status_line("abc"));
  }
  {
    std_capture out({1});
    std::ostringstream format;
    format << "n=%d";
    // The stream's text is used as the format; a null stream prints nothing.
    status_stream_printf(&format, 7);
    status_stream_printf(nullptr, 7);
    EXPECT_EQ(out.text(), status_line("n=7"));
  }
  {
    std_capture out({1});
    EXPECT_EQ(call_status_vprintf(status_target::terminal_title, 60, "title %d\n", 1), 8);
    EXPECT_EQ(out.text(), title("title 1"));
  }
  {
    std_capture both({1, 2});
    // A null format writes to neither stream and returns 0.
    EXPECT_EQ(call_status_vprintf(status_target::standard_error, 60, nullptr), 0);
    EXPECT_EQ(both.text(), "");
  }
}

TEST(StatusPrinters, ClearIfEnabledFollowsQuiet) {
  cmd_params params(0, false);
  {
    std_capture err;
    clear_status_line_if_enabled(params);
    clear_status_line_if_enabled_ptr(&params);
    // The null pointer is ignored, so the two erases come from the two calls given params.
    clear_status_line_if_enabled_ptr(nullptr);
    EXPECT_EQ(err.text(), clear_seq + clear_seq);
  }
  params.status_display = 0;
  std_capture err;
  clear_status_line_if_enabled(params);
  clear_status_line_if_enabled_ptr(&params);
  EXPECT_EQ(err.text(), "");
}

TEST(StatusPrinters, TextAndFinalLines) {
  std_capture err;
  // status_line_text returns the text's length up to the limit: 5 for the cut text, and 3 for
  // "a\nb" although its line feed is not shown. status_line_final ends with a line feed instead of
  // a carriage return.
  EXPECT_EQ(status_line_text(5, "abcdefg"), 5u);
  EXPECT_EQ(status_line_text(60, "a\nb"), 3u);
  EXPECT_EQ(status_line_text(60, ""), 0u);
  status_line_final("done");
  status_line_final("");
  EXPECT_EQ(err.text(), status_line("abcde") + status_line("ab") + prefix + "done\n" + prefix + "\n");
}

TEST(StatusPrinters, PercentDoneStepsFromTheFirstCall) {
  // The step is process-wide and fixed by the first call with a total: this is the only test
  // that calls show_percent_done.
  std_capture err;
  // The expectations fit showing a value only when the percentage divided by the step of 10
  // changes. 100 of 1000 is 10%, step 1, shown; 150 is 15%, still step 1; 250 is 25%, step 2; 300
  // is 30%, step 3, shown but cut to 5 characters. A shown call returns the text's length, 16 for
  // "percent done: 10", and 24 once the quotient stops at 4294967295.
  EXPECT_EQ(show_percent_done(60, 5, 0, 10), 0u) << "a total of 0 shows nothing";
  EXPECT_EQ(show_percent_done(60, 0, 1000, 10), 0u);
  EXPECT_EQ(show_percent_done(60, 100, 1000, 10), 16u);
  EXPECT_EQ(show_percent_done(60, 150, 1000, 10), 0u);
  EXPECT_EQ(show_percent_done(60, 250, 1000, 10), 16u);
  EXPECT_EQ(show_percent_done(5, 300, 1000, 10), 5u);
  EXPECT_EQ(show_percent_done(60, 1000, 0, 10), 0u);
  EXPECT_EQ(show_percent_done(60, ~0ull, 1, 10), 24u) << "a huge quotient saturates";
  EXPECT_EQ(err.text(), status_line("percent done: 10") + status_line("percent done: 25") + status_line("perce") +
                            status_line("percent done: 4294967295"));
}

TEST(StatusPrinters, OffsetProgress) {
  std_capture err;
  // Until the offset reaches the total, the line shows both in hex; at the total it is overwritten
  // by 45 blanks with no closing return.
  show_offset_progress(0x1a, 0x100);
  show_offset_progress(0x100, 0x100);
  EXPECT_EQ(err.text(), short_erase + " --> 0x1a of 0x100\r" + short_erase + std::string(45, ' '));
}

TEST(TerminalTitle, SequencesOnStandardOutput) {
  const std::string long_text(300, 't');
  std_capture out({1});
  EXPECT_TRUE(set_terminal_title("abc"));
  EXPECT_FALSE(set_terminal_title(nullptr));
  // 1 of 4 gives 25.
  title_percent_complete(1, 4);
  title_percent_complete(7, 0);  // no total: no title, no division
  // The title is cut to 254 characters and the count matches. terminal_title_text cuts to its
  // limit, and a negative limit writes an empty title and returns 0. title_stream cuts the
  // stream's text the same way, so a limit of 4 gives "stre".
  const int printed = title_printf("%s", long_text.c_str());
  const int cut = terminal_title_text(3, "abcdef");
  const int whole = terminal_title_text(10, "abc");
  const int negative = terminal_title_text(-1, "abc");
  std::ostringstream stream;
  stream << "stream";
  const int from_stream = title_stream(4, stream);
  EXPECT_EQ(out.text(), title("abc") + title("percent complete: 25") + title(std::string(254, 't')) + title("abc") +
                            title("abc") + title("") + title("stre"));
  EXPECT_EQ(printed, 254);
  EXPECT_EQ(cut, 3);
  EXPECT_EQ(whole, 3);
  EXPECT_EQ(negative, 0);
  EXPECT_EQ(from_stream, 4);
}

TEST(ColorPrintf, ResetFollowsTheTextOnASharedTerminal) {
  struct row {
    const char* name;
    int stream;
  } rows[] = {{"reset on standard error", 2}, {"reset on standard output", 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std_capture both({1, 2});
    // The colour arguments are added to 30 for the foreground and to 40 for the background, so 1
    // and 4 give 31 and 44 after the attribute 1. The reset to 0;37;40 follows the text, and the
    // call returns 0.
    EXPECT_EQ(color_printf(1, 4, r.stream, "hi %d", 5), 0);
    EXPECT_EQ(both.text(), "\x1b[1;31;44mhi 5\x1b[0;37;40m");
  }
  std_capture err({2});
  {
    std_capture out({1});
    // With stream 2 the coloured text still lands on standard output; the stream argument only
    // picks where the reset goes.
    color_printf(0, 0, 2, "x");
    EXPECT_EQ(out.text(), "\x1b[1;30;40mx");
  }
  EXPECT_EQ(err.text(), "\x1b[0;37;40m") << "only the reset goes to standard error";
}

class StatusEmitters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_TRUE(params_.open_debug_file(dir_.file("diags.txt")));
  }
  std::string log() { return dir_.get("diags.txt").substr(3); }  // past the "->\n" header
  status_settings settings(u64 flags, u32 max_len = 60) {
    status_settings s;
    s.flags = flags;
    s.max_len = max_len;
    // Each settings value points at the fixture's params, whose open log receives what
    // status_flag_log sends.
    s.params = &params_;
    return s;
  }

  temp_folder dir_{"qz_console"};
  cmd_params params_{0, false};
};

TEST_F(StatusEmitters, TitleLineAndLogGetTheSameText) {
  status_settings all = settings(status_flag_title | status_flag_line | status_flag_log | status_flag_stderr);
  std_capture both({1, 2});
  status_emit_text(all, "reading");
  // The title and the log receive the framed line without its leading ESC [2K: the carriage
  // return, four blanks, the text and a closing return.
  const std::string shown = "\r    \rreading\r";
  EXPECT_EQ(both.text(), prefix + "reading\r" + title(shown));
  EXPECT_EQ(log(), "->" + shown + "\n");
}

TEST_F(StatusEmitters, WhereTheLineGoes) {
  struct row {
    const char* name;
    u64 flags;
    std::string err, out, log;
  } rows[] = {
      {"standard error", status_flag_line | status_flag_stderr, status_line("t"), "", ""},
      {"standard error wins", status_flag_line | status_flag_stderr | status_flag_stdout, status_line("t"), "", ""},
      {"standard output", status_flag_line | status_flag_stdout, "", status_line("t"), ""},
      {"line to nowhere, log kept", status_flag_line | status_flag_log, "", "", "->\r    \rt\r\n"},
      {"title without prefix", status_flag_title | status_flag_stderr, "", title("t"), ""},
      {"log without prefix", status_flag_log, "", "", "->t\n"},
      {"progress flag alone", status_flag_progress | status_flag_stderr, "", "", ""},
  };
  // With both output flags set, the line goes to standard error. Without the line flag, the title
  // and the log take the bare text. The progress flag alone writes nothing through
  // status_emit_text.
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::size_t log_before = log().size();
    status_settings s = settings(r.flags);
    std_capture err({2});
    {
      std_capture out({1});
      status_emit_text(s, "t");
      EXPECT_EQ(out.text(), r.out);
    }
    EXPECT_EQ(err.text(), r.err);
    EXPECT_EQ(log().substr(log_before), r.log);
  }
}

TEST_F(StatusEmitters, CutsCountThePrefix) {
  std_capture both({1, 2});
  status_settings line = settings(status_flag_line | status_flag_stderr, 12);
  // The limit of 12 counts the ten prefix bytes, leaving two characters of "abc-1"; a null format
  // emits nothing.
  status_emit_printf(line, "%s-%d", "abc", 1);
  status_emit_printf(line, nullptr);
  std::ostringstream stream;
  stream << "xyz";
  status_emit_stream(line, stream);
  // A limit shorter than the ESC part leaves an empty title instead of reading past the line.
  status_settings tiny = settings(status_flag_line | status_flag_title, 2);
  status_emit_text(tiny, "abc");
  status_settings title_only = settings(status_flag_title, 3);
  // With the title only and no line, the limit applies to the bare text: three characters.
  status_emit_printf(title_only, "%s", "abcdef");
  EXPECT_EQ(both.text(), prefix + "ab\r" + prefix + "xy\r" + title("") + title("abc"));
}

TEST_F(StatusEmitters, ProgressShowsEachStepOnceAndEndsAtHundred) {
  status_settings s = settings(status_flag_line | status_flag_progress | status_flag_stderr | status_flag_log);
  s.total = 1000;
  s.min_step = 10;
  std_capture err;
  // 0, 50, 99, 150 and 199 fall short of a new step of 10, while 10%, 20% and 100% are each shown
  // once. The repeated 1000 and the 2000, which is 200%, show nothing more, leaving last_percent
  // at 100.
  for (u64 count : std::initializer_list<u64>{0, 50, 99, 100, 150, 199, 200, 1000, 1000, 2000}) status_emit_progress(s, count);
  EXPECT_EQ(err.text(), short_erase + "Percent done: 10%\r" + short_erase + "Percent done: 20%\r" + short_erase +
                            "Percent done: 100%\r");
  EXPECT_EQ(s.last_percent, 100u);
  EXPECT_EQ(log(), "->\rPercent done: 10%\r\n->\rPercent done: 20%\r\n->\rPercent done: 100%\r\n");
}

TEST_F(StatusEmitters, ProgressNeedsItsFlagAndAnOutput) {
  struct row {
    const char* name;
    u64 flags;
  } rows[] = {{"no progress flag", status_flag_line | status_flag_stderr},
              {"progress flag without an output", status_flag_progress | status_flag_stderr}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    status_settings s = settings(r.flags);
    s.total = 10;
    std_capture err;
    // Without the progress flag, or with it but with no line, title or log flag, nothing is
    // written and last_percent stays 0.
    status_emit_progress(s, 10);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(s.last_percent, 0u);
  }
  status_settings title_only = settings(status_flag_title | status_flag_progress, 8);
  title_only.total = 4;
  std_capture out({1});
  // 1 of 4 is 25%, but the title's limit of 8 leaves "Percent ".
  status_emit_progress(title_only, 1);
  EXPECT_EQ(out.text(), title("Percent "));
}

}  // namespace
