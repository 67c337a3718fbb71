/*
 * Checks the byte-search, value-search and string-extraction helpers against fixed cases, and
 * checks the skip-table search against a brute-force reference over every small input. Most cases
 * are rows of a local struct, looped under SCOPED_TRACE so that a failure names its row. Many rows
 * run twice, once with the plain scan and once with the skip table, and both runs must give the
 * same offsets. Output vectors are often preloaded with a stale value, so each expectation also
 * shows whether a function replaces its output, appends to it or leaves it untouched on failure.
 */
#include "framework/text/qz_search.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies every character into an exact-size byte vector, including embedded NUL bytes when the
// string was built with an explicit length.
std::vector<u8> bytes_of(const std::string& text) { return std::vector<u8>(text.begin(), text.end()); }

// Every non-overlapping match, found the slowest obvious way.
std::vector<u64> naive_matches(const std::vector<u8>& hay, const std::vector<u8>& needle, u64 base,
                               bool first_only) {
  std::vector<u64> found;
  // An empty needle yields no offsets rather than a match at every position, and a needle longer
  // than the haystack can't fit anywhere.
  if (needle.empty() || needle.size() > hay.size()) return found;
  // The condition keeps the compared window inside the haystack: for haystack aaaa and needle aa,
  // i takes the values 0 and 2 and the loop stops at 4.
  for (size_t i = 0; i + needle.size() <= hay.size();) {
    if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<std::ptrdiff_t>(i))) {
      // base only shifts the reported offsets; the comparison always uses the zero-based index.
      found.push_back(base + i);
      if (first_only) break;
      // Jumping past the whole match keeps results non-overlapping: on aaa with aa, the match at 0
      // moves i to 2, where only one byte remains, so offset 1 is never reported.
      i += needle.size();
    } else {
      ++i;
    }
  }
  return found;
}

// One row of the shared search table. expected already includes base, and an empty list means
// search_bytes must return false.
struct pattern_case {
  const char* name;
  std::string hay;
  std::string pattern;
  u64 base;
  bool first_only;
  std::vector<u64> expected;
};

TEST(SearchBytes, BothMethodsRecordTheSameNonOverlappingMatches) {
  // The rows cover overlap, both ends of the buffer, absence, base offsetting and embedded NULs;
  // the std::string length constructor keeps the zero bytes in the last row.
  const pattern_case cases[] = {
      {"ab over ababab", "ababab", "ab", 0, false, {0, 2, 4}},
      {"aa over aaaa does not overlap", "aaaa", "aa", 0, false, {0, 2}},
      {"aa over aaa", "aaa", "aa", 0, false, {0}},
      {"pattern equal to buffer", "hello", "hello", 0, false, {0}},
      {"at start", "needle in hay", "needle", 0, false, {0}},
      {"at end", "hay with needle", "needle", 0, false, {9}},
      {"absent", "haystack", "needle", 0, false, {}},
      {"longer than haystack", "abc", "abcd", 0, false, {}},
      {"one byte pattern", "xaxxa", "a", 0, false, {1, 4}},
      {"first only", "ababab", "ab", 0, true, {0}},
      {"base added", "..ab..ab", "ab", 1000, false, {1002, 1006}},
      {"near miss then match", "abcabdabc", "abd", 0, false, {3}},
      {"nul bytes inside", std::string("a\0b\0a\0b", 7), std::string("\0b", 2), 0, false, {1, 5}},
  };
  for (const auto& c : cases) {
    for (bool skip : {false, true}) {
      // The trace names both the row and the mode, so a failure shows which of the two paths
      // disagreed.
      SCOPED_TRACE(std::string(c.name) + (skip ? " (skip table)" : " (plain)"));
      const auto hay = bytes_of(c.hay);
      const auto pat = bytes_of(c.pattern);
      std::vector<u64> offsets = {77};  // must be emptied
      const bool found =
          search_bytes(hay.data(), static_cast<u32>(hay.size()), pat.data(), static_cast<u32>(pat.size()), &offsets,
                       c.base, {.use_skip_table = skip, .first_only = c.first_only});
      EXPECT_EQ(c.expected, offsets);
      // The return value must match whether any offset was recorded, so found and offsets can
      // never disagree.
      EXPECT_EQ(!c.expected.empty(), found);
    }
  }
}

TEST(SearchBytes, RejectsNullAndEmptyArguments) {
  const u8 hay[] = {'a', 'b'};
  const u8 pat[] = {'a'};
  struct bad_case {
    const char* name;
    const u8* buf;
    u32 len;
    const u8* pattern;
    u32 plen;
  };
  // Each row breaks one precondition. The last row passes hay itself as a 2-byte pattern against a
  // buffer length of 1.
  const bad_case cases[] = {
      {"null buffer", nullptr, 2, pat, 1},
      {"zero length", hay, 0, pat, 1},
      {"null pattern", hay, 2, nullptr, 1},
      {"empty pattern", hay, 2, pat, 0},
      {"pattern longer", hay, 1, hay, 2},
  };
  for (const auto& c : cases) {
    for (bool skip : {false, true}) {
      SCOPED_TRACE(c.name);
      std::vector<u64> offsets = {1};
      EXPECT_FALSE(search_bytes(c.buf, c.len, c.pattern, c.plen, &offsets, 0, {.use_skip_table = skip}));
      // Even when the arguments are rejected, the preloaded offset must be cleared, so a caller
      // never sees stale results after a false return.
      EXPECT_TRUE(offsets.empty());
    }
  }
}

// The skip table moves the window by varying amounts; a wrong shift skips a match somewhere.
// Every haystack over a two-letter alphabet up to 12 bytes against every needle up to 4 bytes.
TEST(SearchBytes, SkipTableAgreesWithNaiveSearchOnEverySmallInput) {
  // Maps bit i of bits to byte i, with 0 giving a and 1 giving b: bits 5 (binary 101) and length 4
  // give baba.
  auto spell = [](unsigned bits, unsigned length) {
    std::vector<u8> out(length);
    for (unsigned i = 0; i < length; ++i) out[i] = (bits >> i) & 1 ? 'b' : 'a';
    return out;
  };
  // Needles of 1 to 4 bytes make 2 + 4 + 8 + 16 = 30 needles, each tested against every haystack
  // from its own length up to 12 bytes.
  for (unsigned nlen = 1; nlen <= 4; ++nlen) {
    for (unsigned nbits = 0; nbits < (1u << nlen); ++nbits) {
      const auto needle = spell(nbits, nlen);
      // Starting at nlen leaves out haystacks shorter than the needle; the rejection test covers
      // that case.
      for (unsigned hlen = nlen; hlen <= 12; ++hlen) {
        for (unsigned hbits = 0; hbits < (1u << hlen); ++hbits) {
          const auto hay = spell(hbits, hlen);
          std::vector<u64> offsets;
          // The return value is ignored here; only the offsets are compared with the
          // non-overlapping reference.
          search_bytes(hay.data(), hlen, needle.data(), nlen, &offsets, 0, {.use_skip_table = true});
          // ASSERT stops at the first disagreement, and the message spells out both strings so the
          // failing input can be reproduced.
          ASSERT_EQ(naive_matches(hay, needle, 0, false), offsets)
              << std::string(hay.begin(), hay.end()) << " / "
              << std::string(needle.begin(), needle.end());
        }
      }
    }
  }
}

TEST(HorspoolFind, ReportsFirstOffsetAtOrAfterStart) {
  const auto hay = bytes_of("xxabcxxabc");
  const auto pat = bytes_of("abc");
  horspool_table table;
  // The table depends only on the pattern, so it is built once and reused for every start offset
  // below.
  build_horspool_table(table, pat.data(), 3);
  // The four-argument form needs no caller-built table and searches from offset 0.
  EXPECT_EQ(2u, horspool_find(hay.data(), hay.size(), pat.data(), 3));
  EXPECT_EQ(2u, horspool_find(table, hay.data(), hay.size(), pat.data(), 3, 2));
  // Start 3 is past the match at 2, so the next match, at 7, is reported.
  EXPECT_EQ(7u, horspool_find(table, hay.data(), hay.size(), pat.data(), 3, 3));
  // From 8 only 2 bytes remain, fewer than the 3-byte pattern.
  EXPECT_EQ(bytes_not_found, horspool_find(table, hay.data(), hay.size(), pat.data(), 3, 8));
  // A start beyond the buffer length must also give bytes_not_found.
  EXPECT_EQ(bytes_not_found, horspool_find(table, hay.data(), hay.size(), pat.data(), 3, 99));
  // An empty pattern and a null haystack both give bytes_not_found.
  EXPECT_EQ(bytes_not_found, horspool_find(hay.data(), hay.size(), pat.data(), 0));
  EXPECT_EQ(bytes_not_found, horspool_find(nullptr, 5, pat.data(), 3));
}

TEST(HorspoolFind, SkipTableHoldsDistanceFromLastOccurrenceToEnd) {
  const auto pat = bytes_of("abca");
  horspool_table table;
  // For abca of length 4, a byte's shift is 3 minus its last index among the first three bytes: a
  // at 0 gives 3, b at 1 gives 2, c at 2 gives 1. A byte absent from them gets the full length, 4.
  build_horspool_table(table, pat.data(), 4);
  EXPECT_EQ(3u, table.shift[u8('a')]);  // the last byte does not count; the first a does
  EXPECT_EQ(2u, table.shift[u8('b')]);
  EXPECT_EQ(1u, table.shift[u8('c')]);
  EXPECT_EQ(4u, table.shift[u8('z')]);
}

TEST(FindBytes, FirstAndAllWrappers) {
  const auto hay = bytes_of("01234ab89ab");
  const auto pat = bytes_of("ab");
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip ? "skip table" : "plain");
    u64 out = 42;
    // The first ab is at 5, so base 100 makes the result 105.
    EXPECT_TRUE(find_bytes_first(hay.data(), static_cast<u32>(hay.size()), pat, &out, 100, skip));
    EXPECT_EQ(105u, out);

    out = 42;
    EXPECT_FALSE(find_bytes_first(hay.data(), static_cast<u32>(hay.size()), bytes_of("zz"), &out,
                                  100, skip));
    EXPECT_EQ(42u, out) << "left unchanged when absent";
    // An empty pattern and a zero length are both rejected.
    EXPECT_FALSE(find_bytes_first(hay.data(), static_cast<u32>(hay.size()), {}, &out, 0, skip));
    EXPECT_FALSE(find_bytes_first(hay.data(), 0, pat, &out, 0, skip));

    out = 42;
    // The pointer form takes no base and reports the raw offset 5.
    EXPECT_TRUE(find_bytes_first_ptr(hay.data(), static_cast<u32>(hay.size()), pat.data(), 2, &out,
                                     skip));
    EXPECT_EQ(5u, out);
    // Unlike find_bytes_first, this form writes 0 to out when nothing is found, so a preset value
    // can't act as a default.
    EXPECT_FALSE(find_bytes_first_ptr(hay.data(), static_cast<u32>(hay.size()),
                                      bytes_of("q").data(), 1, &out, skip));
    EXPECT_EQ(0u, out) << "zeroed when absent";

    std::vector<u64> offsets = {1, 2, 3};
    // ab lies at 5 and 9, and base 10 turns these into 15 and 19. The earlier 1, 2, 3 are
    // replaced, not appended.
    EXPECT_TRUE(find_bytes_all(hay.data(), static_cast<u32>(hay.size()), pat, &offsets, 10, skip));
    EXPECT_EQ((std::vector<u64>{15, 19}), offsets);
    // A rejected empty pattern still clears the vector.
    EXPECT_FALSE(find_bytes_all(hay.data(), static_cast<u32>(hay.size()), {}, &offsets, 0, skip));
    EXPECT_TRUE(offsets.empty());
  }
}

// Filling the buffer with the pattern everywhere makes the recorded offsets the tested positions.
TEST(SearchBytesAligned, TestsThePositionsGivenByRunAndAlign) {
  // run is how many consecutive positions are tested from each aligned start, and align is the
  // spacing of the starts. A run of 0 still tests the start itself.
  struct aligned_case {
    const char* name;
    u32 len;
    u32 run;
    u32 align;
    bool first_only;
    std::vector<u64> expected;
  };
  // With run 2 and align 16 over 40 bytes, the starts 0, 16 and 32 each test two positions, giving
  // 0, 1, 16, 17, 32, 33. With run 3 and align 3 over 5 bytes, the tested positions meet end to
  // end, so every position is tested.
  const aligned_case cases[] = {
      {"run 0 align 4", 13, 0, 4, false, {0, 4, 8, 12}},
      {"run 2 align 16", 40, 2, 16, false, {0, 1, 16, 17, 32, 33}},
      {"run equal to align tests everything", 5, 3, 3, false, {0, 1, 2, 3, 4}},
      {"align 1", 4, 0, 1, false, {0, 1, 2, 3}},
      {"first only", 40, 2, 16, true, {0}},
      {"align beyond the buffer", 10, 0, 64, false, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every byte equals the one-byte pattern, so each tested position is recorded.
    const std::vector<u8> buf(c.len, 'a');
    const u8 pat = 'a';
    std::vector<u64> offsets;
    EXPECT_TRUE(search_bytes_aligned(&offsets, buf.data(), c.len, &pat, 1, c.run, c.align,
                                     c.first_only));
    EXPECT_EQ(c.expected, offsets);
  }
}

TEST(SearchBytesAligned, AppendsAndStopsAtLastWholeWindow) {
  const auto buf = bytes_of("abxxabxxab");
  const auto pat = bytes_of("ab");
  std::vector<u64> offsets = {99};
  // ab lies at 0, 4 and 8, all on the 4-byte alignment. The results are appended after 99, unlike
  // search_bytes, which clears its output.
  EXPECT_TRUE(search_bytes_aligned(&offsets, buf.data(), 10, pat.data(), 2, 0, 4, false));
  EXPECT_EQ((std::vector<u64>{99, 0, 4, 8}), offsets);

  offsets.clear();
  // An alignment of 0 is rejected.
  EXPECT_FALSE(search_bytes_aligned(&offsets, buf.data(), 10, pat.data(), 2, 0, 0, false));
  // A 1-byte buffer can't hold the 2-byte pattern.
  EXPECT_FALSE(search_bytes_aligned(&offsets, buf.data(), 1, pat.data(), 2, 0, 4, false));
  const auto gap = bytes_of("xx");
  EXPECT_FALSE(search_bytes_aligned(&offsets, buf.data(), 10, gap.data(), 2, 1, 5, false))
      << "xx lies at 2 and 6, between the tested positions 0 and 5";
  // Run 1 with align 3 tests 0, 3 and 6. Position 9 would need bytes up to 11 in a 10-byte buffer,
  // so the scan stops there, and xx is hit only at 6.
  EXPECT_TRUE(search_bytes_aligned(&offsets, buf.data(), 10, gap.data(), 2, 1, 3, false));
  // The three false calls above added nothing, so only 6 is present.
  EXPECT_EQ((std::vector<u64>{6}), offsets);
}

// Positions past 2^32 must not wrap back to the start of the buffer (an endless search).
// The 3 GiB buffer is reserved, not filled: untouched pages read as zero and cost nothing.
TEST(SearchBytesAligned, NextAlignedPositionBeyond32BitsEndsTheSearch) {
  // 0xC0000000 bytes is 3 GiB. The second start, 0x80000001, fits, but the third, 0x100000002,
  // needs more than 32 bits and would wrap to 2 in a u32.
  const u32 len = 0xC0000000u;
  // PROT_READ with MAP_NORESERVE reserves address space without committing memory, and the
  // anonymous pages read as zeros.
  void* area = mmap(nullptr, len, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) GTEST_SKIP() << "cannot reserve 3 GiB of address space";
  const u8 zero = 0;
  std::vector<u64> offsets;
  // The zero pattern matches everywhere, so the offsets are exactly the tested starts, and the
  // search must end after the second start.
  EXPECT_TRUE(search_bytes_aligned(&offsets, static_cast<const u8*>(area), len, &zero, 1, 0,
                                   0x80000001u, false));
  EXPECT_EQ((std::vector<u64>{0, 0x80000001u}), offsets);
  munmap(area, len);
}

TEST(FindAllPositions, NonOverlappingMatchesInBothModes) {
  struct Case {
    std::string text, pattern;
    std::vector<u32> all;
  };
  const Case cases[] = {
      {"ababab", "ab", {0, 2, 4}}, {"aaaa", "aa", {0, 2}}, {"xyz", "q", {}}, {"ab", "abc", {}}};
  for (const auto& c : cases) {
    for (const bool skip_table : {false, true}) {
      // The preloaded 99 must be gone after the call, so positions is replaced, not appended to.
      std::vector<u32> positions = {99};
      const bool found = find_all_positions(reinterpret_cast<const u8*>(c.text.data()), u32(c.text.size()),
                                            reinterpret_cast<const u8*>(c.pattern.data()), u32(c.pattern.size()),
                                            positions, {.use_skip_table = skip_table});
      EXPECT_EQ(found, !c.all.empty()) << c.text;
      EXPECT_EQ(positions, c.all) << c.text << " skip table " << skip_table;
      // The second call reuses positions. With first_only it may hold at most one entry, which
      // also shows that it is cleared again.
      find_all_positions(reinterpret_cast<const u8*>(c.text.data()), u32(c.text.size()),
                         reinterpret_cast<const u8*>(c.pattern.data()), u32(c.pattern.size()), positions,
                         {.use_skip_table = skip_table, .first_only = true});
      EXPECT_EQ(positions.size(), c.all.empty() ? 0u : 1u) << c.text;
    }
  }
  std::vector<u32> positions;
  // A null text is rejected even with default options.
  EXPECT_FALSE(find_all_positions(nullptr, 4, reinterpret_cast<const u8*>("a"), 1, positions, {}));
}

TEST(FindPatternsAligned, TestsBlockStartsOrLeadingRunsAndAlwaysAdvances) {
  std::vector<u8> buffer(2048, 0);
  std::vector<std::vector<u8>> patterns = {{7}};
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = 7;
  std::vector<u64> positions;
  std::vector<u32> which;
  // Run 0 with align 512 tests only the block starts, and every block start holds the pattern.
  EXPECT_TRUE(find_patterns_aligned(positions, which, buffer.data(), 2048, patterns, 0, 512, false));
  EXPECT_EQ(positions, (std::vector<u64>{0, 512, 1024, 1536}));
  // Run 16 over 1024 bytes tests the first 16 positions of the blocks at 0 and 512. The earlier
  // results are gone, so positions is replaced each call.
  EXPECT_TRUE(find_patterns_aligned(positions, which, buffer.data(), 1024, patterns, 16, 512, false));
  std::vector<u64> expected;
  for (u64 block : {0, 512})
    for (u64 k = 0; k < 16; ++k) expected.push_back(block + k);
  EXPECT_EQ(positions, expected);
  // A run that does not divide the alignment: after 8 the scan goes on at 12, not at 8 again.
  EXPECT_TRUE(find_patterns_aligned(positions, which, buffer.data(), 16, patterns, 3, 4, false));
  // The list records exactly the positions visited; next_aligned_position supplies the jumps
  // between them.
  EXPECT_EQ(positions, (std::vector<u64>{0, 1, 2, 4, 5, 8, 12, 13, 14}));
  EXPECT_EQ(next_aligned_position(8, 3, 4), 12u);
  // With run 1 and align 4, position 0 moves straight to the next block start, 4.
  EXPECT_EQ(next_aligned_position(0, 1, 4), 4u);
}

TEST(FindPatternsAligned, FirstFittingPatternInListOrder) {
  const std::vector<u8> buffer = {'a', 'b', 'c', 'd', 'a', 'b', 'x', 'y', 'a'};
  // The empty pattern at index 0 is never reported. At 0, abc fits before ab. At 4, abc fails at
  // x, so ab, index 2, wins. At 8 only a, index 3, fits.
  const std::vector<std::vector<u8>> patterns = {{}, {'a', 'b', 'c'}, {'a', 'b'}, {'a'}};
  std::vector<u64> positions = {5};
  std::vector<u32> which = {5};
  EXPECT_TRUE(find_patterns_aligned(positions, which, buffer.data(), i32(buffer.size()), patterns,
                                    0, 4, false));
  // The preloaded 5 in both vectors is replaced.
  EXPECT_EQ(positions, (std::vector<u64>{0, 4, 8}));
  // which holds, for each position, the index into patterns of the pattern that matched there.
  EXPECT_EQ(which, (std::vector<u32>{1, 2, 3}));
  EXPECT_TRUE(find_patterns_aligned(positions, which, buffer.data(), i32(buffer.size()), patterns,
                                    0, 4, true));
  // first_only keeps just the first hit, abc at 0.
  EXPECT_EQ(which, (std::vector<u32>{1}));
  // No position holds q, so the call reports false.
  EXPECT_FALSE(find_patterns_aligned(positions, which, buffer.data(), 9, {{'q'}}, 0, 1, false));
  // Align 0, a null buffer and an empty pattern list are each rejected.
  EXPECT_FALSE(find_patterns_aligned(positions, which, buffer.data(), 9, patterns, 0, 0, false));
  EXPECT_FALSE(find_patterns_aligned(positions, which, nullptr, 9, patterns, 0, 4, false));
  EXPECT_FALSE(find_patterns_aligned(positions, which, buffer.data(), 9, {}, 0, 4, false));
  // The first-only result is gone by now, so the failing calls leave no stale positions behind.
  EXPECT_TRUE(positions.empty());
}

TEST(FindTextInBytes, FindsFirstOccurrencePlusBase) {
  struct text_case {
    const char* name;
    std::string buf;
    std::string text;
    bool found;
    u64 out;
  };
  // out is the first match plus base 50: hello at 2 gives 52. An empty text counts as found at the
  // start. On failure out is set to 0, not left at 7.
  const text_case cases[] = {
      {"middle", "xxhello hello", "hello", true, 52},
      {"start", "hello", "hello", true, 50},
      {"absent", "hello", "world", false, 0},
      {"longer than buffer", "he", "hello", false, 0},
      {"empty text found at start", "abc", "", true, 50},
      {"empty buffer", "", "a", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    u64 out = 7;
    EXPECT_EQ(c.found, find_text_in_bytes(&out, bytes_of(c.buf), c.text, 50));
    EXPECT_EQ(c.out, out);
  }
}

TEST(ContainsInOrder, SecondMustFollowTheEndOfFirst) {
  struct order_case {
    const char* name;
    std::string buf, first, second;
    bool expected;
  };
  // The second search starts where the first match ends. In abc, ab ends at 2, so bc can't be
  // found; in abbc it can. An empty first or an empty second alone is accepted, but both empty
  // gives false.
  const order_case cases[] = {
      {"a then Y", "XaYb", "a", "Y", true},
      {"Y then a", "XaYb", "Y", "a", false},
      {"second overlapping first does not count", "abc", "ab", "bc", false},
      {"second right after first", "abbc", "ab", "bc", true},
      {"first absent", "abc", "z", "c", false},
      {"empty first", "abc", "", "c", true},
      {"empty second", "abc", "b", "", true},
      {"both empty", "abc", "", "", false},
      {"empty buffer", "", "a", "", false},
      {"buffer shorter than second", "ab", "a", "abc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, contains_in_order(bytes_of(c.buf), bytes_of(c.first), bytes_of(c.second)));
  }
}

TEST(RfindBytesInTail, FindsHighestMatchInsideTheWindow) {
  struct tail_case {
    const char* name;
    std::string buf, pattern;
    u32 window;
    bool found;
    u64 out;
  };
  // window counts bytes back from the end of the buffer, and the match must lie wholly inside it.
  // On ENDxxxx, window 7 covers the whole buffer and finds 0, while window 6 begins at 1 and
  // misses it. A window wider than the buffer acts as the whole buffer, and out is 0 whenever
  // nothing is found.
  const tail_case cases[] = {
      {"ends exactly at the end", "xxxxEND", "END", 3, true, 4},
      {"highest of two", "ENDxEND", "END", 7, true, 4},
      {"earlier one only", "ENDxxxx", "END", 7, true, 0},
      {"outside the window", "ENDxxxx", "END", 6, false, 0},
      {"window wider than buffer", "ENDxx", "END", 1000, true, 0},
      {"window narrower than pattern", "xxEND", "END", 2, false, 0},
      {"pattern equal to buffer", "END", "END", 3, true, 0},
      {"zero window", "END", "END", 0, false, 0},
      {"pattern longer than buffer", "EN", "END", 5, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto buf = bytes_of(c.buf);
    const auto pat = bytes_of(c.pattern);
    u64 out = 99;
    EXPECT_EQ(c.found, rfind_bytes_in_tail(buf.data(), static_cast<u32>(buf.size()), pat.data(),
                                           static_cast<u32>(pat.size()), c.window, &out));
    EXPECT_EQ(c.out, out);
  }
}

TEST(LooksLikeXml, DeclarationPossiblyAfterComments) {
  struct xml_case {
    const char* name;
    std::string text;
    bool expected;
  };
  // The first byte must be <. Comments may precede the declaration, with a line feed allowed after
  // one, but any other text after a comment fails. A buffer ending in <?xml version is enough,
  // while one cut at <?xml ve is not.
  const xml_case cases[] = {
      {"declaration", "<?xml version=\"1.0\"?>", true},
      {"comment, LF, declaration", "<!-- note -->\n<?xml version=\"1.0\"?>", true},
      {"two comments", "<!--a--><!--b--><?xml version", true},
      {"declaration inside a comment", "<!-- <?xml version --> plain text here", false},
      {"unclosed comment", "<!-- never closed <?xml version", false},
      {"other first byte", " <?xml version=\"1.0\"?>", false},
      {"too short", "<?xml ve", false},
      {"comment then nothing", "<!-- a comment -->xxxxxxxx", false},
      {"declaration cut at the end", "<!-- comment -->x<?xml v", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size heap copy, so that a read past the end is caught by the sanitizer build.
    const auto buf = bytes_of(c.text);
    EXPECT_EQ(c.expected, looks_like_xml(buf.data(), static_cast<u32>(buf.size())));
  }
  // A null buffer is rejected whatever length is given.
  EXPECT_FALSE(looks_like_xml(nullptr, 100));
}

TEST(MakePatternTable, OneEntryPerPatternWithNullForEmpty) {
  const std::vector<std::string> patterns = {"abc", "", "de"};
  // The stale pointer and the four lengths show that both outputs are replaced, not extended.
  std::vector<const char*> ptrs = {"stale"};
  std::vector<u32> lens = {9, 9, 9, 9};
  EXPECT_TRUE(make_pattern_table(&ptrs, &lens, patterns));
  ASSERT_EQ(3u, ptrs.size());
  EXPECT_EQ((std::vector<u32>{3, 0, 2}), lens);
  // The pointers alias each string's own storage, so patterns must outlive ptrs.
  EXPECT_EQ(patterns[0].data(), ptrs[0]);
  // An empty pattern gets a null pointer and length 0, but still keeps its slot, so indices line
  // up with patterns.
  EXPECT_EQ(nullptr, ptrs[1]);
  EXPECT_EQ(patterns[2].data(), ptrs[2]);
  // An empty list returns false and clears both outputs.
  EXPECT_FALSE(make_pattern_table(&ptrs, &lens, {}));
  EXPECT_TRUE(ptrs.empty());
  EXPECT_TRUE(lens.empty());
}

// Each buffer is an exact-size heap allocation so that the sanitizer build sees any read past it.
TEST(FindU64ValuesPacked, EveryLengthAroundTheEightByteBoundary) {
  // Every byte is 0x11, so any 8-byte read equals value whatever the byte order.
  const u64 value = 0x1111111111111111ull;
  for (u32 len = 0; len <= 24; ++len) {
    SCOPED_TRACE("len " + std::to_string(len));
    std::vector<u8> buf(len, 0x11);
    std::vector<u64> expected;
    // Reads step by 4 but need 8 bytes: len 12 gives 0 and 4, len 11 gives only 0, and len 7 gives
    // nothing.
    for (u64 at = 0; at + 8 <= len; at += 4) expected.push_back(at);
    std::vector<u64> offsets;
    // A zero length passes null, so len 0 also checks that nothing is dereferenced.
    const bool found = find_u64_values_packed(&offsets, len ? buf.data() : nullptr, len, value,
                                              false);
    EXPECT_EQ(expected, offsets);
    EXPECT_EQ(len >= 8, found);
  }
}

TEST(FindU64ValuesPacked, FindsValueAtFourByteStepsOnly) {
  std::vector<u8> buf(24, 0);
  const u64 value = 0x0807060504030201ull;
  std::memcpy(buf.data() + 4, &value, 8);   // found
  std::memcpy(buf.data() + 13, &value, 8);  // not at a multiple of 4
  // The value at 4 is appended after the preloaded 3; the copy at 13 is never tested because 13 is
  // not a multiple of 4.
  std::vector<u64> offsets = {3};
  EXPECT_TRUE(find_u64_values_packed(&offsets, buf.data(), 24, value, false));
  EXPECT_EQ((std::vector<u64>{3, 4}), offsets) << "appends";
  offsets.clear();
  std::memcpy(buf.data() + 16, &value, 8);
  // first_only stops after 4, although 16 now also holds the value.
  EXPECT_TRUE(find_u64_values_packed(&offsets, buf.data(), 24, value, true));
  EXPECT_EQ((std::vector<u64>{4}), offsets);
}

TEST(FindValues, StrideAndEveryLengthAroundTheWordSize) {
  // Buffers of 0x22 bytes: every aligned word matches, so the offsets are the positions read.
  for (u32 len = 0; len <= 20; ++len) {
    SCOPED_TRACE("len " + std::to_string(len));
    std::vector<u8> storage(len, 0x22);
    // An empty buffer is passed as null, so zero lengths must not read.
    const u8* data = len ? storage.data() : nullptr;
    // Builds the offsets expected for a word width and step: each start plus width must fit in
    // len.
    auto positions = [&](u32 width, u32 step) {
      std::vector<u64> expected;
      if (len >= width)
        for (u64 at = 0; at + width <= len; at += step) expected.push_back(at);
      return expected;
    };
    std::vector<u64> offsets;
    // Lengths are in bytes for every width, so a 5-byte buffer yields u16 hits at 0 and 2 only.
    find_u16_values(&offsets, reinterpret_cast<const u16*>(data), len, 0x2222, 2);
    EXPECT_EQ(positions(2, 2), offsets);
    offsets.clear();
    find_u32_values(&offsets, reinterpret_cast<const u32*>(data), len, 0x22222222u, 6, false);
    EXPECT_EQ(positions(4, 4), offsets) << "stride 6 is cut to 4";
    offsets.clear();
    // A u64 stride of 16 tests every other 8-byte word: len 20 gives only 0, since 16 + 8 exceeds
    // 20.
    find_u64_values(&offsets, reinterpret_cast<const u64*>(data), len, 0x2222222222222222ull, 16,
                    false);
    EXPECT_EQ(positions(8, 16), offsets);
  }
}

TEST(FindValues, FirstOnlyAndRejectedArguments) {
  const u32 words[] = {7, 1, 7, 7};
  std::vector<u64> offsets;
  // len is in bytes (sizeof words is 16) and offsets are byte offsets: 7 in words 0, 2 and 3 gives
  // 0, 8 and 12.
  EXPECT_TRUE(find_u32_values(&offsets, words, sizeof words, 7, 4, true));
  EXPECT_EQ((std::vector<u64>{0}), offsets);
  offsets.clear();
  EXPECT_TRUE(find_u32_values(&offsets, words, sizeof words, 7, 4, false));
  EXPECT_EQ((std::vector<u64>{0, 8, 12}), offsets);
  offsets.clear();
  // A stride below the word size and a length below one word are rejected, not rounded.
  EXPECT_FALSE(find_u32_values(&offsets, words, sizeof words, 7, 3, false)) << "stride below 4";
  EXPECT_FALSE(find_u32_values(&offsets, words, 3, 7, 4, false)) << "len below 4";
  EXPECT_FALSE(find_u32_values(&offsets, nullptr, 16, 7, 4, false));
  // An absent value returns false.
  EXPECT_FALSE(find_u32_values(&offsets, words, sizeof words, 5, 4, false));
}

TEST(FindValueSet, OneListPerValue) {
  const u64 words[] = {5, 9, 5, 3};
  std::vector<std::vector<u64>> hits = {{1}, {2}, {3}, {4}};
  // hits gets one list per requested value, in request order. 4 is absent, yet the call succeeds
  // because 5 and 3 were found, and the four stale lists become three.
  EXPECT_TRUE(find_u64_value_set(&hits, words, sizeof words, {5, 3, 4}, 8, false));
  EXPECT_EQ((std::vector<std::vector<u64>>{{0, 16}, {24}, {}}), hits);

  // With first_only the scan ends at the first match of any value: 5 at 0 comes before 3 at 24, so
  // the list for 3 stays empty.
  EXPECT_TRUE(find_u64_value_set(&hits, words, sizeof words, {3, 5}, 8, true));
  EXPECT_EQ((std::vector<std::vector<u64>>{{}, {0}}), hits);

  const u32 small[] = {1, 2, 3};
  EXPECT_TRUE(find_u32_value_set(&hits, small, sizeof small, {3, 9}, 4, true))
      << "first_only still looks past positions that match nothing";
  EXPECT_EQ((std::vector<std::vector<u64>>{{8}, {}}), hits);
  // Nothing found gives false, but hits still holds one empty list per value.
  EXPECT_FALSE(find_u32_value_set(&hits, small, sizeof small, {9}, 4, false));
  EXPECT_EQ((std::vector<std::vector<u64>>{{}}), hits);
}

TEST(FindNonzeroBlocks, RecordsFirstNonZeroWordOfEachBlock) {
  std::vector<u64> words(256, 0);  // 2048 bytes: four blocks of 512
  words[3] = 1;                    // block 0, byte 24
  words[64 + 10] = 1;              // block 1, byte 512 + 80
  words[64 + 20] = 1;              // same block, later
  words[192] = 1;                  // block 3, byte 1536
  std::vector<u64> offsets = {99};
  EXPECT_TRUE(find_nonzero_blocks(&offsets, words.data(), 2048, 100, false, 1000))
      << "block 100 means 512-byte blocks";
  // Each block reports only its first nonzero word's byte offset plus base 1000: 24, 592 and 1536
  // become 1024, 1592 and 2536. The later word at 672 is not reported, and the stale 99 is
  // replaced.
  EXPECT_EQ((std::vector<u64>{1024, 1592, 2536}), offsets);

  // With 1024-byte blocks, 592 and 672 share the first block with 24, so only 24 and 1536 remain.
  EXPECT_TRUE(find_nonzero_blocks(&offsets, words.data(), 2048, 1024, false, 0));
  EXPECT_EQ((std::vector<u64>{24, 1536}), offsets);

  // first_only stops after the first reported block.
  EXPECT_TRUE(find_nonzero_blocks(&offsets, words.data(), 2048, 0, true, 0));
  EXPECT_EQ((std::vector<u64>{24}), offsets);

  // A 511-byte length is rejected, and so is a block size of 4096, larger than the 2048-byte
  // buffer.
  EXPECT_FALSE(find_nonzero_blocks(&offsets, words.data(), 511, 0, false, 0));
  EXPECT_FALSE(find_nonzero_blocks(&offsets, words.data(), 2048, 4096, false, 0));
  // The rejected calls leave the vector empty.
  EXPECT_TRUE(offsets.empty());
}

// Shared row for the extraction tests. strings and offsets are parallel lists, and each offset
// points at the first kept byte of its string.
struct strings_case {
  const char* name;
  std::string buf;
  u32 min_len;
  bool include_ws;
  bool skip_punct;
  std::vector<std::string> strings;
  std::vector<u64> offsets;
};

TEST(ExtractPrintableStrings, RunsWithTheirOffsets) {
  // Spaces at the start of a run aren't kept and move its offset forward. With include_ws, tab, CR
  // and LF join runs, but a run of only CR, LF and space is dropped while a run of tabs is kept.
  // skip_leading_punct drops punctuation before a slash, a brace or a letter. Bytes 0x80 and above
  // end a run.
  const strings_case cases[] = {
      {"leading blanks skipped", std::string("\0  abcd\0", 8), 4, false, false, {"abcd"}, {3}},
      {"too short", std::string("abc\0abcd", 8), 4, false, false, {"abcd"}, {4}},
      {"run at the end", std::string("\x01xyz", 4), 3, false, false, {"xyz"}, {1}},
      {"white space joins with include_ws", "ab\tcd\r\nef", 3, true, false, {"ab\tcd\r\nef"}, {0}},
      {"white space cuts without it", "ab\tcd\r\nef", 2, false, false, {"ab", "cd", "ef"},
       {0, 3, 7}},
      {"only CR LF blank dropped, at the end too", std::string("\r\n \0ab\0\r\n", 9), 2, true,
       false, {"ab"}, {4}},
      {"tab counts as content", std::string("\t\t\0", 3), 2, true, false, {"\t\t"}, {0}},
      {"leading punctuation skipped", std::string("\0--=>/usr/bin\0", 14), 4, false, true,
       {"/usr/bin"}, {5}},
      {"brace may begin", "  {x}", 3, false, true, {"{x}"}, {2}},
      {"punctuation kept without the flag", "--ab", 4, false, false, {"--ab"}, {0}},
      {"high bytes are not printable", "ab\x80" "cd", 2, false, false, {"ab", "cd"}, {0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto buf = bytes_of(c.buf);
    std::vector<std::string> strings = {"stale"};
    std::vector<u64> offsets = {42};
    // The length is passed as int here, unlike the u32 lengths elsewhere.
    EXPECT_TRUE(extract_printable_strings(buf.data(), static_cast<int>(buf.size()), c.min_len, &strings, &offsets,
                                          {.include_ws = c.include_ws, .skip_leading_punct = c.skip_punct}));
    EXPECT_EQ(c.strings, strings);
    EXPECT_EQ(c.offsets, offsets);
  }
  std::vector<std::string> strings = {"stale"};
  std::vector<u64> offsets = {42};
  EXPECT_FALSE(extract_printable_strings(nullptr, 4, 1, &strings, &offsets, {}));
  EXPECT_TRUE(strings.empty() && offsets.empty()) << "emptied also when failing";
}

TEST(ExtractAsciiStrings, BaseAppendAndWhiteSpaceOnlyRuns) {
  const auto buf = bytes_of(std::string("\0hello\0\r\n\0", 10));
  std::vector<std::string> strings = {"kept"};
  std::vector<u64> offsets = {1};
  // append keeps kept and 1, base 100 is added to each offset, and with include_ws the CR LF run
  // at 7 is kept, unlike in extract_printable_strings.
  EXPECT_TRUE(extract_ascii_strings(buf.data(), 10, 2, &strings, &offsets, 100, {.append = true, .include_ws = true}));
  EXPECT_EQ((std::vector<std::string>{"kept", "hello", "\r\n"}), strings);
  EXPECT_EQ((std::vector<u64>{1, 101, 107}), offsets);
  // Default options replace both outputs, and without include_ws CR LF is not a run, leaving hello
  // at 1.
  EXPECT_TRUE(extract_ascii_strings(buf.data(), 10, 2, &strings, &offsets, 0, {}));
  EXPECT_EQ((std::vector<std::string>{"hello"}), strings);
  EXPECT_EQ((std::vector<u64>{1}), offsets);
  EXPECT_FALSE(extract_ascii_strings(buf.data(), 0, 2, &strings, &offsets, 0, {}));
  EXPECT_EQ(1u, strings.size()) << "untouched on failure";
}

TEST(ExtractUtf16Strings, UnitsAtEvenAndOddOffsets) {
  // Each unit is a printable byte followed by a zero byte. Runs may begin at odd offsets, a
  // trailing half unit is ignored, and a nonzero second byte ends the run: the unit c 0x01 splits
  // ab from de at 6.
  const strings_case cases[] = {
      {"abc", std::string("a\0b\0c\0", 6), 3, false, false, {"abc"}, {0}},
      {"after one leading byte", std::string("\0a\0b\0c\0", 7), 3, false, false, {"abc"}, {1}},
      {"last unit cut off", std::string("a\0b\0c", 5), 2, false, false, {"ab"}, {0}},
      {"too short", std::string("a\0b\0", 4), 3, false, false, {}, {}},
      {"two runs", std::string("a\0b\0\x01\0c\0d\0", 10), 2, false, false, {"ab", "cd"}, {0, 6}},
      {"leading blank skipped", std::string(" \0x\0y\0", 6), 2, false, false, {"xy"}, {2}},
      {"high second byte ends a run", std::string("a\0b\0c\x01" "d\0e\0", 10), 2, false, false,
       {"ab", "de"}, {0, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto buf = bytes_of(c.buf);
    std::vector<std::string> strings;
    std::vector<u64> offsets;
    EXPECT_TRUE(extract_utf16_strings(buf.data(), static_cast<u32>(buf.size()), c.min_len, &strings, &offsets, 0,
                                      {.include_ws = c.include_ws}));
    EXPECT_EQ(c.strings, strings);
    EXPECT_EQ(c.offsets, offsets);
  }
}

TEST(ExtractUtf16StringsEx, DropsWhiteSpaceRunsAndSkipsPunctuation) {
  // The units are CR, LF, space, a NUL unit, then -, >, o and k. The whitespace-only run is
  // dropped and the punctuation skipped, leaving ok at byte 12.
  const auto buf = bytes_of(std::string("\r\0\n\0 \0\0\0-\0>\0o\0k\0", 16));
  std::vector<std::string> strings = {"stale"};
  std::vector<u64> offsets = {5};
  EXPECT_TRUE(extract_utf16_strings_ex(buf.data(), 16, 2, &strings, &offsets,
                                       {.include_ws = true, .skip_leading_punct = true}));
  EXPECT_EQ((std::vector<std::string>{"ok"}), strings);
  EXPECT_EQ((std::vector<u64>{12}), offsets);
  // A null buffer is rejected, and the outputs are still cleared.
  EXPECT_FALSE(
      extract_utf16_strings_ex(nullptr, 16, 2, &strings, &offsets, {.include_ws = true, .skip_leading_punct = true}));
  EXPECT_TRUE(strings.empty() && offsets.empty());
}

}  // namespace

namespace {

TEST(FindWord, CaseInsensitiveInsideRuns) {
  struct word_case {
    const char* name;
    std::string word;
    std::string buf;
    bool utf16;
    std::vector<u64> expected;
  };
  // Matching ignores case and stays inside runs: a NUL or a tab between letters cuts the run so
  // the word can't span it, while a space stays inside. Hits don't overlap, and an empty word
  // finds nothing.
  const word_case cases[] = {
      {"utf16 BC in a b c d", "BC", std::string("a\0b\0c\0d\0\0\0", 10), true, {2}},
      {"utf16 run at the end", "BC", std::string("a\0b\0c\0d\0", 8), true, {2}},
      {"utf16 at an odd offset", "ab", std::string("\0a\0b\0", 5), true, {1}},
      {"ascii any case", "Needle", "xNEEDLEx needle", false, {1, 9}},
      {"ascii does not overlap", "aa", "aaaa", false, {0, 2}},
      {"ascii word crossing a run boundary", "ab", std::string("a\0b", 3), false, {}},
      {"ascii leading blanks skipped", "x", std::string("\0  x", 4), false, {3}},
      {"ascii blank belongs to the run", "a b", "a b", false, {0}},
      {"ascii tab cuts", "ab", "a\tb", false, {}},
      {"empty word", "", "abc", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto buf = bytes_of(c.buf);
    std::vector<u64> offsets = {77};
    std::vector<u64> expected = c.expected;
    // The call adds base 1000, so it is added here to keep the rows readable.
    for (u64& at : expected) at += 1000;
    const bool result = c.utf16 ? find_word_in_utf16(c.word, buf.data(), buf.size(), &offsets,
                                                     1000, false)
                                : find_word_in_ascii(c.word, buf.data(), buf.size(), &offsets,
                                                     1000, false);
    EXPECT_EQ(expected, offsets);
    // For ASCII the result tracks whether a hit was recorded; every UTF-16 row is expected to
    // return true.
    EXPECT_EQ(c.utf16 || !expected.empty(), result);
  }
}

TEST(FindWord, AppendAndRejectedBuffers) {
  const auto buf = bytes_of("one two one");
  std::vector<u64> offsets = {5};
  // With append true the 5 stays, and ONE matches one at both 0 and 8.
  EXPECT_TRUE(find_word_in_ascii("ONE", buf.data(), buf.size(), &offsets, 0, true));
  EXPECT_EQ((std::vector<u64>{5, 0, 8}), offsets);
  // A zero length and a null buffer are rejected without touching offsets.
  EXPECT_FALSE(find_word_in_ascii("one", buf.data(), 0, &offsets, 0, false));
  EXPECT_FALSE(find_word_in_utf16("one", nullptr, 4, &offsets, 0, false));
  EXPECT_EQ(3u, offsets.size()) << "untouched when the buffer is rejected";
  // Base -2 converts to u64 and wraps: offset 0 becomes 2^64 - 2 and offset 8 becomes 6, and
  // append false replaced the earlier offsets.
  EXPECT_TRUE(find_word_in_ascii("one", buf.data(), buf.size(), &offsets, -2, false));
  EXPECT_EQ((std::vector<u64>{~u64{0} - 1, 6}), offsets) << "a negative base shifts back";
}

}  // namespace
