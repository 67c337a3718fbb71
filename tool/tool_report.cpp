#include "tool/tool_report.h"

#include <cstdarg>
#include <cstdio>

#include "framework/cmdline/qz_cmd_params.h"
#include "framework/cmdline/qz_console.h"

void report(const cmd_params& params, const char* format, ...) {
  va_list args;
  va_start(args, format);
  console_vmessage(params, format, args);
  va_end(args);
}

void report_text(const char* text) { std::fputs(text, stderr); }
