/*
 * Implements the parameter set's life cycle, its CSV separator rule and its "-diags" log.
 * Construction and clear() reset every setting by assigning a default-built cmd_params_fields
 * while keeping run_time. Copies go through copy_from, which first releases this object's own
 * streams, then takes other's settings and drops what belongs to other's run. The log is opened
 * through open_output_file into one shared log_file held by both diags_stream and diags_file, so
 * the end of the run can still reach the file after the stream is gone. The DST writers only
 * forward the set's formats to the general writers.
 */
#include "framework/cmdline/qz_cmd_params.h"

#include "framework/cmdline/qz_refusal_reason.h"
#include "framework/text/qz_null_stream.h"
#include "framework/text/qz_string.h"
#include "framework/text/uni_unicode.h"
#include "framework/time/qz_time_zone.h"

cmd_params::cmd_params(u64 run_time_value, bool make_message_stream) {
  clear();
  run_time = run_time_value;
  if (make_message_stream) message_stream = std::make_unique<std::ostringstream>();
  reset_file_state();
}

// The base is default-built first, so release_streams inside copy_from finds no log or message
// stream to close.
cmd_params::cmd_params(const cmd_params& other) : cmd_params_fields() { copy_with_streams(other); }

cmd_params& cmd_params::operator=(const cmd_params& other) {
  copy_with_streams(other);
  return *this;
}

void cmd_params::release_streams() {
  close_debug_file();
  message_stream.reset();
}

void cmd_params::clear() {
  close_debug_file();
  const u64 kept_run_time = run_time;
  // The streams are members of cmd_params, not of the base, so this assignment leaves them alone;
  // that is why the log is closed by hand just before.
  static_cast<cmd_params_fields&>(*this) = cmd_params_fields();
  run_time = kept_run_time;
}

void cmd_params::reset_file_state() {
  reset_message_stream();
  file_record.clear();
}

void cmd_params::reset_message_stream() {
  if (!message_stream) return;
  message_stream->clear();
  message_stream->str(std::string());
}

std::ostream& cmd_params::msg_stream() {
  if (message_stream) return *message_stream;
  return null_out;
}

std::ostringstream& cmd_params::message_stream_or_scratch() {
  if (message_stream) return *message_stream;
  // One static stream shared by every set built without a message stream: each call empties it, so
  // text an earlier caller left there is lost.
  static std::ostringstream scratch;
  scratch.clear();
  scratch.str(std::string());
  return scratch;
}

void cmd_params::copy_from(const cmd_params& other) {
  if (this == &other) return;
  // The streams belong to this object: close and free them rather than lose them.
  release_streams();
  static_cast<cmd_params_fields&>(*this) = other;
  // A copy is no part of other's run: it points into none of its state.
  sqlite_params = nullptr;
  file_record.clear();
  // A second writer on other's log would truncate it or interleave with it.
  diags_on = 0;
  diags_level = 0;
  diags_path.clear();
}

void cmd_params::copy_with_streams(const cmd_params& other) {
  if (this == &other) return;
  copy_from(other);
  // The new stream starts empty; none of other's message text is carried over.
  if (other.message_stream) message_stream = std::make_unique<std::ostringstream>();
}

bool names_tab_separator(const std::string& text) {
  if (text == "\t") return true;
  if (text.size() == 2 && text[0] == '\\' && (text[1] == 't' || text[1] == 'T')) return true;
  return text.size() == 3 && bytes_equal_nocase(text.data(), "tab", 3);
}

void cmd_params::set_csv_separator(std::string& text, bool semicolon_for_comma) {
  // separator_text takes the text as given, before the lower-casing below changes the caller's
  // string.
  separator_text = text;
  separator_char = 0;
  separator_replacement = 0;
  // A TAB named in words is written as a TAB whether or not values may be quoted: the word
  // itself between the values would make them one field.
  if (quoted_fields) {
    if (names_tab_separator(text)) separator_text.assign(1, '\t');
    return;
  }
  to_lower(text);
  // '|' is tested before ',', so a text such as ",|" gives '|' with ';' as its replacement.
  if (text.find('|') != std::string::npos) {
    separator_char = '|';
    separator_replacement = ';';
  } else if (text.find(',') != std::string::npos) {
    separator_char = ',';
    separator_replacement = semicolon_for_comma ? ';' : ' ';
  } else if (names_tab_separator(text)) {
    separator_text.assign(1, '\t');
  }
}

bool cmd_params::open_debug_file(const std::string& path) {
  return open_debug_file(path, output_file_rules(), false, nullptr).how == output_open::opened;
}

output_outcome cmd_params::open_debug_file(const std::string& path, const output_file_rules& rules, bool hold,
                                           made_file* made) {
  close_debug_file();
  // diags_file and the stream share this log_file, so resetting the stream later does not cut
  // cmdline_ctx off from the file.
  auto log = std::make_shared<log_file>();
  const output_outcome opened = open_output_file(log->file, path, rules, made);
  if (opened.how != output_open::opened) {
    // The previous log was already closed at the start, so a failed open leaves the set with no
    // log at all.
    diags_path.clear();
    return opened;
  }
  log->held = hold;
  diags_path = path;
  diags_file = log;
  diags_stream = std::make_unique<log_stream>(std::move(log));
  diags_on = 1;
  // diags_on must be set before this call, or debug_trace would write no header.
  debug_trace(arg_line);
  return opened;
}

step_outcome cmd_params::release_debug_file() {
  // Success both when no log exists and when the held records were released.
  if (!diags_file || diags_file->release()) return step_outcome::success();
  const std::string log = escape_invalid_utf8(diags_path);
  const std::string why = reason_suffix(uni::fileio::error_text(diags_file->file.error));
  // The file was emptied but records went missing: the log stays open and only a note is returned.
  if (!diags_file->dropped) return step_outcome::failure("note: -diags log " + log + " is incomplete" + why + "\n");
  close_debug_file();
  return step_outcome::failure("note: -diags log " + log + " could not be emptied" + why +
                               "; it is left as it stood, without this run's records\n");
}

bool cmd_params::close_debug_file() {
  // A stream is released even when the flag was cleared by hand: it is still ours.
  diags_stream.reset();
  diags_file.reset();
  diags_on = 0;
  return true;
}

void cmd_params::debug_trace(const std::string& text) {
  if (!diags_on || !diags_stream) return;
  *diags_stream << "->" << text << '\n';
  diags_stream->flush();
}

void clear_params_log_record(cmd_params& params) { params.file_record.clear(); }

std::ostream& write_dst_start(const time_zone_rule& rule, std::ostream& out, const cmd_params& params,
                              u64 filetime) {
  return write_dst_start(rule, out, params.time_spec, params.date_format, params.time_format,
                         params.pair_datetime != 0, filetime);
}

std::ostream& write_dst_end(const time_zone_rule& rule, std::ostream& out, const cmd_params& params, u64 filetime) {
  return write_dst_end(rule, out, params.time_spec, params.date_format, params.time_format,
                       params.pair_datetime != 0, filetime);
}
