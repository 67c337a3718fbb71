#include "framework/cmdline/qz_cmdline_ctx.h"

#include <exception>
#include <sstream>

#include "framework/cmdline/qz_cmd_params.h"
#include "framework/cmdline/qz_console.h"
#include "framework/io/qz_log_file.h"
#include "framework/time/qz_clock.h"

void cmdline_ctx::init_from_params(const cmd_params& params, exit_callback_fn callback) {
  if (params.status_display) clear_status_at_exit = 1;
  if (params.diags_on && params.diags_stream && params.diags_stream->good() && params.diags_file) {
    log_path = params.diags_path;
    log = params.diags_file;
  }
  report_elapsed = params.profile;
  if (report_elapsed || log) store_current_ntp_time(start_stamp);
  if (callback && !params.signal_text.empty()) {
    exit_callback = callback;
    exit_arg = params.signal_text;
  }
}

cmdline_ctx::~cmdline_ctx() {
  if (clear_status_at_exit) clear_status_line();
  // While an exception (out of memory) unwinds, nothing is built that would allocate.
  if (start_stamp != 0 && std::uncaught_exceptions() == 0) {
    std::ostringstream report;
    report << "->" << ntp_time_difference(start_stamp, current_ntp_time()) << " secs";
    const std::string text = report.str();
    // The status line, if any, was erased above.
    if (report_elapsed) console_write(false, (text + "\n").c_str());
    // Written through the descriptor the log was opened on: a log whose name was removed
    // meanwhile is not made again, and a link put at its name leads nowhere.
    if (log && !log->held) log->write(text);
  }
  if (exit_callback && !exit_arg.empty()) exit_callback(&exit_arg);
}
