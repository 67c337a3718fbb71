// The check of a writer's write_line: a row written straight from its line must be the row its
// write_row makes of the cut line, and a line it refuses must leave nothing written.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/text/qz_split.h"
#include "tests/text/escape_paths.h"
#include "tests/text/guarded_bytes.h"
#include "tests/tool/writer_hook_call.h"
#include "tool/csv_writer_rules.h"

// A data row of four comma-separated fields, and whether a writer may write it from its line.
struct line_case {
  const char* name;
  std::string line;
  bool at_once;
};

// Rows every writer that writes lines at once must take as the cut takes them, or leave to it.
inline std::vector<line_case> hostile_line_cases() {
  return {
      {"plain", "2024-02-13,05:33:19,MeetLine,C:\\Program Files\\a.exe", true},
      {"quoted separators", "1,\"a,b\",\"c, \"\"d\"\", e\",f", true},
      {"quotes after a field's start are text", "1,a\"b,c\"d,e", true},
      {"text after a closing quote", "1,\"a\"b\"c,d,e", true},
      {"empty and quoted empty fields", ",,\"\",\"\"\"\"", true},
      {"last field empty", "1,2,3,", true},
      {"UTF-8, stray bytes, a sequence cut by a comma", "caf\xC3\xA9,\xE9t\xE9,\xE2\x82,\xF0\x9F\x98\x80", true},
      {"long fields", "1," + std::string(300, 'x') + "\\" + std::string(40, '"') + ",\"" + std::string(70, ',') + "\",4",
       true},
      {"fields across 64-byte windows", "1," + std::string(100, 'x') + "," + std::string(62, 'y') + ",z", true},
      {"a comma on the last byte of each window", std::string(63, 'a') + "," + std::string(63, 'b') + ",c,d", true},
      {"a special byte in a field's earlier window", "1,\xC3\xA9<&" + std::string(80, 'x') + ",2,3", true},
      {"a quote in a later window", "1," + std::string(70, 'x') + ",\"q,r\",4", true},
      {"a blank ending a field across windows", "1," + std::string(70, 'x') + " ,3,4", false},
      {"surplus fields past the first window", std::string(70, 'x') + ",1,2,3,4", false},
      {"blank before a field", "1, 2,3,4", false},
      {"blank after a field", "1,2 ,3,4", false},
      {"blank opening the line", " 1,2,3,4", false},
      {"blank ending the line", "1,2,3,4 ", false},
      {"blanks inside fields", "1 a,2  b,c d,e", true},
      {"a comma ending a block, a blank opening the next", std::string(15, 'a') + "," + std::string(15, 'b') + ", c,d",
       false},
      {"a blank ending a block, a comma opening the next", std::string(31, 'a') + " ,b,c,d", false},
      {"a blank ending a 16-byte block, a comma opening the next", std::string(15, 'a') + " ,b,c,d", false},
      {"DEL and a byte from 0x80 in fields", "1,\x7f,\x80\xff,4", true},
      {"a quoted field closing on a block's last byte", std::string(13, 'a') + ",\"" + std::string(16, 'b') + "\",c,d",
       true},
      {"a doubled quote across a block's edge", std::string(13, 'a') + ",\"" + std::string(16, 'b') + "\"\"x\",c,d",
       true},
      {"text after a quote closing on a block's last byte",
       std::string(13, 'a') + ",\"" + std::string(16, 'b') + "\"x,c,d", true},
      {"a quote opening a field on a block's first byte", std::string(31, 'a') + ",\"q,r\",c,d", true},
      {"a comma inside quotes on a block's edge", "1,\"" + std::string(28, 'x') + ",y\",c,d", true},
      {"a quote inside a field that did not open with one", "1,a\"b,\"c\",d", true},
      {"blank after a closing quote", "1,\"2\" ,3,4", false},
      {"TAB before a field", "1,\t2,3,4", false},
      {"CR in a field", "1,2\r2,3,4", false},
      {"quote that never closes", "1,\"2,3,4", false},
      // A CR among the leading blanks: no quote opens the field, which the cut takes.
      {"TAB and CR before a first field's quote", "\t\r\"x,y\",z,w", false},
      {"blank, CR and TAB before a quote that never closes", " \r\t\"x,y,z,w", false},
      {"TAB and CR before a later field's quote", "1,\t\r\"x,y\",z", false},
      {"fewer fields", "1,2,3", false},
      {"more fields", "1,2,3,4,5", false},
  };
}

// For every case, on each block form of the scans this machine runs: write_line on the line,
// placed where memory after it may not be read, or padded with its slack readable (text,
// commas, quotes and bytes to escape, all of which must stay out of the row), against
// write_row on the fields the cut gives with the group's extra values after them. ctx holds a
// group whose first row is written.
template <class Parts>
void expect_lines_written_as_cut_rows(
    quazel_tool_metadata& ctx, const std::vector<line_case>& cases,
    int (*write_line)(std::ostream&, padded_line, const csv_writer_input&, const Parts&),
    int (*write_row)(std::ostream&, std::vector<std::string_view>&, const csv_writer_input&, const Parts&)) {
  guarded_bytes page;
  ASSERT_TRUE(page.ready());
  const widest_path_after restore;
  for (const scan_path path : {scan_path::sse2, scan_path::avx2}) {
    if (choose_scan_path(path) != path) continue;
    for (const line_case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + scan_path_name(path));
      std::ostringstream cut_out;
      if (c.at_once) {
        std::vector<std::string_view> cells;
        split_csv_row_views(c.line, ',', cells, {.trim = true, .keep_empty = true});
        for (const auto& [name, value] : ctx.conversion.extra_columns) cells.emplace_back(value);
        ASSERT_EQ(call_hook(write_row, ctx, cut_out, cells), 1);
      }
      for (const bool padded : {false, true}) {
        SCOPED_TRACE(padded ? "the line padded" : "nothing readable after the line");
        std::string placed = c.line;
        if (padded) {
          for (std::size_t k = 0; k < padded_line::slack_bytes; ++k) placed += "x,\"\\\r\x01<\xE9"[k % 8];
        }
        std::ostringstream out;
        const char* at = page.place(placed);
        const padded_line line = line_room::over({at, placed.size()}).line({at, c.line.size()});
        ASSERT_EQ(line.padded(), padded);
        EXPECT_EQ(call_hook(write_line, ctx, out, line), c.at_once ? 1 : hook_row_not_written);
        EXPECT_EQ(out.str(), cut_out.str());
      }
    }
  }
}
