// The JSON writer: one document per source, an object whose first members are run stats from
// the banner and whose further members are one array of record objects per group; with "-flat"
// one record object per line instead. Every text written between double quotes is a valid JSON
// string (json_escape_append); the commas between members are written when the next member
// comes, so a document is well-formed however its source ends.
#pragma once

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tool/csv_writer_rules.h"

// The JSON writer's hooks, for the dispatcher.
extern const csv_writer_hooks json_writer_hooks;

// The parts of the conversion state the JSON writer's hooks are handed.
using json_writer_parts = csv_writer_parts<json_writer_state>;

// Appends the length bytes at text to out as the inside of a JSON string: '"' and '\' take a
// backslash, LF, CR and TAB become \n, \r and \t, every other byte below 0x20 \u00XX, and every
// byte that is not part of a valid UTF-8 sequence the \uXXXX of its Windows-1252 reading
// (windows_1252_code_point: \u20ac for 0x80, \u00f6 for 0xF6). With slash_paths every '\'
// becomes '/' instead of being escaped.
void json_escape_append(std::string& out, const char* text, std::size_t length, bool slash_paths);
void json_escape_append(std::string& out, const std::string& text, bool slash_paths);
// The room json_escape_to may need for length bytes: 6 for each byte (\u00XX), and 32 more
// that a block copy may store past the end.
constexpr std::size_t json_escaped_room(std::size_t length) { return 6 * length + 32; }
// Writes what json_escape_append appends to dst, which has json_escaped_room(length) bytes of
// room; returns the end of what was written.
char* json_escape_to(char* dst, const char* text, std::size_t length, bool slash_paths);

// The document's opening: "{" and a line end, nothing with "-flat". Starts the document of
// state without members.
void json_write_opening(std::ostream& out, const quazel_options& options, json_writer_state& state);
// The document's closing, nothing with "-flat": the group array is closed where the group took
// records, then "}". A document without members closes as "{}" does.
void json_write_closing(std::ostream& out, const quazel_options& options, const csv_group_state& group,
                        const json_writer_state& state);

// The run-stats members, without "-flat", into head; their names are taken among the
// document's members. 0 when the source has no banner, else 1.
int json_write_head(std::ostringstream& head, const csv_writer_input& in, const json_writer_parts& conv);
// Does nothing; 1.
int json_banner_begin(const csv_writer_input& in, const json_writer_parts& conv);
// Keeps a title field (line bit 0x2) or an extra column (0x40) for the next group; 1 when the
// tag has one of these bits.
int json_parse_banner_line(const std::string& line, const tag_instr& tag, const csv_writer_input& in,
                           const json_writer_parts& conv);
// At an accepted header row: the group rule, the next group's base title and member names, the
// previous group's array closed when it has records, and at the source's first header row the
// head buffer into out (emptied either way). Result 1; the group's later records may come from
// their lines when its rows are comma-separated, without "-flat" or overflow column, and its
// extra values are short.
group_opening json_end_group(std::ostream& out, std::ostringstream& head, const std::vector<std::string>& columns,
                             const csv_writer_input& in, const json_writer_parts& conv);
// Does nothing; 1.
int json_short_row(const std::string& line, const csv_writer_input& in, const json_writer_parts& conv);
// One record object, preceded at the group's first record by the group's array opening. Surplus
// fields are merged into cells and become the member "overflow". 0, writing nothing, for a row
// with fewer cells than columns, or outside a group that json_end_group opened.
int json_write_record(std::ostream& out, std::vector<std::string_view>& cells, const csv_writer_input& in,
                      const json_writer_parts& conv);
// json_write_record of a row straight from its line, in one pass that cuts and escapes the
// fields together: for a later record (the dispatcher offers no group's first one) of a group
// of comma-separated rows without nested columns, whose fields are as many as the group's and
// need no trimming, with no control byte and no quote left open. hook_row_not_written,
// writing nothing, for any other.
int json_write_line(std::ostream& out, padded_line line, const csv_writer_input& in,
                    const json_writer_parts& conv);
