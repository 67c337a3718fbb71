// Records whose room ends at a guarded page. A writer builds its record in the free part of
// its output's buffer (start_record) and stores whole 16- and 32-byte blocks past what it
// copies, into room it sizes by hand: a store past that room lands unseen in the rest of an
// ordinary buffer, and here faults. The check drives a writer's write_line and write_row into
// such an output, on every scan form, with lines whose bytes take the longest escapes.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/io/uni_output.h"
#include "framework/text/qz_split.h"
#include "tests/text/escape_paths.h"
#include "tests/text/guarded_bytes.h"
#include "tests/tool/writer_hook_call.h"
#include "tool/csv_writer_rules.h"
#include "tool/record_text.h"

// An output whose buffer's free part ends where a page that may not be written begins.
class guarded_output : public uni::streambuf_generic_output<char> {
 public:
  // A buffer of the page's size of its own, so that the row ends the writers mark anywhere in the
  // free part find their place in it.
  explicit guarded_output(guarded_bytes& page) : uni::streambuf_generic_output<char>(page.size()), page_(page) {}

  // From here on the free part is the size bytes before the guarded page, and the output empty.
  void restart(std::size_t size) {
    start_ = page_.room(size);
    setp(start_, start_ + size);
    passed_.clear();
  }
  // What reached the output since restart: what was taken in the free part, then what was
  // written past it.
  std::string text() const { return std::string(start_, pptr()) + passed_; }
  unsigned generic_write(const char* data, unsigned count) override {
    passed_.append(data, count);
    return count;
  }

 protected:
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    passed_.append(data, static_cast<std::size_t>(count));
    return count;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    passed_ += traits_type::to_char_type(c);
    return c;
  }
  int sync() override { return 0; }

 private:
  guarded_bytes& page_;
  char* start_ = nullptr;
  std::string passed_;
};

// Rows of four comma-separated fields, each byte one of `bytes`: a writer's longest escapes,
// so that its room for a field has no byte to spare but the whole-block stores' own, and a
// record of them reaches past the least free part a record is built in. A field of quotes is a
// quoted field, its quotes doubled inside. Fields of 200 bytes, and then a last one of 218.
inline std::vector<std::string> longest_escape_lines(std::initializer_list<char> bytes) {
  std::vector<std::string> lines;
  for (const char byte : bytes) {
    const std::string field(200, byte);
    for (const std::size_t last : {200, 218}) {
      lines.push_back(field + "," + field + "," + field + "," + std::string(last, byte));
    }
  }
  return lines;
}

template <class Parts>
using write_line_hook = int (*)(std::ostream&, padded_line, const csv_writer_input&, const Parts&);
template <class Parts>
using write_row_hook = int (*)(std::ostream&, std::vector<std::string_view>&, const csv_writer_input&,
                               const Parts&);

// write(out) into an output whose free part ends at a guarded page, for every size of that part
// from the least a record is built in up to the first the whole record stays in: the end of
// each room the writer makes meets the guard once, and a store past it faults. Each size must
// give what write gives a std::ostringstream. record: the writer's record_text.
template <class Write>
void expect_writes_within_room(quazel_tool_metadata& ctx, const record_text& record, guarded_bytes& page,
                               Write write) {
  std::ostringstream plain;
  ctx.conversion.out_buffer = nullptr;
  const int expected = write(plain);
  guarded_output buffer(page);
  std::ostream out(&buffer);
  ctx.conversion.out_buffer = &buffer;
  std::size_t size = least_record_window;
  for (; size <= page.size(); ++size) {
    buffer.restart(size);
    ASSERT_EQ(write(out), expected) << size << " bytes free";
    ASSERT_EQ(buffer.text(), plain.str()) << size << " bytes free";
    if (record.in_window()) break;
  }
  ctx.conversion.out_buffer = nullptr;
  // A record that fits the least free part ends its room before the guard.
  EXPECT_GT(size, least_record_window) << "the record is too short to reach the guard";
  EXPECT_LE(size, page.size()) << "the record never stayed in the free part";
}

// For each line, on every scan form this machine runs: write_line, on the line placed where
// memory after it may not be read or padded with its slack readable, and write_row, on the
// cells the cut gives with the group's extra values, each with its record's room ending at a
// guarded page (expect_writes_within_room). ctx holds a group whose first row is written; its
// writer builds its records in record.
template <class Parts>
void expect_records_kept_in_their_room(quazel_tool_metadata& ctx, const record_text& record,
                                       const std::vector<std::string>& lines, write_line_hook<Parts> write_line,
                                       write_row_hook<Parts> write_row) {
  guarded_bytes input;
  guarded_bytes output(3);
  ASSERT_TRUE(input.ready() && output.ready());
  const widest_path_after restore;
  for (const scan_path path : scan_paths_here()) {
    ASSERT_EQ(choose_scan_path(path), path);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      SCOPED_TRACE("line " + std::to_string(k) + ", " + scan_path_name(path));
      const std::string& text = lines[k];
      for (const bool padded : {false, true}) {
        if (write_line == nullptr) break;
        SCOPED_TRACE(padded ? "write_line, the line padded" : "write_line, nothing readable after the line");
        const std::string placed = text + std::string(padded ? padded_line::slack_bytes : 0, '"');
        const char* at = input.place(placed);
        const padded_line line = line_room::over({at, placed.size()}).line({at, text.size()});
        ASSERT_EQ(line.padded(), padded);
        expect_writes_within_room(ctx, record, output, [&](std::ostream& out) {
          return call_hook(write_line, ctx, out, line);
        });
      }
      SCOPED_TRACE("write_row");
      expect_writes_within_room(ctx, record, output, [&](std::ostream& out) {
        std::vector<std::string_view> cells;
        split_csv_row_views(text, ',', cells, {.trim = true, .keep_empty = true});
        for (const auto& [name, value] : ctx.conversion.extra_columns) cells.emplace_back(value);
        return call_hook(write_row, ctx, out, cells);
      });
    }
  }
}
