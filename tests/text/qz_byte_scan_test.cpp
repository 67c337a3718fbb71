/*
 * Exercises the SIMD byte scanning behind the HTML escaper. It checks which scan path is chosen at
 * start and that a narrower one can be forced. It checks that loading a short tail gives the
 * text's bytes and then zeros. It checks that copy_to_first_of stops at the first byte of its set,
 * turning backslashes into slashes on request. Last, it checks that escaping a text placed by
 * guarded_bytes gives the same output as escaping a plain string. The SIMD tests are built only
 * when the SSE2 and AVX2 macros allow them.
 */
#include "framework/text/qz_byte_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/text/qz_html_escape.h"
#include "tests/text/escape_paths.h"
#include "tests/text/guarded_bytes.h"

namespace {

// The program takes the widest form of the escapers this machine runs without being told.
TEST(ByteScan, TheWidestPathIsChosenAtStart) {
  // Nothing has forced a path yet, so the path in use must be the widest one detected.
  EXPECT_EQ(chosen_scan_path(), widest_scan_path());
#if TELVAR_AVX2_PATH()
  // In AVX2 builds, the widest path is AVX2 exactly when the CPU itself reports AVX2.
  EXPECT_EQ(widest_scan_path() == scan_path::avx2, __builtin_cpu_supports("avx2") != 0);
#endif
  // A form this machine lacks is never taken.
  const widest_path_after restore;
  // Asking for AVX2 returns the widest available path, which is AVX2 only on machines that have
  // it.
  EXPECT_EQ(choose_scan_path(scan_path::avx2), widest_scan_path());
  // Forcing scalar is always granted, and chosen_scan_path then reports it.
  EXPECT_EQ(choose_scan_path(scan_path::scalar), scan_path::scalar);
  EXPECT_EQ(chosen_scan_path(), scan_path::scalar);
}

#if TELVAR_USE_SSE2()

// A text of n bytes that differ from their neighbours, high bytes among them.
std::string pattern(std::size_t n) {
  std::string text;
  // The remainder is taken before adding 0x41, so the bytes stay in 0x41..0xFE and are never zero.
  // A zero here could not be told apart from the block's zero padding. Example: i = 2 gives 0x41 +
  // 74 = 0x8B, a high byte.
  for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>(0x41 + 37 * i % 190));
  return text;
}

// The block of the left bytes at at, as bytes: of 16 or 32 (where this machine runs AVX2).
using load_fn = void (*)(const unsigned char* at, std::size_t left, unsigned char* block);
// The vector is stored to a plain array so that each lane can be compared as a byte.
void load16(const unsigned char* at, std::size_t left, unsigned char* block) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block), load_block(at, left));
}
#if TELVAR_AVX2_PATH()
// The AVX2 attribute applies only to this function, and it is called only when the machine runs
// AVX2.
TELVAR_AVX2 void load32(const unsigned char* at, std::size_t left, unsigned char* block) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(block), load_block32(at, left));
}
#endif

TEST(ByteScan, AShortBlockHoldsTheTextsBytesThenZerosAndReadsNothingPastThem) {
  guarded_bytes page;
  ASSERT_TRUE(page.ready());
  struct width_case {
    std::size_t width;
    load_fn load;
  };
  std::vector<width_case> widths = {{16, load16}};
#if TELVAR_AVX2_PATH()
  // Running the 32-byte load on a CPU without AVX2 would stop on an illegal instruction.
  if (widest_scan_path() == scan_path::avx2) widths.push_back({32, load32});
#endif
  for (const width_case& w : widths) {
    // The lengths run past one full block. With width 16 and left 20, the block must hold
    // text[0..15] and no zeros.
    for (std::size_t left = 1; left <= w.width + 4; ++left) {
      SCOPED_TRACE(std::to_string(w.width) + " " + std::to_string(left));
      const std::string text = pattern(left);
      const auto* at = reinterpret_cast<const unsigned char*>(page.place(text));
      // Thirty-two bytes is enough for either width.
      unsigned char block[32];
      w.load(at, left, block);
      for (std::size_t k = 0; k < w.width; ++k) {
        EXPECT_EQ(block[k], k < left ? static_cast<unsigned char>(text[k]) : 0) << "byte " << k;
      }
    }
  }
}

// Every length up to three blocks, with the set's byte at every place or nowhere.
template <class Blocks>
void expect_copy_stops_at_the_first_byte_of_the_set_or_the_end() {
  guarded_bytes page;
  ASSERT_TRUE(page.ready());
  // special equal to length means the text holds no byte of the set.
  for (std::size_t length = 0; length <= 3 * Blocks::width; ++length) {
    for (std::size_t special = 0; special <= length; ++special) {
      for (bool slash_paths : {false, true}) {
        std::string text(length, 'a');
        // A backslash is placed every third byte, starting at 0, so the slash rewrite is tested
        // inside blocks and across their edges. Example, length 7: "\aa\aa\a".
        for (std::size_t i = 0; i < length; i += 3) text[i] = '\\';
        // The special byte overwrites any backslash at its place. It is '<' at odd places and '&'
        // at even ones, so both members of the set get stopped on.
        if (special < length) text[special] = special % 2 ? '<' : '&';
        SCOPED_TRACE(text + (slash_paths ? " slash" : ""));
        std::string expected = text.substr(0, special);
        if (slash_paths) {
          for (char& c : expected) c = c == '\\' ? '/' : c;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(page.place(text));
        // There is a spare block beyond the longest copy of three blocks.
        char out[4 * Blocks::width];
        char* dst = out;
        std::size_t pos = 0;
        // pos moves forward and dst moves past the bytes copied, and the test reads both
        // afterwards.
        copy_to_first_of<Blocks, no_floor, '&', '<'>(bytes, pos, length, slash_paths, dst);
        EXPECT_EQ(pos, special);
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(dst - out)), expected);
      }
    }
  }
}

TEST(ByteScan, CopyStopsAtTheFirstByteOfTheSetOrTheEnd) {
  expect_copy_stops_at_the_first_byte_of_the_set_or_the_end<sse2_blocks>();
#if TELVAR_AVX2_PATH()
  // The AVX2 instance runs only on machines where AVX2 is the widest path.
  if (widest_scan_path() == scan_path::avx2) expect_copy_stops_at_the_first_byte_of_the_set_or_the_end<avx2_blocks>();
#endif
}

#endif

TEST(ByteScan, HtmlEscapingReadsNoByteAfterItsText) {
  guarded_bytes page;
  ASSERT_TRUE(page.ready());
  // The pieces mix markup characters, CR, LF, quotes, a two-byte non-ASCII sequence and a
  // backslash.
  const std::string pieces = "ab<\r\n&\"c'\xC3\xA9\\d\rx";
  for (std::size_t length = 0; length <= 40; ++length) {
    // Each shift of 3 starts the text at a different piece, so every length is tried with several
    // byte mixes.
    for (std::size_t shift = 0; shift < pieces.size(); shift += 3) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) text.push_back(pieces[(i + shift) % pieces.size()]);
      SCOPED_TRACE(text);
      for (bool slash_paths : {false, true}) {
        // The size comes from the returned end pointer minus the buffer start.
        std::string in_place(html_escaped_room(length), '\0');
        in_place.resize(static_cast<std::size_t>(
            html_escape_to(in_place.data(), text, slash_paths) - in_place.data()));
        std::string guarded(html_escaped_room(length), '\0');
        guarded.resize(static_cast<std::size_t>(
            html_escape_to(guarded.data(), page.place(text), length, slash_paths) - guarded.data()));
        // The pointer-and-length form reads from the guarded page and must match the string form.
        EXPECT_EQ(guarded, in_place);
      }
    }
  }
}

}  // namespace
