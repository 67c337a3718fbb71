// A comma-separated data row written straight from its line: one pass cuts each field and
// escapes it into the writer's record, where the dispatcher would cut the row into cells and the
// writer read each cell again to escape it. The fields come out as the row cut would give them
// (their quotes kept, a quote that opens a field running to the quote that closes it); a line
// whose cut needs more (blanks to trim, a quote left open, a CR, a control byte the writer
// leaves to the cut, missing or surplus fields) is refused, and the writer's caller cuts it.
#pragma once

#include <cstddef>
#include <string_view>

#include "framework/text/qz_byte_scan.h"

// Escape, the writer's escaping of a cell, gives the steps of the pass:
//   template <class Blocks> static void copy(const unsigned char* bytes, std::size_t& pos,
//                                            std::size_t length, char*& dst)
//     copies the bytes before the next comma, quote or byte of its own to dst, as
//     copy_to_first_of does, moving pos and dst past them;
//   static char* put_quote(char* dst): the escaped quote;
//   static bool put_special(const unsigned char* bytes, std::size_t& pos, std::size_t length,
//                           char*& dst)
//     the escaped form of the byte of its own at pos, moving pos past what it took; false for
//     a byte that only the cut may take;
// and for put_line_cells_marked:
//   static constexpr bool slash_paths: whether copy turns backslashes into slashes;
//   TELVAR_AVX2 static unsigned special_marks(__m256i block): bit k set where byte k of block
//     is one of its own, one that copy stops at besides commas and quotes.

// The field at pos of the length bytes at bytes, escaped to dst; pos moves past the comma that
// ends it, and ended tells whether one did. False for a field the cut must take.
template <class Escape, class Blocks>
[[gnu::always_inline]] inline bool put_line_field(const unsigned char* bytes, std::size_t& pos, std::size_t length,
                                                  char*& dst, bool& ended) {
  const std::size_t begin = pos;
  bool quoted = false;
  if (pos < length) {
    if (bytes[pos] == ' ' || bytes[pos] == '\t') return false;
    if (bytes[pos] == '"') {
      quoted = true;
      dst = Escape::put_quote(dst);
      ++pos;
    }
  }
  for (;;) {
    Escape::template copy<Blocks>(bytes, pos, length, dst);
    if (pos >= length) {
      if (quoted) return false;
      ended = false;
      break;
    }
    const unsigned char c = bytes[pos];
    if (c == ',') {
      if (!quoted) {
        ended = true;
        break;
      }
      *dst++ = ',';
      ++pos;
    } else if (c == '"') {
      dst = Escape::put_quote(dst);
      ++pos;
      // Inside the quotes that open the field two quotes stand for one; one alone closes them.
      if (quoted) {
        if (pos < length && bytes[pos] == '"') {
          dst = Escape::put_quote(dst);
          ++pos;
        } else {
          quoted = false;
        }
      }
    } else if (!Escape::put_special(bytes, pos, length, dst)) {
      return false;
    }
  }
  if (pos > begin && (bytes[pos - 1] == ' ' || bytes[pos - 1] == '\t')) return false;
  if (ended) ++pos;
  return true;
}

// The fields of the length bytes at bytes from the one at pos, the first-th of the line, to the
// last of `fields`, each written as open(dst, index), its escaped bytes (put_line_field) and
// close(dst), each of which returns the end of what it wrote. Returns the end of the whole, or
// null when a field needs the cut or the line has fewer or more fields.
template <class Escape, class Blocks, class Open, class Close>
[[gnu::always_inline]] inline char* put_line_cells_from(char* dst, const unsigned char* bytes, std::size_t length,
                                                        std::size_t pos, std::size_t first, std::size_t fields,
                                                        Open open, Close close) {
  bool ended = true;
  for (std::size_t i = first; i < fields; ++i) {
    if (!ended) return nullptr;
    dst = open(dst, i);
    if (!put_line_field<Escape, Blocks>(bytes, pos, length, dst, ended)) return nullptr;
    dst = close(dst);
  }
  return ended ? nullptr : dst;
}

// put_line_cells_from for a whole line.
template <class Escape, class Blocks, class Open, class Close>
[[gnu::always_inline]] inline char* put_line_cells(char* dst, std::string_view line, std::size_t fields, Open open,
                                                   Close close) {
  return put_line_cells_from<Escape, Blocks>(dst, reinterpret_cast<const unsigned char*>(line.data()), line.size(), 0,
                                             0, fields, open, close);
}

#if TELVAR_AVX2_PATH()

// The commas, quotes and bytes of Escape's own (Escape::special_marks) among the 64 bytes of a
// line from base, or the bytes up to its end; bit k for byte base + k.
struct line_window_marks {
  u64 commas;
  u64 quotes;
  u64 specials;
};

template <class Escape>
[[gnu::always_inline]] TELVAR_AVX2 inline line_window_marks mark_line_window(const unsigned char* bytes,
                                                                             std::size_t base, std::size_t length) {
  const std::size_t left = length - base;
  const __m256i low = load_block32(bytes + base, left);
  const __m256i high = left > 32 ? load_block32(bytes + base + 32, left - 32) : _mm256_setzero_si256();
  const __m256i comma = _mm256_set1_epi8(',');
  const __m256i quote = _mm256_set1_epi8('"');
  line_window_marks marks{
      u64{static_cast<u32>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, comma)))} |
          u64{static_cast<u32>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, comma)))} << 32,
      u64{static_cast<u32>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, quote)))} |
          u64{static_cast<u32>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, quote)))} << 32,
      u64{Escape::special_marks(low)} | u64{Escape::special_marks(high)} << 32};
  if (left < 64) {
    const u64 inside = (u64{1} << left) - 1;
    marks.commas &= inside;
    marks.quotes &= inside;
    marks.specials &= inside;
  }
  return marks;
}

// The field of the line from pos to end, for put_line_cells_marked: with special, one that
// holds a special byte, through put_line_field; else copied in whole blocks. False for a field
// the cut must take.
template <class Escape, class Open, class Close>
[[gnu::always_inline]] TELVAR_AVX2 inline bool put_marked_field(char*& dst, const unsigned char* bytes,
                                                                std::size_t length, std::size_t pos, std::size_t end,
                                                                bool special, std::size_t index, Open& open,
                                                                Close& close) {
  dst = open(dst, index);
  if (special) {
    bool ended = false;
    if (!put_line_field<Escape, avx2_blocks>(bytes, pos, length, dst, ended)) return false;
  } else {
    if (pos < end && (bytes[pos] == ' ' || bytes[pos] == '\t' || bytes[end - 1] == ' ' || bytes[end - 1] == '\t')) {
      return false;
    }
    for (std::size_t at = pos; at < end; at += 32) {
      avx2_blocks::store(bytes + at, length - at, Escape::slash_paths, dst + (at - pos));
    }
    dst += end - pos;
  }
  dst = close(dst);
  return true;
}

// put_line_cells on the AVX2 path. A line's commas, quotes and special bytes are marked 64
// bytes at a time first, so that where each field ends is known before it is copied: a field
// without a special byte is then copied in whole blocks, and the copy of one field does not
// wait for the scan of the one before. From the first window with a quote on, the fields go
// one by one (put_line_cells_from), as quotes decide where they end; so does a field with a
// special byte.
template <class Escape, class Open, class Close>
[[gnu::always_inline]] TELVAR_AVX2 inline char* put_line_cells_marked(char* dst, std::string_view line,
                                                                      std::size_t fields, Open open, Close close) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(line.data());
  const std::size_t length = line.size();
  std::size_t pos = 0;             // where the field being taken starts
  std::size_t index = 0;           // and its index
  bool special_before = false;     // that field has a special byte in an earlier window
  for (std::size_t base = 0; base < length; base += 64) {
    const line_window_marks marks = mark_line_window<Escape>(bytes, base, length);
    if (marks.quotes != 0) {
      return put_line_cells_from<Escape, avx2_blocks>(dst, bytes, length, pos, index, fields, open, close);
    }
    u64 specials = marks.specials;
    for (u64 commas = marks.commas; commas != 0; commas &= commas - 1) {
      const unsigned at = static_cast<unsigned>(__builtin_ctzll(commas));
      const u64 through = at == 63 ? ~u64{0} : (u64{2} << at) - 1;
      if (index + 1 >= fields ||
          !put_marked_field<Escape>(dst, bytes, length, pos, base + at, special_before || (specials & through) != 0,
                                    index, open, close)) {
        return nullptr;
      }
      specials &= ~through;
      special_before = false;
      pos = base + at + 1;
      ++index;
    }
    special_before = special_before || specials != 0;
  }
  if (index + 1 != fields ||
      !put_marked_field<Escape>(dst, bytes, length, pos, length, special_before, index, open, close)) {
    return nullptr;
  }
  return dst;
}

#endif
