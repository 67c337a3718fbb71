// The program's messages: every "prob ..." and notice the tool prints goes through report, so
// that all of them reach standard error the same way.
#pragma once

#include <string>

#include "framework/cmdline/qz_step_outcome.h"

class cmd_params;

// Writes the printf-style message whole, whatever its length, to standard error in one write;
// when params may show a status line (status_display) the line is erased first. Nothing more
// than that erase when the text cannot be formatted.
void report(const cmd_params& params, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes text to standard error as report does, without a run context (before one exists or
// after memory ran out): no status line to erase.
void report_text(const char* text);

// Prints the message of a step that failed, as report does; nothing for a step that went
// through or failed with nothing to say. Returns result.ok.
bool report_outcome(const cmd_params& params, const step_outcome& result);
// A step that failed, its message the printf-style text as report would print it (empty when
// the text cannot be formatted).
step_outcome failed_step(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "prob analyzing <shown>", then ": " and reason when one is known, and the line end: a source
// refused or not converted; shown is the source as messages show it (escape_invalid_utf8).
std::string refused_source_message(const std::string& shown, const std::string& reason);
// Prints refused_source_message.
void report_refused_source(const cmd_params& params, const std::string& shown, const std::string& reason);
// "interrupted: <output> is incomplete": an output that an interruption left with only part of
// its rows, its name escaped as messages show it; followed by ": " and missing when that is not
// empty (which rows the output lacks).
void report_incomplete(const cmd_params& params, const std::string& output, const std::string& missing = std::string());
