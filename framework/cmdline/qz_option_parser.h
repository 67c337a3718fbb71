// The generic option parser: cmd_params::parse_generic_options (declared with the class)
// takes the framework's own options out of an argument vector into a parameter set. Options
// are tested in one fixed order, so a later one overrides an earlier one; only the first
// occurrence counts, except for "-filter", "-filter_skip" and "-filter_sig", which take every
// occurrence. Whatever the parser does not know stays in the vector. A warning (a value passed
// over, the default kept) goes to standard error through the console (console_message) as it
// is met, whole and after the status line is erased when the parameter set may show one; a
// refusal ends parsing at once, leaving the options not yet tested in the vector, and is
// returned whole (step_outcome) for the caller to print.
//
// Values are checked where a wrong one would silently change the run: a "-num_subdirs" value
// or a "-filter_sig" offset that is not a number (read_option_number) refuses the run rather
// than walk another depth or test offset 0; a "-dateformat" pattern is taken only when it has
// 8 or 10 characters and names day, month and year in an order the date writer knows (else
// the default stays, with a message), since another one would print every date empty. A
// "-out" path ending in '/' is refused ("prob opening file <path> for output, aborting: a name
// ending in / names a folder"): the results file is one file.
#pragma once

#include <string>
#include <vector>

#include "framework/cmdline/qz_cmd_params.h"
#include "framework/io/qz_output_file.h"
#include "framework/text/qz_types.h"

// out = the unsigned number that text (blanks around it allowed) writes in decimal or, after
// "0x", in hexadecimal. False, out untouched, for any other text and for a number above max.
bool read_option_number(const std::string& text, u64 max, u64& out);

// The refusal of option name standing in last place, without its value ("prob missing value
// for <name>, aborting").
step_outcome missing_value(const std::string& name);

// The refusal of the "-diags" log at path that its open (cmd_params::open_debug_file) gave: "prob
// opening -diags log <path>, aborting: " and output_open_reason ("it is a FIFO", a socket, "it is
// a symbolic link", "it is <the run's file>", "another run is writing it" ...). Success for a log
// opened, and for one that cannot be opened at all, which the run does without.
step_outcome diags_log_refusal(const std::string& path, const output_outcome& opened);

// Whether entry (any case) names an option the parser takes, or one it reads beside another
// ("-l2", "-l3" after "-diags", "-filter_path" after a filter); takes_value = whether the entry
// after it is its value.
bool is_generic_option(const std::string& entry, bool& takes_value);

// The host's version text ("14.2.1", "22.04") into os_version, its first three numbers into
// os_major, os_minor and os_patch (parse_number: a piece that is no number gives 0). An empty
// text changes nothing; a number the text does not have leaves its field as it was.
void set_os_version(cmd_params& params, const std::string& version);
