/*
 * Finds byte patterns, fixed-width values and runs of printable text in raw buffers, returning
 * byte offsets, often with a caller-supplied base added. The byte_search pattern searches go
 * through search_bytes, which drives either a memchr-based plain search or a Horspool skip-table
 * search through collect_matches to gather non-overlapping hits; the aligned variants instead step
 * their positions with next_aligned_position. The value searches load each candidate with memcpy,
 * so buffers need no alignment. String extraction and the word search share scan_runs, which cuts
 * a buffer into runs of printable characters, one byte per character or every other byte for
 * UTF-16LE, and hands each run and its start to a callback.
 */
#include "framework/text/qz_search.h"

#include <cstring>
#include <new>

#include "framework/text/qz_string.h"

namespace {

// Plain comparison: candidates are found with memchr on the first byte, then compared whole.
u64 plain_find(const u8* buf, u64 len, const u8* pattern, u32 plen, u64 from) {
  // Rejects a start past the end or too little room for one match, so last_start below cannot
  // wrap.
  if (!buf || !pattern || plen == 0 || from > len || len - from < plen) return bytes_not_found;
  const u64 last_start = len - plen;
  u64 cur = from;
  while (cur <= last_start) {
    // memchr looks only up to last_start, the last position where a whole match still fits.
    // Example: len 10 and plen 3 give last_start 7, so from 0 it scans 8 bytes.
    const void* hit = std::memchr(buf + cur, pattern[0], last_start - cur + 1);
    if (!hit) break;
    cur = static_cast<u64>(static_cast<const u8*>(hit) - buf);
    if (std::memcmp(buf + cur, pattern, plen) == 0) return cur;
    // After a failed compare the scan moves one byte on, so candidates that overlap the failed one
    // are still tried.
    ++cur;
  }
  return bytes_not_found;
}

// Records every non-overlapping match from the start of buf through find_next.
template <typename FindNext>
void collect_matches(u64 len, u32 plen, std::vector<u64>* offsets, u64 base, bool first_only,
                     FindNext find_next) {
  // find_next returns an offset from the start of buf, not from cur, and base is added only when
  // it is stored. Resuming at at + plen skips overlaps: "aa" in "aaaa" records 0 and 2.
  u64 cur = 0;
  while (cur <= len) {
    const u64 at = find_next(cur);
    if (at == bytes_not_found) return;
    offsets->push_back(base + at);
    if (first_only) return;
    cur = at + plen;
  }
}

bool is_printable(u8 c, bool include_ws) {
  // ASCII 32 to 126, plus tab, LF and CR when include_ws is set.
  return (c >= 32 && c <= 126) || (include_ws && (c == '\t' || c == '\n' || c == '\r'));
}

bool is_leading_punct(u8 c) {
  // Space and ASCII punctuation other than '/', '[' and '{'; digits and letters are never leading
  // punctuation.
  return (c >= 32 && c <= 46) || (c >= 58 && c <= 64) || (c >= 92 && c <= 96) ||
         (c >= 124 && c <= 126);
}

// Loads the value at byte offset at without assuming the buffer is aligned.
template <typename T>
T load_value(const u8* bytes, u64 at) {
  T value;
  std::memcpy(&value, bytes + at, sizeof(T));
  return value;
}

template <typename T>
bool find_values(std::vector<u64>* offsets, const T* buf, u32 len, T value, u32 stride,
                 bool first_only) {
  constexpr u32 width = sizeof(T);
  if (!offsets || !buf || len < width || stride < width) return false;
  const u8* bytes = reinterpret_cast<const u8*>(buf);
  // stride is rounded down to a multiple of the value width. Example: a u32 with stride 6 steps by
  // 4, reading offsets 0, 4, 8 and so on.
  const u64 step = stride / width * width;
  for (u64 at = 0; at + width <= len; at += step) {
    if (load_value<T>(bytes, at) == value) {
      offsets->push_back(at);
      if (first_only) break;
    }
  }
  // *offsets is appended to, not cleared, and the result is true when it holds any entry,
  // including entries it held before the call.
  return !offsets->empty();
}

template <typename T>
bool find_value_set(std::vector<std::vector<u64>>* hits, const T* buf, u32 len,
                    const std::vector<T>& values, u32 stride, bool first_only) {
  constexpr u32 width = sizeof(T);
  if (!hits) return false;
  // hits gets one list per value, in the order of values, even when the buffer is rejected just
  // after.
  hits->assign(values.size(), std::vector<u64>());
  if (!buf || len < width || stride < width) return false;
  const u8* bytes = reinterpret_cast<const u8*>(buf);
  const u64 step = stride / width * width;
  bool matched = false;
  for (u64 at = 0; at + width <= len; at += step) {
    const T word = load_value<T>(bytes, at);
    bool matched_here = false;
    // Every value equal to the word records the offset, so duplicate entries in values each get
    // it; with first_only the scan stops after the first offset where any value matched.
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i] == word) {
        (*hits)[i].push_back(at);
        matched_here = true;
      }
    }
    matched = matched || matched_here;
    if (matched_here && first_only) break;
  }
  return matched;
}

// The rules by which a scan cuts runs of characters out of a buffer.
struct run_rules {
  u32 unit;  // 1 for bytes, 2 for UTF-16LE
  // Counts tab, LF and CR as characters.
  bool include_ws;
  // Drops punctuation that would start a run.
  bool skip_leading_punct;
};

// Calls on_run(run, start) for every non-empty run of characters in buf, in order; start is the
// byte position of the run's first kept character.
template <typename OnRun>
void scan_runs(const u8* buf, u64 len, const run_rules& rules, OnRun on_run) {
  std::string run;
  u64 run_start = 0;
  u64 pos = 0;
  while (pos < len) {
    const u8 c = buf[pos];
    // In UTF-16LE mode a character is a printable low byte followed by a zero high byte, and only
    // the low byte goes into the run.
    const bool is_char = is_printable(c, rules.include_ws) &&
                         (rules.unit == 1 || (pos + 1 < len && buf[pos + 1] == 0));
    if (!is_char) {
      if (!run.empty()) on_run(run, run_start);
      run.clear();
      // A non-character advances one byte, not one unit, so a UTF-16 scan also tries characters at
      // odd offsets.
      ++pos;
      continue;
    }
    // While the run is empty, a space, and with skip_leading_punct leading punctuation, is
    // skipped, so no run starts with one; later in the run the same characters are kept. Example
    // with skip: " -ab" gives "ab" starting at 2.
    if (run.empty() && (c == ' ' || (rules.skip_leading_punct && is_leading_punct(c)))) {
      pos += rules.unit;
      continue;
    }
    if (run.empty()) run_start = pos;
    run.push_back(static_cast<char>(c));
    pos += rules.unit;
  }
  if (!run.empty()) on_run(run, run_start);
}

// Only CR, LF and blank count as empty here, so a run of tabs counts as visible.
bool holds_visible(const std::string& run) {
  for (char c : run)
    if (c != '\r' && c != '\n' && c != ' ') return true;
  return false;
}

// Runs at least min_len long (and, with need_visible, holding something other than CR, LF and
// blank) go to strings and base + start to offsets.
void extract_runs(const u8* buf, u64 len, u32 min_len, std::vector<std::string>* strings,
                  std::vector<u64>* offsets, u64 base, const run_rules& rules,
                  bool need_visible) {
  scan_runs(buf, len, rules, [&](const std::string& run, u64 start) {
    // min_len counts characters, not bytes: a UTF-16 run of 4 characters spans 8 bytes.
    if (run.size() < min_len || (need_visible && !holds_visible(run))) return;
    if (strings) strings->push_back(run);
    if (offsets) offsets->push_back(base + start);
  });
}

// Records base + position of every non-overlapping occurrence of word (any case) in the runs.
void find_word_in_runs(const std::string& word, const u8* buf, u64 len, u32 unit,
                       std::vector<u64>* offsets, int base) {
  std::string lower_word = word;
  to_lower(lower_word);
  if (lower_word.empty()) return;
  // The base may be negative; offsets wrap as the unsigned sum, as the caller's base did.
  const u64 origin = static_cast<u64>(static_cast<i64>(base));
  std::string lower_run;
  const run_rules word_runs{.unit = unit, .include_ws = false, .skip_leading_punct = false};
  scan_runs(buf, len, word_runs, [&](const std::string& run, u64 start) {
    if (run.size() < lower_word.size()) return;
    lower_run = run;
    to_lower(lower_run);
    // Matches are searched within single runs only, so a word split by a non-printable byte is not
    // found. k * unit turns the character index in the run into a byte distance from start;
    // example: a UTF-16 run starting at byte 10 with the word at character 3 records origin + 16.
    for (size_t k = lower_run.find(lower_word); k != std::string::npos;
         k = lower_run.find(lower_word, k + lower_word.size()))
      offsets->push_back(origin + start + k * unit);
  });
}

void empty_outputs(std::vector<std::string>* strings, std::vector<u64>* offsets) {
  if (strings) strings->clear();
  if (offsets) offsets->clear();
}

}  // namespace

// Each byte shifts by plen by default; every pattern byte except the last gets its distance from
// the last position, and later occurrences overwrite earlier ones, so the smallest distance wins.
// Example: "abcab" gives 'a' 1, 'b' 3, 'c' 2 and 5 for every other byte.
void build_horspool_table(horspool_table& table, const u8* pattern, u32 plen) {
  for (u32& entry : table.shift) entry = plen;
  if (!pattern) return;
  for (u32 k = 0; k + 1 < plen; ++k) table.shift[pattern[k]] = plen - 1 - k;
}

u64 horspool_find(const horspool_table& table, const u8* buf, u64 len, const u8* pattern,
                  u32 plen, u64 from) {
  if (!buf || !pattern || plen == 0 || from > len || len - from < plen) return bytes_not_found;
  const u64 last_start = len - plen;
  const u8 last = pattern[plen - 1];
  u64 cur = from;
  while (cur <= last_start) {
    const u8 under_last = buf[cur + plen - 1];
    // The last byte is compared first, then the plen - 1 bytes before it; on a mismatch the window
    // moves by the shift of the byte under the pattern's last position, which is at least 1
    // because the last pattern byte is left out of the table.
    if (under_last == last && std::memcmp(buf + cur, pattern, plen - 1) == 0) return cur;
    cur += table.shift[under_last];
  }
  return bytes_not_found;
}

// Builds its table on each call and searches from 0; a caller searching one pattern again and
// again can build the table once and use the overload with from.
u64 horspool_find(const u8* buf, u64 len, const u8* pattern, u32 plen) {
  if (!buf || !pattern || plen == 0 || len < plen) return bytes_not_found;
  horspool_table table;
  build_horspool_table(table, pattern, plen);
  return horspool_find(table, buf, len, pattern, plen, 0);
}

bool search_bytes(const u8* buf, u32 len, const u8* pattern, u32 plen, std::vector<u64>* offsets, u64 base,
                  byte_search how) {
  if (!offsets) return false;
  // Cleared before the checks, so a rejected input leaves it empty.
  offsets->clear();
  if (!buf || !pattern || len == 0 || plen == 0 || plen > len) return false;
  const bool first_only = how.first_only;
  if (how.use_skip_table) {
    horspool_table table;
    // Built once and shared by every horspool_find call that collect_matches makes.
    build_horspool_table(table, pattern, plen);
    collect_matches(len, plen, offsets, base, first_only, [&](u64 from) {
      return horspool_find(table, buf, len, pattern, plen, from);
    });
  } else {
    collect_matches(len, plen, offsets, base, first_only,
                    [&](u64 from) { return plain_find(buf, len, pattern, plen, from); });
  }
  return !offsets->empty();
}

bool find_bytes_first_ptr(const u8* buf, u32 len, const u8* pattern, u32 plen, u64* out,
                          bool use_skip_table) {
  // *out is 0 after any failure, which is also a valid offset, so the return value must be
  // checked.
  if (!out) return false;
  *out = 0;
  std::vector<u64> offsets;
  if (!search_bytes(buf, len, pattern, plen, &offsets, 0, {.use_skip_table = use_skip_table, .first_only = true})) {
    return false;
  }
  *out = offsets.front();
  return true;
}

bool find_bytes_all(const u8* buf, u32 len, const std::vector<u8>& pattern,
                    std::vector<u64>* offsets, u64 base, bool use_skip_table) {
  if (!offsets) return false;
  offsets->clear();
  if (!buf || len == 0 || pattern.empty() || pattern.size() > len) return false;
  return search_bytes(buf, len, pattern.data(), static_cast<u32>(pattern.size()), offsets, base,
                      {.use_skip_table = use_skip_table, .first_only = false});
}

bool find_bytes_first(const u8* buf, u32 len, const std::vector<u8>& pattern, u64* out, u64 base,
                      bool use_skip_table) {
  // Unlike find_bytes_first_ptr, base is added to the stored offset, and *out is untouched on
  // failure.
  if (!out || !buf || len == 0 || pattern.empty() || pattern.size() > len) return false;
  std::vector<u64> offsets;
  if (!search_bytes(buf, len, pattern.data(), static_cast<u32>(pattern.size()), &offsets, base,
                    {.use_skip_table = use_skip_table, .first_only = true}))
    return false;
  *out = offsets.front();
  return true;
}

bool search_bytes_aligned(std::vector<u64>* offsets, const u8* buf, u32 len, const u8* pattern,
                          u32 plen, u32 run, u32 align, bool first_only) {
  if (!offsets || !buf || !pattern || len == 0 || plen == 0 || align == 0 || plen > len)
    return false;
  const u64 last_start = len - plen;
  // 64-bit positions: the step to the next multiple of align may pass the 32-bit range.
  for (u64 pos = 0; pos <= last_start;) {
    if (std::memcmp(buf + pos, pattern, plen) == 0) {
      offsets->push_back(pos);
      if (first_only) break;
    }
    // Example with run 4 and align 16: positions 0, 1, 2, 3, then 16, 17, 18, 19, then 32.
    pos = next_aligned_position(pos, run, align);
  }
  return !offsets->empty();
}

u64 next_aligned_position(u64 pos, u32 run, u32 align) {
  // Positions move one byte at a time within a run of run bytes; after a position where pos + 1 is
  // a multiple of run, or at once when run is 0, they jump to the next multiple of align above
  // pos.
  if (run == 0 || (pos + 1) % run == 0) return (pos / align + 1) * align;
  return pos + 1;
}

bool find_patterns_aligned(std::vector<u64>& positions, std::vector<u32>& which, const u8* buffer,
                           i32 length, const std::vector<std::vector<u8>>& patterns, u32 run,
                           u32 alignment, bool first_only) {
  positions.clear();
  which.clear();
  if (buffer == nullptr || length <= 0 || alignment == 0 || patterns.empty()) return false;
  const u64 total = static_cast<u64>(length);
  // At each position the patterns are tried in order and the first that matches wins, so a
  // position is recorded at most once and which holds that pattern's index; empty patterns and
  // patterns that would pass the end are skipped.
  for (u64 pos = 0; pos < total; pos = next_aligned_position(pos, run, alignment)) {
    for (size_t k = 0; k < patterns.size(); ++k) {
      const auto& pattern = patterns[k];
      if (pattern.empty() || pattern.size() > total - pos) continue;
      if (std::memcmp(buffer + pos, pattern.data(), pattern.size()) != 0) continue;
      positions.push_back(pos);
      which.push_back(static_cast<u32>(k));
      if (first_only) return true;
      break;
    }
  }
  return !which.empty();
}

bool find_all_positions(const u8* buffer, u32 length, const u8* pattern, u32 pattern_length,
                        std::vector<u32>& positions, byte_search how) {
  positions.clear();
  std::vector<u64> offsets;
  search_bytes(buffer, length, pattern, pattern_length, &offsets, 0, how);
  positions.reserve(offsets.size());
  // Offsets stay below length, itself a u32, so narrowing them loses nothing.
  for (const u64 offset : offsets) positions.push_back(static_cast<u32>(offset));
  return !positions.empty();
}

bool find_text_in_bytes(u64* out, const std::vector<u8>& buf, const std::string& text, u64 base) {
  if (!out) return false;
  *out = 0;
  // An empty text counts as found at base, even in an empty buffer.
  if (text.empty()) {
    *out = base;
    return true;
  }
  if (text.size() > buf.size()) return false;
  const u64 at = plain_find(buf.data(), buf.size(), reinterpret_cast<const u8*>(text.data()),
                            static_cast<u32>(text.size()), 0);
  if (at == bytes_not_found) return false;
  *out = base + at;
  return true;
}

bool contains_in_order(const std::vector<u8>& buf, const std::vector<u8>& first,
                       const std::vector<u8>& second) {
  // Example: buffer "abcab" with first and second both "ab": first is at 0, second is searched
  // from 2 and found at 3. second must start at or after the end of first, so the two never
  // overlap.
  if (first.empty() && second.empty()) return false;
  if (buf.empty() || buf.size() < first.size() || buf.size() < second.size()) return false;
  u64 after_first = 0;
  if (!first.empty()) {
    const u64 at = plain_find(buf.data(), buf.size(), first.data(),
                              static_cast<u32>(first.size()), 0);
    if (at == bytes_not_found) return false;
    after_first = at + first.size();
  }
  if (second.empty()) return true;
  return plain_find(buf.data(), buf.size(), second.data(), static_cast<u32>(second.size()),
                    after_first) != bytes_not_found;
}

bool rfind_bytes_in_tail(const u8* buf, u32 len, const u8* pattern, u32 plen, u32 window,
                         u64* out) {
  if (!out) return false;
  *out = 0;
  if (!buf || !pattern || len == 0 || plen == 0 || window == 0 || plen > len) return false;
  // A window wider than the buffer reaches back to its start, never before it.
  const u64 lowest = window >= len ? 0 : u64{len} - window;
  // pos starts one above len - plen; the post-decrement in the condition lets the loop test pos =
  // lowest, even 0, without wrapping below it.
  for (u64 pos = len - plen + u64{1}; pos-- > lowest;) {
    if (std::memcmp(buf + pos, pattern, plen) == 0) {
      *out = pos;
      return true;
    }
  }
  return false;
}

bool looks_like_xml(const u8* buf, u32 len) {
  static constexpr u8 xml_start[] = {'<', '?', 'x', 'm', 'l', ' ', 'v', 'e'};
  static constexpr u8 comment_open[] = {'<', '!', '-', '-'};
  static constexpr u8 comment_close[] = {'-', '-', '>'};
  if (!buf || len < 16) return false;
  // Bounds every comparison by len, so candidates near the end never read past the buffer.
  auto at = [&](u64 pos, const u8* what, u64 n) {
    return pos + n <= len && std::memcmp(buf + pos, what, n) == 0;
  };
  if (at(0, xml_start, sizeof xml_start)) return true;
  if (!at(0, comment_open, sizeof comment_open)) return false;
  // The declaration prefix counts only outside comments; any other bytes outside comments are
  // passed over, so a declaration anywhere after the leading comment, but not inside a comment,
  // makes this true.
  bool in_comment = true;
  u64 pos = 0;
  while (pos < len) {
    if (in_comment) {
      if (at(pos, comment_close, sizeof comment_close)) {
        pos += sizeof comment_close;
        in_comment = false;
      } else {
        ++pos;
      }
    } else if (at(pos, comment_open, sizeof comment_open)) {
      pos += sizeof comment_open;
      in_comment = true;
    } else if (at(pos, xml_start, sizeof xml_start)) {
      return true;
    } else {
      ++pos;
    }
  }
  return false;
}

// The pointers point into the strings of patterns, so they stay valid only while patterns lives
// unchanged; empty patterns get a null pointer and length 0.
bool make_pattern_table(std::vector<const char*>* ptrs, std::vector<u32>* lens,
                        const std::vector<std::string>& patterns) {
  if (!ptrs || !lens) return false;
  // assign may throw bad_alloc; it is caught so the function returns false with both lists
  // emptied.
  try {
    ptrs->assign(patterns.size(), nullptr);
    lens->assign(patterns.size(), 0);
  } catch (const std::bad_alloc&) {
    ptrs->clear();
    lens->clear();
    return false;
  }
  for (size_t i = 0; i < patterns.size(); ++i) {
    (*lens)[i] = static_cast<u32>(patterns[i].size());
    (*ptrs)[i] = patterns[i].empty() ? nullptr : patterns[i].data();
  }
  // An empty pattern list gives false, though both tables are then validly empty.
  return !patterns.empty();
}

bool find_u16_values(std::vector<u64>* offsets, const u16* buf, u32 len, u16 value, u32 stride) {
  return find_values(offsets, buf, len, value, stride, false);
}

bool find_u32_values(std::vector<u64>* offsets, const u32* buf, u32 len, u32 value, u32 stride,
                     bool first_only) {
  return find_values(offsets, buf, len, value, stride, first_only);
}

bool find_u64_values(std::vector<u64>* offsets, const u64* buf, u32 len, u64 value, u32 stride,
                     bool first_only) {
  return find_values(offsets, buf, len, value, stride, first_only);
}

bool find_u64_values_packed(std::vector<u64>* offsets, const u8* buf, u32 len, u64 value,
                            bool first_only) {
  if (!offsets || !buf || len < 4) return false;
  // Written as at + 8 <= len: with len - 8 a buffer of 4 to 7 bytes would wrap around.
  for (u64 at = 0; at + sizeof(u64) <= len; at += 4) {
    if (load_value<u64>(buf, at) == value) {
      offsets->push_back(at);
      if (first_only) break;
    }
  }
  return !offsets->empty();
}

bool find_u32_value_set(std::vector<std::vector<u64>>* hits, const u32* buf, u32 len,
                        const std::vector<u32>& values, u32 stride, bool first_only) {
  return find_value_set(hits, buf, len, values, stride, first_only);
}

bool find_u64_value_set(std::vector<std::vector<u64>>* hits, const u64* buf, u32 len,
                        const std::vector<u64>& values, u32 stride, bool first_only) {
  return find_value_set(hits, buf, len, values, stride, first_only);
}

bool find_nonzero_blocks(std::vector<u64>* offsets, const u64* buf, u32 len, u32 block,
                         bool first_only, u64 base) {
  constexpr u32 min_block = 512;
  if (!offsets) return false;
  offsets->clear();
  // Blocks shorter than 512 bytes are raised to 512. Example: len 1536 and block 100 give three
  // 512-byte blocks.
  const u64 block_bytes = block < min_block ? min_block : block;
  if (!buf || len == 0 || block_bytes > len) return false;
  const u8* bytes = reinterpret_cast<const u8*>(buf);
  // Only whole blocks are scanned, so a trailing part shorter than a block is never looked at;
  // each block adds at most the offset of its first non-zero u64, and the result is true even when
  // every block was zero.
  for (u64 start = 0; start + block_bytes <= len; start += block_bytes) {
    for (u64 at = start; at + sizeof(u64) <= start + block_bytes; at += sizeof(u64)) {
      if (load_value<u64>(bytes, at) != 0) {
        offsets->push_back(base + at);
        break;
      }
    }
    if (first_only && !offsets->empty()) break;
  }
  return true;
}

bool extract_ascii_strings(const u8* buf, int len, u32 min_len, std::vector<std::string>* strings,
                           std::vector<u64>* offsets, u64 base, run_collection collect) {
  if (!buf || len < 1) return false;
  // With collect.append the outputs keep earlier results and new runs are added after them.
  if (!collect.append) empty_outputs(strings, offsets);
  extract_runs(buf, static_cast<u64>(len), min_len, strings, offsets, base,
               {.unit = 1, .include_ws = collect.include_ws, .skip_leading_punct = false}, false);
  return true;
}

bool extract_printable_strings(const u8* buf, int len, u32 min_len, std::vector<std::string>* strings,
                               std::vector<u64>* offsets, run_options runs) {
  // This variant and extract_utf16_strings_ex always clear the outputs, start offsets at 0 and
  // drop runs of only CR, LF and blanks.
  empty_outputs(strings, offsets);
  if (!buf || len < 1) return false;
  extract_runs(buf, static_cast<u64>(len), min_len, strings, offsets, 0,
               {.unit = 1, .include_ws = runs.include_ws, .skip_leading_punct = runs.skip_leading_punct}, true);
  return true;
}

bool extract_utf16_strings(const u8* buf, u32 len, u32 min_len, std::vector<std::string>* strings,
                           std::vector<u64>* offsets, u64 base, run_collection collect) {
  if (!buf || len < 1) return false;
  if (!collect.append) empty_outputs(strings, offsets);
  extract_runs(buf, len, min_len, strings, offsets, base,
               {.unit = 2, .include_ws = collect.include_ws, .skip_leading_punct = false}, false);
  return true;
}

bool extract_utf16_strings_ex(const u8* buf, u32 len, u32 min_len, std::vector<std::string>* strings,
                              std::vector<u64>* offsets, run_options runs) {
  empty_outputs(strings, offsets);
  if (!buf || len == 0) return false;
  extract_runs(buf, len, min_len, strings, offsets, 0,
               {.unit = 2, .include_ws = runs.include_ws, .skip_leading_punct = runs.skip_leading_punct}, true);
  return true;
}

bool find_word_in_ascii(const std::string& word, const u8* buf, u64 len,
                        std::vector<u64>* offsets, int base, bool append) {
  if (!offsets || !buf || len == 0) return false;
  if (!append) offsets->clear();
  // base is an int that may be negative; find_word_in_runs widens it through i64.
  find_word_in_runs(word, buf, len, 1, offsets, base);
  return !offsets->empty();
}

bool find_word_in_utf16(const std::string& word, const u8* buf, u64 len,
                        std::vector<u64>* offsets, int base, bool append) {
  if (!offsets || !buf || len == 0) return false;
  if (!append) offsets->clear();
  find_word_in_runs(word, buf, len, 2, offsets, base);
  // Returns true whenever the inputs were accepted, match or not, unlike find_word_in_ascii, so
  // the caller must check offsets for hits.
  return true;
}
