// The HTML writer: one document per source, with a head, a "Run stats" block from the banner
// and one table per group of like records. Every text that comes from the source (banner
// values, headings, column names, cells) is HTML-escaped; a cell of a nested column that holds
// "!*<" groups becomes a table inside the cell. The document head waits in the head buffer
// until the first accepted header row; the driver writes the end of the document (and the head
// when no header row was accepted), closing a table only where a group's rows opened one.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tool/csv_writer_rules.h"

// The HTML writer's hooks, for the dispatcher.
extern const csv_writer_hooks html_writer_hooks;

// The parts of the conversion state the HTML writer's hooks are handed.
using html_writer_parts = csv_writer_parts<html_writer_state>;

// The document head, and the run stats when the source has a banner, into head. 1.
int html_write_head(std::ostringstream& head, const csv_writer_input& in, const html_writer_parts& conv);
// Does nothing; 1.
int html_banner_begin(const csv_writer_input& in, const html_writer_parts& conv);
// Keeps a title field (line bit 0x8) or an extra column (0x100) for the next group; 1 when
// the tag has one of these bits.
int html_parse_banner_line(const std::string& line, const tag_instr& tag, const csv_writer_input& in,
                           const html_writer_parts& conv);
// At an accepted header row: the group rule, the next group's base title, then the head
// buffer (first header row of the source) or, when the previous group wrote rows and so opened
// a table, "</table>" into out. Result 1; the group's later rows may come from their lines
// when its rows are comma-separated without overflow column and its extra values are short.
group_opening html_end_table(std::ostream& out, std::ostringstream& head, const std::vector<std::string>& columns,
                             const csv_writer_input& in, const html_writer_parts& conv);
// Does nothing; 1.
int html_short_row(const std::string& line, const csv_writer_input& in, const html_writer_parts& conv);
// One table row of every cell, each "\" written as "/" (made "/" in the cell itself in a
// nested column), preceded at the group's first row by its heading and table head. 0, writing
// nothing, for a row with fewer cells than columns or a row before the source's first accepted
// header row.
int html_write_row(std::ostream& out, std::vector<std::string_view>& cells, const csv_writer_input& in,
                   const html_writer_parts& conv);
// html_write_row of a row straight from its line, in one pass that cuts and escapes the fields
// together: for a later row (the dispatcher offers no group's first one) of a group of
// comma-separated rows without nested columns, whose fields are as many as the group's and
// need no trimming, with no CR and no quote left open. hook_row_not_written, writing nothing,
// for any other.
int html_write_line(std::ostream& out, padded_line line, const csv_writer_input& in,
                    const html_writer_parts& conv);
// Writes count blanks (none for 0 or less); the stream's fill and flags stay as they were.
std::ostream& write_indent(std::ostream& out, int count);
