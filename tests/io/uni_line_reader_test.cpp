#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/io/uni_fileio.h"
#include "tests/text/temp_folder.h"

namespace {

struct Delivery {
  std::vector<std::string> lines;
  std::vector<u32> counts;
  std::vector<u64> offsets;
  std::function<void(uni::fileio&)> after_first;  // done to the file after the first call
  size_t stop_after = 0;  // calls after which the callback asks for no more (0: never)
};

u64 collect(uni::fileio& file, Delivery& delivery, std::vector<std::string>& lines, u32 count, u64 offset) {
  delivery.lines.insert(delivery.lines.end(), lines.begin(), lines.begin() + count);
  delivery.counts.push_back(count);
  delivery.offsets.push_back(offset);
  if (delivery.after_first) {
    delivery.after_first(file);
    delivery.after_first = nullptr;
  }
  if (delivery.counts.size() == delivery.stop_after) return 0;
  return count;
}

// collect for the view mode: the views are copied while they are valid. Each view lies in the
// reader's room, its slack after it.
u64 collect_views(uni::fileio& file, Delivery& delivery, std::vector<std::string_view>& lines, u32 count, u64 offset,
                  line_room room) {
  for (u32 i = 0; i < count; ++i) EXPECT_TRUE(room.line(lines[i]).padded()) << "line " << i << " of the chunk";
  std::vector<std::string> copies(lines.begin(), lines.begin() + count);
  return collect(file, delivery, copies, count, offset);
}

// UTF-16LE bytes of the code points (pairs for those above U+FFFF); values in
// D800-DFFF are written as single units, so tests can place lone surrogates.
std::string utf16le(const std::u32string& text) {
  std::string bytes;
  auto unit = [&](u32 u) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  };
  for (char32_t c : text) {
    if (c > 0xFFFF) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return bytes;
}

// The chunk sizes a reading must give the same lines at: 1 to 64 bytes, so that every line,
// CR LF pair and character is cut somewhere, and the default.
std::vector<u32> every_chunk_size() {
  std::vector<u32> sizes;
  for (u32 size = 1; size <= 64; ++size) sizes.push_back(size);
  sizes.push_back(uni::fileio::default_chunk_bytes);
  return sizes;
}

const std::string bom16 = "\xFF\xFE";
const std::string bom8 = "\xEF\xBB\xBF";

class LineReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }
  void put(const std::string& content) const { folder_.put("source.csv", content); }

  temp_folder folder_{"uni_line_reader"};
  const std::string path_ = folder_.file("source.csv");
};

TEST_F(LineReaderTest, EveryChunkSizeGivesTheLinesOfTheWholeFile) {
  struct Case {
    const char* name;
    std::string content;
    bool trim;
    bool skip_empty;
    bool detect_bom;
    std::vector<std::string> expected;
    bool keep_line_ends = false;
  };
  // Lines of every length from 0 to 140 bytes put an LF on every byte of the 64-byte windows
  // the reader marks LFs in, and on their edges.
  std::string every_length;
  std::vector<std::string> every_length_lines;
  for (size_t length = 0; length <= 140; ++length) {
    every_length_lines.push_back(std::string(length, static_cast<char>('a' + length % 26)) + "\n");
    every_length += every_length_lines.back();
  }
  const std::vector<Case> cases = {
      {"whole lines of every length", every_length, false, false, false, every_length_lines, true},
      {"LF", "a\nbb\nccc\n", false, false, false, {"a", "bb", "ccc"}},
      {"CR LF", "a,b\r\ncc\r\n\r\nd\r\n", false, false, false, {"a,b", "cc", "", "d"}},
      {"CR LF, empty lines skipped", "abc\r\n\r\n\r\ndef\r\n", false, true, false,
       {"abc", "def"}},
      {"LF, empty lines skipped", "abc\n\n\ndef\n\n", false, true, false, {"abc", "def"}},
      {"LF CR and leading CRs", "a\n\rb\n\r\r\rc\n", false, false, false, {"a", "b", "c"}},
      {"a lone CR stays inside", "a\rb\n", false, false, false, {"a\rb"}},
      {"lines of CRs only", "\r\n\r\r\n", false, false, false, {"", ""}},
      {"blanks kept without trim", " x  y \n\t\n", false, false, false, {" x  y ", "\t"}},
      {"trim keeps inner blanks", "  x  y z  \n \t \n\n w\n", true, false, false,
       {"x  y z", "", "", "w"}},
      {"trim and skip empty", "  x  y z  \n \t \r\n\n w\n", true, true, false, {"x  y z", "w"}},
      {"last line without LF", "first\nlast", false, false, false, {"first", "last"}},
      {"last line without LF, trimmed", "first\n  last \t", true, false, false,
       {"first", "last"}},
      {"last line ends in CR", "first\nlast\r", false, false, false, {"first", "last"}},
      {"no LF at all", "one line only", false, false, false, {"one line only"}},
      {"only blanks, skipped", " \n  \t", true, true, false, {}},
      {"UTF-8 mark removed", bom8 + "h1\r\nh\xC3\xA9\r\n", false, false, true, {"h1", "h\xC3\xA9"}},
      {"UTF-8 mark kept without detection", bom8 + "h1\nh2\n", false, false, false,
       {bom8 + "h1", "h2"}},
      {"UTF-8 mark alone", bom8, false, false, true, {}},
      {"UTF-16 ASCII", bom16 + utf16le(U"ab,cd\r\nef\r\n\r\ng"), false, false, true,
       {"ab,cd", "ef", "", "g"}},
      {"UTF-16 BMP", bom16 + utf16le(U"caf\u00E9|\u20AC\n\u4E2D\u6587\n"), false, false, true,
       {"caf\xC3\xA9|\xE2\x82\xAC", "\xE4\xB8\xAD\xE6\x96\x87"}},
      {"UTF-16 surrogate pairs", bom16 + utf16le(U"\U0001F600x\U0001D11E\n\U0001F600\n"), true,
       true, true, {"\xF0\x9F\x98\x80x\xF0\x9D\x84\x9E", "\xF0\x9F\x98\x80"}},
      {"UTF-16 lone high surrogate", bom16 + utf16le(U"a\xD800" U"b\nc\n"), false, false, true,
       {"a\xEF\xBF\xBD" "b", "c"}},
      {"UTF-16 lone low surrogate", bom16 + utf16le(U"a\xDC00" U"b\n"), false, false, true,
       {"a\xEF\xBF\xBD" "b"}},
      {"UTF-16 high surrogate before LF", bom16 + utf16le(U"a\xD83D\nb\n"), false, false, true,
       {"a\xEF\xBF\xBD", "b"}},
      {"UTF-16 high surrogate at the end", bom16 + utf16le(U"a\nb\xD83D"), false, false, true,
       {"a", "b\xEF\xBF\xBD"}},
      {"UTF-16 odd last byte ignored", bom16 + utf16le(U"a\nb") + "x", false, false, true,
       {"a", "b"}},
      {"UTF-16 mark alone", bom16, false, false, true, {}},
      {"UTF-16 surrogates inside long ASCII runs",
       bom16 + utf16le(U"0123456789abcde\U0001F600fghijklm\xDC00nopqrstuvwxyz01\xD800" U"23456789\n"),
       false, false, true,
       {"0123456789abcde\xF0\x9F\x98\x80" "fghijklm\xEF\xBF\xBD" "nopqrstuvwxyz01\xEF\xBF\xBD" "23456789"}},
      // Lines kept whole are the text byte for byte: each with its own LF (CR LF, lone CRs and
      // blanks as they stand; trim and skip_empty do not apply), the last one without LF when
      // the file has none; only a mark is left out, and UTF-16 becomes UTF-8.
      {"whole lines, mixed line ends", "id,note\r\n1,\"a\nb\r\n\rc\"\r\n\n  \t\n", true, true, true,
       {"id,note\r\n", "1,\"a\n", "b\r\n", "\rc\"\r\n", "\n", "  \t\n"}, true},
      {"whole lines, last line without LF", "a\r\nlast\r", true, true, true, {"a\r\n", "last\r"}, true},
      {"whole lines, no LF at all", "one line", true, true, true, {"one line"}, true},
      {"whole lines, UTF-8 mark left out", bom8 + "h\r\nx\n", true, true, true, {"h\r\n", "x\n"}, true},
      {"whole lines, UTF-16", bom16 + utf16le(U"a\r\n\u00E9\n\nz"), true, true, true,
       {"a\r\n", "\xC3\xA9\n", "\n", "z"}, true},
      {"whole lines, one longer than every chunk", "a\r\n" + std::string(150, 'x') + "\r\nb\n" + std::string(70, 'y'),
       false, false, false, {"a\r\n", std::string(150, 'x') + "\r\n", "b\n", std::string(70, 'y')}, true},
      {"whole lines, UTF-8 mark kept without detection", bom8 + "a\r\n" + bom8 + "b", false, false, false,
       {bom8 + "a\r\n", bom8 + "b"}, true},
  };
  for (const Case& c : cases) {
    put(c.content);
    for (u32 chunk : every_chunk_size()) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      uni::fileio file(path_, {.text_mode = true});
      ASSERT_TRUE(file.is_open());
      Delivery delivery;
      EXPECT_TRUE(file.for_each_line(collect, delivery,
                                     {.trim = c.trim, .skip_empty = c.skip_empty, .detect_bom = c.detect_bom,
                                      .chunk_bytes = chunk, .keep_line_ends = c.keep_line_ends}).whole());
      ASSERT_EQ(delivery.lines, c.expected);
      for (u32 count : delivery.counts) EXPECT_GT(count, 0u);
      if (!c.keep_line_ends) continue;
      // Lines kept whole come the same as views into the reader's buffer, in the same calls:
      // a line that ends at a read's end, one carried over several reads, a CR LF cut between
      // two reads, a mark and a last line without LF.
      uni::fileio viewed_file(path_, {.text_mode = true});
      Delivery viewed;
      EXPECT_TRUE(viewed_file.for_each_line_view(collect_views, viewed,
                                                 {.detect_bom = c.detect_bom, .chunk_bytes = chunk}).whole());
      EXPECT_EQ(viewed.lines, delivery.lines);
      EXPECT_EQ(viewed.counts, delivery.counts);
      EXPECT_EQ(viewed.offsets, delivery.offsets);
    }
  }
}

TEST_F(LineReaderTest, LongLinesAndLargeUtf16Files) {
  // A line many chunks long, and several MiB of UTF-16 whose UTF-8 form outgrows the chunk.
  std::string long_line(100000, 'q');
  put("start\n" + long_line + "\nend");
  {
    uni::fileio file(path_, {.text_mode = true});
    Delivery delivery;
    EXPECT_TRUE(file.for_each_line(collect, delivery, {.chunk_bytes = 7}).whole());
    EXPECT_EQ(delivery.lines, (std::vector<std::string>{"start", long_line, "end"}));
  }

  std::u32string wide_line = U"\u4E2D\u6587|\u00E9|\U0001F600|";
  for (int i = 0; i < 4; ++i) wide_line += wide_line;
  const std::string utf8_line =
      std::string("\xE4\xB8\xAD\xE6\x96\x87|\xC3\xA9|\xF0\x9F\x98\x80|");
  std::string expected_line;
  for (int i = 0; i < 16; ++i) expected_line += utf8_line;
  std::string content = bom16;
  const std::string encoded = utf16le(wide_line + U"\r\n");
  const size_t line_count = (5u << 20) / encoded.size();
  content.reserve(encoded.size() * line_count + 2);
  for (size_t i = 0; i < line_count; ++i) content += encoded;
  put(content);
  uni::fileio file(path_, {.text_mode = true});
  Delivery delivery;
  EXPECT_TRUE(file.for_each_line(collect, delivery, {.detect_bom = true}).whole());
  ASSERT_EQ(delivery.lines.size(), line_count);
  for (size_t i = 0; i < line_count; ++i) {
    ASSERT_EQ(delivery.lines[i], expected_line) << "line " << i;
  }
  EXPECT_GE(delivery.counts.size(), 5u) << "read in chunks of at most 1 MiB";
}

TEST_F(LineReaderTest, MaxLinesStopsInTheChunkThatReachesIt) {
  put("l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\n");  // 3 lines per 9-byte chunk
  struct Case {
    const char* name;
    u64 max_lines;
    std::vector<u32> counts;
  };
  const Case cases[] = {
      {"cut inside a chunk", 5, {3, 2}},
      {"reached at a chunk's end", 6, {3, 3}},
      {"none", 0, {}},
      {"more than the file holds", 50, {3, 3, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uni::fileio file(path_, {.text_mode = true});
    Delivery delivery;
    EXPECT_TRUE(file.for_each_line(collect, delivery, {.max_lines = c.max_lines, .chunk_bytes = 9}).whole());
    EXPECT_EQ(delivery.counts, c.counts);
  }
  uni::fileio file(path_, {.text_mode = true});
  Delivery delivery;
  file.for_each_line(collect, delivery, {.chunk_bytes = 9});
  EXPECT_EQ(delivery.offsets, (std::vector<u64>{0, 9, 18, 27}));
}

// A callback that returns 0 ends the reading at once: no later chunk is read or delivered,
// and the lines delivered so far stand (result 1).
TEST_F(LineReaderTest, ACallbackReturningZeroStopsTheReading) {
  put("l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\n");  // 3 lines per 9-byte chunk
  for (size_t stop_after : {1u, 2u, 4u}) {
    SCOPED_TRACE(stop_after);
    uni::fileio file(path_, {.text_mode = true});
    Delivery delivery;
    delivery.stop_after = stop_after;
    EXPECT_TRUE(file.for_each_line(collect, delivery, {.chunk_bytes = 9}).whole());
    EXPECT_EQ(delivery.counts.size(), stop_after);
    EXPECT_EQ(delivery.lines.size(), std::min<size_t>(3 * stop_after, 10));
  }
}

// What the reader shows on the status line it is handed: each print, then "clear".
std::vector<std::string> status_shown;

TEST_F(LineReaderTest, ProgressOnTheStatusLine) {
  uni::fileio::set_status_line({[](const char* text) { status_shown.emplace_back(text); },
                                [] { status_shown.emplace_back("clear"); }});
  put("aaaaaaaaa\nbbbbbbbbb\nccccccccc\n");
  uni::fileio file(path_, {.text_mode = true});
  Delivery delivery;
  status_shown.clear();
  EXPECT_TRUE(file.for_each_line(collect, delivery, {.show_progress = true, .chunk_bytes = 10}).whole());
  EXPECT_EQ(status_shown, (std::vector<std::string>{"percent done 0\n", "percent done 33\n",
                                                    "percent done 66\n", "clear"}));

  put("");
  uni::fileio empty(path_, {.text_mode = true});
  Delivery none;
  status_shown.clear();
  EXPECT_TRUE(empty.for_each_line(collect, none, {.show_progress = true, .detect_bom = true}).whole());
  EXPECT_TRUE(none.counts.empty()) << "an empty file gives no callback";
  EXPECT_EQ(status_shown, std::vector<std::string>{"clear"}) << "but the status line is cleared";

  // Without show_progress, or without a status line, nothing is shown.
  status_shown.clear();
  uni::fileio quiet(path_, {.text_mode = true});
  quiet.for_each_line(collect, none, {.detect_bom = true});
  EXPECT_TRUE(status_shown.empty());
  uni::fileio::set_status_line({});
  uni::fileio unset(path_, {.text_mode = true});
  unset.for_each_line(collect, none, {.show_progress = true, .detect_bom = true});
  EXPECT_TRUE(status_shown.empty());
}

TEST_F(LineReaderTest, RefusalsAndReadFailures) {
  put("a\nb\n");
  Delivery delivery;
  uni::fileio closed;
  EXPECT_EQ(closed.for_each_line(collect, delivery, {}).how,
            uni::fileio::line_reading::end::refused);
  uni::fileio binary(path_, {});
  ASSERT_TRUE(binary.is_open());
  EXPECT_EQ(binary.for_each_line(collect, delivery, {}).how,
            uni::fileio::line_reading::end::refused)
      << "not opened in text mode";
  EXPECT_TRUE(delivery.counts.empty());

  // Something befalls the file after the first chunk: the lines delivered before stand, the
  // rest is not delivered, and the result says why.
  using end = uni::fileio::line_reading::end;
  const std::string folder = folder_.path();
  struct failure_case {
    const char* name;
    std::function<void(uni::fileio&)> befall;
    end expected;
    const char* reason;
  };
  const failure_case failures[] = {
      {"cut to nothing", [&](uni::fileio&) { EXPECT_EQ(::truncate(path_.c_str(), 0), 0); }, end::cut_short,
       "it became shorter while it was read"},
      {"cut inside a later line", [&](uni::fileio&) { EXPECT_EQ(::truncate(path_.c_str(), 11), 0); },
       end::cut_short, "it became shorter while it was read"},
      // Reads of a folder fail (EISDIR) where reads of the file would go on.
      {"a read fails",
       [&](uni::fileio& file) {
         const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
         ASSERT_GE(folder_fd, 0);
         ASSERT_GE(::dup2(folder_fd, file.descriptor), 0);
         ::close(folder_fd);
       },
       end::read_failed, "Is a directory"},
  };
  for (const failure_case& c : failures) {
    SCOPED_TRACE(c.name);
    put("one\ntwo\nthree\nfour\n");
    uni::fileio file(path_, {.text_mode = true});
    Delivery cut;
    cut.after_first = c.befall;
    const uni::fileio::line_reading reading =
        file.for_each_line(collect, cut, {.chunk_bytes = 8});
    EXPECT_EQ(reading.how, c.expected);
    EXPECT_FALSE(reading.whole());
    EXPECT_EQ(reading.reason(), c.reason);
    EXPECT_EQ(cut.lines, (std::vector<std::string>{"one", "two"}));
  }

  uni::fileio memory(std::vector<u8>{'m', '1', '\n', 'm', '2'}, {.text_mode = true});
  Delivery from_memory;
  EXPECT_TRUE(memory.for_each_line(collect, from_memory, {.chunk_bytes = 2}).whole());
  EXPECT_EQ(from_memory.lines, (std::vector<std::string>{"m1", "m2"}));
}

// A line longer than the limit ends the reading at that line, whatever the chunk size: every
// line before it is delivered, none from it on, and the result names it by its number in the
// file (left-out empty lines counted). A line of the limit's length is taken, however many
// chunks it spans.
TEST_F(LineReaderTest, ALineLongerThanTheLimitEndsTheReadingAtThatLine) {
  constexpr u64 limit = 100;
  const std::string fits(limit, 'f');
  const std::string over(limit + 1, 'o');
  const std::string far_over(limit * 40, 'o');
  const std::u32string wide_fits(limit / 2, U'\u00E9');  // 2 bytes each in UTF-8
  std::string wide_fits_utf8;
  for (u64 i = 0; i < limit / 2; ++i) wide_fits_utf8 += "\xC3\xA9";
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> expected;
    u64 too_long_line;  // 0: the reading is whole
    bool skip_empty = false;
    bool keep_line_ends = false;
  };
  const std::vector<Case> cases = {
      {"lines of the limit's length", "ab\n" + fits + "\n" + fits + "\n" + fits, {"ab", fits, fits, fits}, 0},
      {"one byte over", "ab\ncd\n" + over + "\nlast\n", {"ab", "cd"}, 3},
      {"far over", "ab\n" + far_over + "\nlast\n", {"ab"}, 2},
      {"the first line", over + "\nlast\n", {}, 1},
      {"the last line, without LF", "ab\n" + over, {"ab"}, 2},
      {"kept whole", "ab\r\n" + over + "\n", {"ab\r\n"}, 2, false, true},
      {"empty lines left out are counted", "ab\n\n\n" + over + "\n", {"ab"}, 4, true},
      {"UTF-16 within the limit as UTF-8", bom16 + utf16le(U"ab\n" + wide_fits + U"\n"),
       {"ab", wide_fits_utf8}, 0},
      {"UTF-16 over the limit as UTF-8", bom16 + utf16le(U"ab\n" + wide_fits + U"x\nlast\n"), {"ab"}, 2},
  };
  for (const Case& c : cases) {
    put(c.content);
    for (u32 chunk : every_chunk_size()) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      uni::fileio file(path_, {.text_mode = true});
      Delivery delivery;
      const uni::fileio::line_reading reading =
          file.for_each_line(collect, delivery,
                             {.skip_empty = c.skip_empty, .detect_bom = true, .chunk_bytes = chunk,
                              .keep_line_ends = c.keep_line_ends, .max_line_bytes = limit});
      if (c.too_long_line == 0) {
        EXPECT_TRUE(reading.whole()) << reading.reason();
      } else {
        EXPECT_EQ(reading.how, uni::fileio::line_reading::end::line_too_long);
        EXPECT_EQ(reading.reason(), "line " + std::to_string(c.too_long_line) + " is longer than 100 bytes");
      }
      ASSERT_EQ(delivery.lines, c.expected);
    }
  }
  uni::fileio::line_reading default_limit;
  default_limit.how = uni::fileio::line_reading::end::line_too_long;
  default_limit.line = 7;
  default_limit.max_line_bytes = uni::fileio::default_max_line_bytes;
  EXPECT_EQ(default_limit.reason(), "line 7 is longer than 2 GiB");
}

}  // namespace
