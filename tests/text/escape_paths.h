// Every form of an escaper (scalar, SSE2, AVX2: those this build has and this processor runs)
// over texts made to break block scans, each run reading its text from just before a page that
// may not be read and writing into room that ends just before one: the forms must write the
// same bytes, read nothing past the text and store nothing past the room.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "framework/text/qz_simd.h"
#include "tests/text/guarded_bytes.h"

// The forms this machine runs, narrowest first.
inline std::vector<scan_path> scan_paths_here() {
  std::vector<scan_path> paths;
  for (scan_path path : {scan_path::scalar, scan_path::sse2, scan_path::avx2}) {
    if (path <= widest_scan_path()) paths.push_back(path);
  }
  return paths;
}

// Puts the escapers back on their widest form when it goes out of scope, however the test ends.
struct widest_path_after {
  widest_path_after() = default;
  widest_path_after(const widest_path_after&) = delete;
  widest_path_after& operator=(const widest_path_after&) = delete;
  ~widest_path_after() { choose_scan_path(widest_scan_path()); }
};

inline const char* scan_path_name(scan_path path) {
  return path == scan_path::avx2 ? "avx2" : path == scan_path::sse2 ? "sse2" : "scalar";
}

// The pieces put into the texts: every byte value alone, then the sequences that take the
// escapers off their block copy or that a block edge may cut.
inline std::vector<std::string> hostile_pieces() {
  std::vector<std::string> pieces;
  for (int byte = 0; byte < 256; ++byte) pieces.emplace_back(1, static_cast<char>(byte));
  const char* const sequences[] = {
      "\"\\", "\\\"", "\\\\", "\r\n", "\r\r\n", "\n\r", "&amp;", "<'\">",  // escapes side by side
      "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF",      // valid, 2 to 4 bytes
      "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC3\xA9\xA9",                  // cut short, one too many
      "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF",          // overlong
      "\xED\xA0\x80", "\xED\xBF\xBF",                                      // surrogates
      "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF\xFE", "\x80\x80",      // never valid
  };
  for (const char* sequence : sequences) pieces.emplace_back(sequence);
  return pieces;
}

// Calls visit(text) for every piece at every place around the block edges (the first and last
// bytes, and every byte within 3 of a multiple of 16) of texts of 0 to 100 bytes, on a ground
// of plain letters, of a path's backslashes and quotes, or of two-byte characters; then for
// random texts of those lengths, mostly of bytes the escapers rewrite.
template <class Visit>
void for_each_hostile_text(Visit visit) {
  const std::string grounds[] = {"abcdefghijklmnopqrstuvwxyz", "C:\\Users\\\"x\"\\y", "\xC3\xA9\xC3\xA9z"};
  const std::vector<std::string> pieces = hostile_pieces();
  for (std::size_t length = 0; length <= 100; ++length) {
    std::string ground;
    const std::string& pattern = grounds[length % 3];
    for (std::size_t i = 0; i < length; ++i) ground.push_back(pattern[i % pattern.size()]);
    visit(ground);
    for (const std::string& piece : pieces) {
      for (std::size_t at = 0; at + piece.size() <= length; ++at) {
        const std::size_t from_edge = std::min(at % 16, 16 - at % 16);
        if (from_edge > 3 && at > 3 && at + piece.size() + 3 < length) continue;
        std::string text = ground;
        text.replace(at, piece.size(), piece);
        visit(text);
      }
    }
  }
  const std::string specials = "\"\\&<>'\r\n\t\x01\x1F\x7F\x80\xBF\xC3\xE2\xED\xF0\xFF";
  std::mt19937 random(3601);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 101, ' ');
    for (char& c : text) {
      const unsigned kind = random() % 4;
      c = kind == 0 ? static_cast<char>(random() % 256)
          : kind == 1 ? static_cast<char>('a' + random() % 26)
                      : specials[random() % specials.size()];
    }
    visit(text);
  }
}

// Runs escape(dst, text, length, slash_paths), which may need room(length) bytes, on every form
// this machine has and requires each form's output to be the first form's.
template <class Escape, class Room>
void expect_every_path_writes_the_same(Escape escape, Room room) {
  const widest_path_after restore;
  guarded_bytes input;
  guarded_bytes output;
  ASSERT_TRUE(input.ready() && output.ready());
  const std::vector<scan_path> paths = scan_paths_here();
  std::vector<std::string> results(paths.size());
  std::size_t compared = 0;
  bool failed = false;
  for_each_hostile_text([&](const std::string& text) {
    for (bool slash_paths : {false, true}) {
      if (failed) return;
      for (std::size_t k = 0; k < paths.size(); ++k) {
        choose_scan_path(paths[k]);
        char* const dst = output.room(room(text.size()));
        results[k].assign(dst, escape(dst, input.place(text), text.size(), slash_paths));
        if (results[k] != results[0]) {
          failed = true;
          ADD_FAILURE() << scan_path_name(paths[k]) << " differs from " << scan_path_name(paths[0])
                 << (slash_paths ? " with" : " without") << " slash_paths on "
                 << testing::PrintToString(text) << ": " << testing::PrintToString(results[k]) << " against "
                 << testing::PrintToString(results[0]);
          return;
        }
      }
      ++compared;
    }
  });
  EXPECT_GT(compared, 100000u);
  std::string names;
  for (scan_path path : paths) names += std::string(" ") + scan_path_name(path);
  testing::Test::RecordProperty("paths", names);
}
