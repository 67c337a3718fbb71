// The chunked line reader of uni::fileio. The unfinished end of each chunk is kept as raw
// bytes and the next chunk is read right behind it, so every line is cut, stripped of
// CRs, trimmed and tested for emptiness only once it is complete: the lines come out the
// same whatever the chunk size.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/io/uni_fileio.h"
#include "framework/text/qz_simd.h"
#include "framework/text/qz_split.h"
#include "framework/text/uni_unicode.h"

namespace uni {

namespace {

static_assert(std::endian::native == std::endian::little,
              "UTF-16LE sources are read straight into native 16-bit units");

// A buffer that a long line made grow beyond this many chunks goes back to the size of a chunk
// once the line is cut out of it, before the line is handed on.
constexpr u64 shrink_above_chunks = 4;
// An unfinished line longer than this (or than a quarter of the line limit) is measured before
// more of it is held: the reading runs on to its LF through one chunk of room, so that a line too
// long is told without its bytes ever being held, and one that fits gets its room at once.
constexpr u64 measure_lines_above = u64(64) << 20;

fileio::status_line progress_line;

bool is_high_surrogate(u16 unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The reader's bytes: the carried unfinished line, then the fresh bytes behind it. The room
// grows by realloc, neither zeroed nor copied: the system moves the pages of a large block, so
// that a long line never stands twice while its room grows. Running out of memory throws, as
// everywhere in a run.
class line_buffer {
 public:
  line_buffer() = default;
  line_buffer(const line_buffer&) = delete;
  line_buffer& operator=(const line_buffer&) = delete;
  ~line_buffer() { std::free(bytes_); }

  u8* data() { return bytes_; }
  u64 size() const { return size_; }
  // The room becomes `size` bytes (1 at least); the bytes that fit stay. The allocation goes
  // fileio::view_slack_bytes further, so that a scan may read that far past any line in the room.
  void resize(u64 size) {
    void* moved = std::realloc(bytes_, std::max<u64>(size, 1) + fileio::view_slack_bytes);
    if (moved == nullptr) throw std::bad_alloc();
    bytes_ = static_cast<u8*>(moved);
    size_ = size;
  }
  // Room for at least `needed` bytes, doubling up to `most` so that a long line read in small
  // chunks is not moved over and over.
  void reserve(u64 needed, u64 most) {
    if (size_ < needed) resize(std::max(needed, std::min(size_ * 2, most)));
  }

 private:
  u8* bytes_ = nullptr;
  u64 size_ = 0;
};

// The length of the unfinished line whose first `carry` bytes are held, the rest of it read on
// from `from` in chunks through `room` (a chunk long): the bytes before its LF, or before the end
// of the file; a count above `limit` once it is known to be longer. A read that fails and an end
// of the file before `file_size` set reading's end, as they do when the line's bytes are read to
// be held (the reads are the same).
u64 measure_line(fileio& file, line_buffer& room, u32 chunk, u64 from, u64 file_size, u64 carry, u64 limit,
                 fileio::line_reading& reading) {
  u64 length = carry;
  for (u64 at = from; at < file_size && length <= limit;) {
    u32 got = static_cast<u32>(std::min<u64>(chunk, file_size - at));
    if (!file.read_at(room.data(), got, at)) {
      reading.how = fileio::line_reading::end::read_failed;
      reading.error = file.error;
      break;
    }
    if (got == 0) {
      reading.how = fileio::line_reading::end::cut_short;
      break;
    }
    if (const void* lf = std::memchr(room.data(), '\n', got)) return length + static_cast<u64>(static_cast<const u8*>(lf) - room.data());
    length += got;
    at += got;
  }
  return length;
}

// "2 GiB", "64 KiB", "100 bytes": a count of bytes as a message gives it.
std::string byte_count_text(u64 bytes) {
  static constexpr struct {
    u64 size;
    const char* unit;
  } units[] = {{u64(1) << 30, " GiB"}, {u64(1) << 20, " MiB"}, {u64(1) << 10, " KiB"}};
  for (const auto& unit : units) {
    if (bytes >= unit.size && bytes % unit.size == 0) return std::to_string(bytes / unit.size) + unit.unit;
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Turns UTF-16LE bytes into UTF-8. A high surrogate or an odd byte at the end of a chunk
// waits for the next chunk; at the end of the file, and wherever a surrogate has no
// partner, U+FFFD stands in its place and the conversion goes on.
class utf16_decoder {
 public:
  void reserve(u32 chunk) {
    units_.resize(chunk / 2 + 2);
    text_.reserve(chunk / 2 * 3 + 256);
  }
  // Where the next `count` raw bytes go, behind what waits from the previous chunk.
  char* input(u32 count) {
    u64 needed_units = (pending_bytes_ + count + 1) / 2;
    if (units_.size() < needed_units) units_.resize(needed_units);
    return reinterpret_cast<char*>(units_.data()) + pending_bytes_;
  }
  // Converts the pending bytes plus `count` fresh ones; the result is text().
  void convert(u32 count, bool at_end) {
    u64 total_bytes = pending_bytes_ + count;
    size_t whole_units = total_bytes / 2;
    size_t usable = whole_units;
    if (!at_end && usable > 0 && is_high_surrogate(units_[usable - 1])) --usable;
    text_.clear();
    if (usable > 0) utf16_to_utf8_replacing(text_, units_.data(), usable * 2);
    // An odd byte left at the very end of the file is not a character.
    pending_bytes_ = at_end ? 0 : total_bytes - usable * 2;
    if (pending_bytes_ > 0) {
      char* raw = reinterpret_cast<char*>(units_.data());
      std::memmove(raw, raw + usable * 2, pending_bytes_);
    }
  }
  const std::string& text() const { return text_; }

 private:
  std::vector<u16> units_;
  u64 pending_bytes_ = 0;
  std::string text_;
};

// Views of the LF-ended lines at the start of the length bytes, each with its LF, into views
// (replaced). Returns the bytes they take. Lines are short next to a read: the LFs of 64 bytes
// are marked at once and taken bit by bit, where a search per line costs a call per line.
u64 whole_line_views(std::vector<std::string_view>& views, const u8* bytes, u64 length) {
  views.clear();
  const char* text = reinterpret_cast<const char*>(bytes);
  u64 start = 0;    // where the next line starts
  u64 scanned = 0;  // the bytes searched for LFs so far
#if TELVAR_USE_SSE2()
  const __m128i lf = _mm_set1_epi8('\n');
  for (; length - scanned >= 64; scanned += 64) {
    u64 lfs = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + scanned + 16 * k));
      lfs |= u64{static_cast<u32>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)))} << (16 * k);
    }
    for (; lfs != 0; lfs &= lfs - 1) {
      const u64 end = scanned + static_cast<u64>(std::countr_zero(lfs)) + 1;
      views.emplace_back(text + start, end - start);
      start = end;
    }
  }
#endif
  while (scanned < length) {
    const void* lf_at = std::memchr(text + scanned, '\n', length - scanned);
    if (lf_at == nullptr) break;
    const u64 end = static_cast<u64>(static_cast<const char*>(lf_at) - text) + 1;
    views.emplace_back(text + start, end - start);
    start = scanned = end;
  }
  return start;
}

}  // namespace

void fileio::set_status_line(status_line target) { progress_line = target; }

std::string fileio::line_reading::reason() const {
  switch (how) {
    case end::read_failed: {
      const std::string text = error_text(error);
      return text.empty() ? "a read failed" : text;
    }
    case end::cut_short:
      return "it became shorter while it was read";
    case end::line_too_long:
      return "line " + std::to_string(line) + " is longer than " + byte_count_text(max_line_bytes);
    default:
      return std::string();
  }
}

fileio::line_reading fileio::read_lines(line_sink* sink, line_view_sink* view_sink, const line_options& options) {
  line_reading reading;
  if (!is_open() || !text_mode || (sink == nullptr && view_sink == nullptr)) {
    reading.how = line_reading::end::refused;
    return reading;
  }
  const line_cut_options cut{.trim = options.trim, .skip_empty = options.skip_empty};
  const bool skip_empty = options.skip_empty;
  const bool show_progress = options.show_progress;
  const u64 max_lines = options.max_lines;
  const bool keep_line_ends = options.keep_line_ends || view_sink != nullptr;
  const u32 chunk_bytes = options.chunk_bytes != 0 ? options.chunk_bytes : default_chunk_bytes;
  const u64 line_limit = std::min(options.max_line_bytes, default_max_line_bytes);
  // Reads are bounded by the cached size, which must be the size the loop walks to.
  const u64 file_size = refresh_size();
  // A line that ends in the chunk it began in is shorter than the limit (in UTF-8 too, 3 bytes
  // for 2), so only a line carried over from chunk to chunk need be measured; and the longest
  // line with a chunk stays within the 4 GiB the line splitter walks.
  const u32 chunk = static_cast<u32>(std::min<u64>({file_size, chunk_bytes, std::max<u64>(line_limit / 2, 2)}));
  // The most the buffer holds: the longest line and a chunk, in its UTF-8 form when the chunk is
  // UTF-16.
  const u64 most_buffered = line_limit + u64(chunk) * 2 + 16;

  line_buffer work;
  std::vector<std::string> lines;
  std::vector<std::string_view> views;
  utf16_decoder utf16;
  work.resize(static_cast<u64>(chunk) + 1);

  // The mark is looked for in the file's first bytes, so a chunk smaller than the mark
  // cannot hide it.
  u64 offset = 0;
  bool is_utf16 = false;
  if (options.detect_bom && file_size >= 2) {
    u8 mark[3] = {};
    u32 got = static_cast<u32>(std::min<u64>(file_size, sizeof mark));
    if (!read_at(mark, got, 0)) {
      reading.how = line_reading::end::read_failed;
      reading.error = error;
      return reading;
    }
    if (got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
      is_utf16 = true;
      offset = 2;
    } else if (got >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
      offset = 3;
    }
  }
  if (is_utf16) utf16.reserve(chunk);

  const u64 measure_above = std::min(measure_lines_above, line_limit / 4);
  line_buffer measure_room;

  u64 carry = 0;
  bool carry_measured = false;  // the carried line is known to fit, its room reserved
  u64 delivered = 0;
  u64 lines_ended = 0;  // the LFs before the carried line, for the number of a line too long
  while (offset < file_size) {
    if (max_lines != all_lines && delivered >= max_lines) break;
    const u64 chunk_offset = offset;
    u32 got = static_cast<u32>(std::min<u64>(chunk, file_size - offset));
    u8* target = nullptr;
    if (is_utf16) {
      target = reinterpret_cast<u8*>(utf16.input(got));
    } else {
      work.reserve(carry + got + 1, most_buffered);
      target = work.data() + carry;
    }
    if (!read_at(target, got, offset)) {
      reading.how = line_reading::end::read_failed;
      reading.error = error;
      break;
    }
    // The file ends before the end it had: it was cut while it was read.
    if (got == 0) {
      reading.how = line_reading::end::cut_short;
      break;
    }
    offset += got;
    const bool at_end = offset >= file_size;

    u64 length = carry + got;
    if (is_utf16) {
      utf16.convert(got, at_end);
      const std::string& text = utf16.text();
      work.reserve(carry + text.size() + 1, most_buffered);
      std::memcpy(work.data() + carry, text.data(), text.size());
      length = carry + text.size();
    }
    u8* const bytes = work.data();
    // The end of the file ends the last line as an LF would; a line kept whole does not get
    // that LF.
    const bool lf_added = at_end && length > 0 && bytes[length - 1] != '\n';
    if (lf_added) bytes[length++] = '\n';

    // Only the fresh bytes can hold the LF that completes a line.
    const void* first_lf = length > carry ? std::memchr(bytes + carry, '\n', length - carry) : nullptr;
    u32 consumed = 0;
    u64 count = 0;
    if (first_lf != nullptr) {
      // The carried line ends here, longer than a line may be: nothing from it on is delivered.
      if (static_cast<u64>(static_cast<const u8*>(first_lf) - bytes) > line_limit) {
        reading.how = line_reading::end::line_too_long;
        break;
      }
      if (view_sink != nullptr) {
        consumed = static_cast<u32>(whole_line_views(views, bytes, length));
        if (lf_added) views.back().remove_suffix(1);
        count = views.size();
      } else {
        if (keep_line_ends) {
          split_buffer_whole_lines(consumed, lines, bytes, static_cast<u32>(length));
          if (lf_added) lines.back().pop_back();
        } else {
          split_buffer_lines(consumed, lines, bytes, static_cast<u32>(length), cut);
        }
        count = lines.size();
      }
      // Left-out empty lines have numbers too.
      lines_ended += skip_empty && !keep_line_ends ? static_cast<u64>(std::count(bytes, bytes + consumed, '\n')) : count;
    }
    carry = length - consumed;
    if (consumed > 0) carry_measured = false;
    // The carried line moves to the front of the buffer, and the room a long line took goes back,
    // once no line handed on points into the buffer: copied lines go before that is done, so
    // that the line and what is made of it never stand beside it; views after.
    auto move_carry = [&] {
      if (consumed > 0 && carry > 0) std::memmove(bytes, bytes + consumed, carry);
      if (consumed > 0 && work.size() > shrink_above_chunks * (static_cast<u64>(chunk) + 1) &&
          carry + chunk + 1 <= work.size() / 2) {
        work.resize(carry + chunk + 1);
      }
    };
    if (view_sink == nullptr) move_carry();

    bool stop = false;
    const u64 in_chunk = count;
    if (count > 0) {
      if (max_lines != all_lines && delivered + count >= max_lines) {
        count = max_lines - delivered;
        stop = true;
      }
      // A callback that takes nothing more ends the loop: the rest of the file is not read.
      if (view_sink != nullptr) {
        const line_room room = line_room::over({reinterpret_cast<const char*>(bytes), work.size() + view_slack_bytes});
        if (view_sink->take(*this, views, static_cast<u32>(count), chunk_offset, room) == 0) stop = true;
      } else {
        if (sink->take(*this, lines, static_cast<u32>(count), chunk_offset) == 0) stop = true;
        // Only a chunk's first line can be longer than a chunk (it began in an earlier one): the
        // room of a long one goes back rather than staying with the lines for the rest of the file.
        if (lines[0].capacity() > shrink_above_chunks * static_cast<u64>(chunk)) std::string().swap(lines[0]);
      }
    }
    if (view_sink != nullptr) move_carry();

    if (show_progress && progress_line.print != nullptr) {
      float share = max_lines == all_lines
                        ? static_cast<float>(chunk_offset) / static_cast<float>(file_size)
                        : static_cast<float>(delivered + in_chunk) / static_cast<float>(max_lines);
      char text[32];
      std::snprintf(text, sizeof text, "percent done %d\n", static_cast<int>(share * 100.0f));
      progress_line.print(text);
    }
    delivered += count;
    if (stop) break;
    // The unfinished line is already longer than a line may be: the rest of it is not read.
    if (carry > line_limit) {
      reading.how = line_reading::end::line_too_long;
      break;
    }
    // A UTF-16 line is as long as its UTF-8 form: it is held as it is read.
    if (carry > measure_above && !carry_measured && !is_utf16) {
      if (measure_room.size() < chunk) measure_room.resize(chunk);
      const u64 line_bytes = measure_line(*this, measure_room, chunk, offset, file_size, carry, line_limit, reading);
      if (!reading.whole()) break;
      if (line_bytes > line_limit) {
        reading.how = line_reading::end::line_too_long;
        break;
      }
      // The line, the chunk its LF comes in and the LF added at the end of the file.
      if (work.size() < line_bytes + chunk + 1) work.resize(line_bytes + chunk + 1);
      carry_measured = true;
    }
  }
  if (reading.how == line_reading::end::line_too_long) {
    reading.line = lines_ended + 1;
    reading.max_line_bytes = line_limit;
  }
  if (show_progress && progress_line.clear != nullptr) progress_line.clear();
  return reading;
}

}  // namespace uni
