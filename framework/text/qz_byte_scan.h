// Block scans over bytes, 16 a step on the SSE2 path and 32 on the AVX2 one (qz_simd.h): the
// escapers and the splitter find the first byte of a set with them. A scan reads no byte past
// the end of its text: a block that would cross the end is assembled from the bytes that are
// there, zeros after them. The one exception is the padded form (avx2_padded_blocks), which
// loads whole 32-byte blocks and so reads up to 31 bytes past its text's end: only a padded
// line (qz_padded_line.h) takes it, through run_line_in_chosen_form. A scan that stores whole
// blocks needs a block's width of room past what it writes (32 bytes covers both widths).
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "framework/text/qz_padded_line.h"
#include "framework/text/qz_simd.h"
#include "framework/text/qz_types.h"

#if TELVAR_USE_SSE2()

// The 16 bytes at p when left is 16 or more; otherwise the left (at least 1) bytes at p in the
// low bytes of the block, zeros above them. Reads nothing at or past p + left: the short block
// is put together from overlapping loads that end at the text's last byte.
inline __m128i load_block(const unsigned char* p, std::size_t left) {
  if (left >= 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  u64 low = 0;
  u64 high = 0;
  if (left > 8) {
    std::memcpy(&low, p, 8);
    std::memcpy(&high, p + left - 8, 8);
    high >>= 8 * (16 - left);  // keep bytes 8 to left - 1
  } else if (left >= 4) {
    u32 first = 0;
    u32 last = 0;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + left - 4, 4);
    low = u64{first} | u64{last} << (8 * (left - 4));
  } else {
    low = u64{p[0]} | u64{p[left / 2]} << (8 * (left / 2)) | u64{p[left - 1]} << (8 * (left - 1));
  }
  return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

// Bit k set where byte k of block is one of Set.
template <char... Set>
inline unsigned bytes_in_set(__m128i block) {
  __m128i hits = _mm_setzero_si128();
  ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Set)))), ...);
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}

// block with every backslash made a slash, as paths are written on the page.
inline __m128i backslashes_to_slashes(__m128i block) {
  const __m128i is_backslash = _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'));
  return _mm_xor_si128(block, _mm_and_si128(is_backslash, _mm_set1_epi8('\\' ^ '/')));
}

#endif

// The number of bytes of a block of width bytes before its first special one: mask marks the
// specials (bit k: byte k) and left bytes remain in the text, whose end stops the count as a
// special would. width when the block is whole and clean.
inline unsigned clean_bytes(unsigned mask, std::size_t left, unsigned width = 16) {
  if (left < width) mask |= 1u << left;
  return mask != 0 ? static_cast<unsigned>(__builtin_ctz(mask)) : width;
}

// The marks one step of a block scan returns: bit k of in_set for byte k of the block being
// one of the scan's set, of below_floor for byte k being below the scan's floor as a signed
// char (floor 0: the bytes from 0x80 on; 0x20: those and the control characters).
struct block_marks {
  unsigned in_set;
  unsigned below_floor;
};

// No byte is below this floor.
constexpr char no_floor = CHAR_MIN;

// The marks of a block scan that tells the bytes of its set apart: bit k of each[i] for byte k
// of the block being the set's i-th character, of control for byte k being below 0x20 (bytes
// from 0x80 on are not).
template <std::size_t Count>
struct block_marks_each {
  std::array<unsigned, Count> each;
  unsigned control;
};

// The steps of a block scan, one type per block width: width, store (the block of the left
// bytes at src, at least 1, stored whole at dst, each backslash made a slash with
// slash_paths), store_and_mark<Floor, Set...> (store, and the marks of the block's bytes),
// store_and_find<Floor, Set...> (store, and the marks in_set | below_floor as one) and
// tail, the steps that finish a text shorter than a block (most cells are), and
// store_and_mark_each<Set...> (store, and the block_marks_each of the block's bytes; the bytes
// past the text's end are marked as a padded or a short load gives them). Vectors never cross
// their calls, so that code for any processor may call the AVX2 forms.
#if TELVAR_USE_SSE2()

struct sse2_blocks {
  static constexpr unsigned width = 16;
  using tail = sse2_blocks;

  static void store(const unsigned char* src, std::size_t left, bool slash_paths, char* dst) {
    const __m128i block = load_block(src, left);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), slash_paths ? backslashes_to_slashes(block) : block);
  }
  template <char Floor, char... Set>
  static block_marks store_and_mark(const unsigned char* src, std::size_t left, bool slash_paths, char* dst) {
    const __m128i block = load_block(src, left);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), slash_paths ? backslashes_to_slashes(block) : block);
    unsigned below = 0;
    if constexpr (Floor == 0) {
      below = static_cast<unsigned>(_mm_movemask_epi8(block));
    } else if constexpr (Floor != no_floor) {
      below = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(block, _mm_set1_epi8(Floor))));
    }
    return {bytes_in_set<Set...>(block), below};
  }
  template <char Floor, char... Set>
  static unsigned store_and_find(const unsigned char* src, std::size_t left, bool slash_paths, char* dst) {
    const __m128i block = load_block(src, left);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), slash_paths ? backslashes_to_slashes(block) : block);
    // The high bit of each byte marks it; a byte from 0x80 on has its own.
    __m128i hits = _mm_setzero_si128();
    if constexpr (Floor == 0) {
      hits = block;
    } else if constexpr (Floor != no_floor) {
      hits = _mm_cmplt_epi8(block, _mm_set1_epi8(Floor));
    }
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Set)))), ...);
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  }
  template <char... Set>
  static block_marks_each<sizeof...(Set)> store_and_mark_each(const unsigned char* src, std::size_t left, char* dst) {
    const __m128i block = load_block(src, left);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), block);
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(block));
    const unsigned below = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(block, _mm_set1_epi8(0x20))));
    return {{bytes_in_set<Set>(block)...}, below & ~high};
  }
};

#endif

#if TELVAR_AVX2_PATH()

// 32 bytes of value Byte, aligned for a block load.
template <char Byte, std::size_t... Index>
constexpr std::array<char, sizeof...(Index)> filled_bytes(std::index_sequence<Index...>) {
  return {{(static_cast<void>(Index), Byte)...}};
}
template <char Byte>
struct filled_block {
  alignas(32) static constexpr std::array<char, 32> bytes = filled_bytes<Byte>(std::make_index_sequence<32>{});
};
// Where the block of bytes of value Byte is, hidden from the optimiser: compiling for AVX2,
// GCC builds such a constant from a general register at every scan (three instructions each),
// where one load from the table does.
template <char Byte>
inline const void* block_of() {
  const void* at = filled_block<Byte>::bytes.data();
  asm("" : "+r"(at));
  return at;
}

// The 32-byte form of load_block: the bytes past the text's end are zeros, none is read.
TELVAR_AVX2 inline __m256i load_block32(const unsigned char* p, std::size_t left) {
  if (left >= 32) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m128i high = left > 16 ? load_block(p + 16, left - 16) : _mm_setzero_si128();
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load_block(p, left)), high, 1);
}

template <char Byte>
TELVAR_AVX2 inline __m256i set_block32() {
  return _mm256_load_si256(static_cast<const __m256i*>(block_of<Byte>()));
}

// With Padded, for the text of a padded line alone (padded_line::slack_bytes readable past its
// end): a block is loaded whole even where the text ends inside it, so that a step at the text's
// last byte reads 31 bytes past it, which are ignored; the text's last bytes take 32-byte steps
// too.
template <bool Padded>
struct avx2_blocks_of {
  static constexpr unsigned width = 32;
  // A short block put together from pieces costs more than the 16-byte steps over it.
  using tail = std::conditional_t<Padded, avx2_blocks_of, sse2_blocks>;

  TELVAR_AVX2 static __m256i load(const unsigned char* src, std::size_t left) {
    if constexpr (Padded) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    return load_block32(src, left);
  }

  TELVAR_AVX2 static __m256i turned(__m256i block, bool slash_paths) {
    if (!slash_paths) return block;
    const __m256i is_backslash = _mm256_cmpeq_epi8(block, set_block32<'\\'>());
    return _mm256_xor_si256(block, _mm256_and_si256(is_backslash, set_block32<'\\' ^ '/'>()));
  }
  TELVAR_AVX2 static void store(const unsigned char* src, std::size_t left, bool slash_paths, char* dst) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), turned(load(src, left), slash_paths));
  }
  template <char Floor, char... Set>
  TELVAR_AVX2 static block_marks store_and_mark(const unsigned char* src, std::size_t left, bool slash_paths,
                                                char* dst) {
    const __m256i block = load(src, left);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), turned(block, slash_paths));
    __m256i hits = _mm256_setzero_si256();
    ((hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(block, set_block32<Set>()))), ...);
    unsigned below = 0;
    if constexpr (Floor == 0) {
      below = static_cast<unsigned>(_mm256_movemask_epi8(block));
    } else if constexpr (Floor != no_floor) {
      below = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(set_block32<Floor>(), block)));
    }
    return {static_cast<unsigned>(_mm256_movemask_epi8(hits)), below};
  }
  template <char Floor, char... Set>
  TELVAR_AVX2 static unsigned store_and_find(const unsigned char* src, std::size_t left, bool slash_paths, char* dst) {
    const __m256i block = load(src, left);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), turned(block, slash_paths));
    // The high bit of each byte marks it; a byte from 0x80 on has its own.
    __m256i hits = _mm256_setzero_si256();
    if constexpr (Floor == 0) {
      hits = block;
    } else if constexpr (Floor != no_floor) {
      hits = _mm256_cmpgt_epi8(set_block32<Floor>(), block);
    }
    ((hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(block, set_block32<Set>()))), ...);
    return static_cast<unsigned>(_mm256_movemask_epi8(hits));
  }
  template <char... Set>
  TELVAR_AVX2 static block_marks_each<sizeof...(Set)> store_and_mark_each(const unsigned char* src,
                                                                          std::size_t left, char* dst) {
    const __m256i block = load(src, left);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), block);
    const unsigned high = static_cast<unsigned>(_mm256_movemask_epi8(block));
    const unsigned below = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(set_block32<0x20>(), block)));
    return {{static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, set_block32<Set>())))...},
            below & ~high};
  }
};
using avx2_blocks = avx2_blocks_of<false>;
using avx2_padded_blocks = avx2_blocks_of<true>;
static_assert(padded_line::slack_bytes >= avx2_padded_blocks::width - 1,
              "a padded step at a line's last byte reads within its slack");

#endif

// Copies the bytes from pos to the first one of Set or below Floor (or to length) to dst, a
// block of Blocks a step, each backslash made a slash with slash_paths; moves pos and dst past
// them. Whole blocks are stored: dst needs Blocks::width bytes of room past the bytes copied.
// Always inlined, so that in a function compiled for AVX2 the AVX2 steps are inlined too.
template <class Blocks, char Floor, char... Set>
[[gnu::always_inline]] inline void copy_to_first_of(const unsigned char* bytes, std::size_t& pos,
                                                    std::size_t length, bool slash_paths, char*& dst) {
  using tail = typename Blocks::tail;
  while (pos < length) {
    const std::size_t left = length - pos;
    if constexpr (!std::is_same_v<tail, Blocks>) {
      if (left < Blocks::width) return copy_to_first_of<tail, Floor, Set...>(bytes, pos, length, slash_paths, dst);
    }
    const unsigned marks = Blocks::template store_and_find<Floor, Set...>(bytes + pos, left, slash_paths, dst);
    const unsigned clean = clean_bytes(marks, left, Blocks::width);
    pos += clean;
    dst += clean;
    if (clean < Blocks::width) return;
  }
}

// The form an escaper takes for a text of length bytes: the chosen one, except that a text
// shorter than an AVX2 block takes the SSE2 form, whose steps the AVX2 form would take over it
// too, without the cost of entering code compiled for AVX2.
inline scan_path escape_path(std::size_t length) {
  const scan_path path = chosen_scan_path();
  return path == scan_path::avx2 && length < 32 ? scan_path::sse2 : path;
}

// The steps of a scan's scalar form, for Form::run<scalar_steps>.
struct scalar_steps {};

#if TELVAR_AVX2_PATH()
// Form::run<Steps>(args...) compiled for AVX2.
template <class Form, class Steps, class... Args>
TELVAR_AVX2 auto run_in_avx2(Args... args) {
  return Form::template run<Steps>(args...);
}
#endif

// Form::run<Steps>(args...) over the steps of path: avx2_blocks, sse2_blocks, or scalar_steps on
// the scalar path (and on a path this build has no form of). Form::run is always inlined, so
// that each form is compiled whole for its own instructions.
template <class Form, class... Args>
auto run_in_form([[maybe_unused]] scan_path path, Args... args) {
#if TELVAR_AVX2_PATH()
  if (path == scan_path::avx2) return run_in_avx2<Form, avx2_blocks>(args...);
#endif
#if TELVAR_USE_SSE2()
  if (path == scan_path::sse2) return Form::template run<sse2_blocks>(args...);
#endif
  return Form::template run<scalar_steps>(args...);
}

// Form::run<Steps>(line.text(), args...) in the chosen form (run_in_form), in whole 32-byte
// blocks (avx2_padded_blocks) where that form is AVX2 and line is padded: the one way to the
// padded form.
template <class Form, class... Args>
auto run_line_in_chosen_form(padded_line line, Args... args) {
  const scan_path path = chosen_scan_path();
#if TELVAR_AVX2_PATH()
  if (path == scan_path::avx2 && line.padded()) return run_in_avx2<Form, avx2_padded_blocks>(line.text(), args...);
#endif
  return run_in_form<Form>(path, line.text(), args...);
}

// Escaper::escape<Steps> as a form for run_in_form.
template <class Escaper>
struct escape_form {
  template <class Steps>
  [[gnu::always_inline]] static char* run(char* dst, const char* text, std::size_t length, bool slash_paths) {
    return Escaper::template escape<Steps>(dst, text, length, slash_paths);
  }
};

// Escapes the length bytes at text to dst in the form escape_path(length) gives; returns the end
// of what was written. Escaper::escape<Steps> is the escaper over scalar_steps or a block type,
// always inlined so that each form is compiled whole for its own instructions.
template <class Escaper>
char* escape_in_chosen_form(char* dst, const char* text, std::size_t length, bool slash_paths) {
  return run_in_form<escape_form<Escaper>>(escape_path(length), dst, text, length, slash_paths);
}
