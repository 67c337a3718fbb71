// The chunked line reader of uni::fileio. The unfinished end of each chunk is kept as raw
// bytes and the next chunk is read right behind it, so every line is cut, stripped of
// CRs, trimmed and tested for emptiness only once it is complete: the lines come out the
// same whatever the chunk size. A line source reads the chunks (mark, UTF-16, the buffer's
// growth, the line limit); one loop hands the lines of each chunk on through one of two sinks,
// as views into the buffer or as copies.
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


// The bytes of one reading, a chunk at a time, as UTF-8 text whose lines may be cut: the mark at
// the start left out, UTF-16 turned into UTF-8, the buffer grown for a long line (measured first
// when it is very long) and the line limit kept. The buffer holds the carried unfinished line,
// then the fresh bytes of the chunk behind it; the end of the file ends a last line without LF
// with one.
//
// The carry moves in one place only: release() moves it to the front and gives back the room a
// long line took. Once a chunk is cut (cut_at), the bytes before the carry still hold its lines,
// and views handed on point into them; read_chunk() releases before it reads, so the next chunk
// always lands right behind the carry, whoever handed what on. A caller that copies the lines
// releases early, before it hands them on, so that a long line never stands in the buffer beside
// its copy while the callback runs; one that hands views on leaves the release to the next read.
class line_source {
 public:
  line_source(fileio& file, const fileio::line_options& options, fileio::line_reading& reading);
  line_source(const line_source&) = delete;
  line_source& operator=(const line_source&) = delete;

  // Looks for a mark in the file's first bytes, so that a chunk smaller than the mark cannot hide
  // it: FF FE makes the text UTF-16LE, EF BB BF is left out. False when that read fails.
  bool detect_mark();
  // The file holds bytes not read yet.
  bool more() const { return offset_ < file_size_; }
  // Releases the last chunk, then reads the next one behind the carried line. False when the
  // reading ends here, the reading's result saying why: a read failed, the file was cut, or a
  // line is longer than the limit.
  bool read_chunk();
  // The first `consumed` bytes of the chunk were cut into lines; the rest is the carried line.
  void cut_at(u64 consumed);
  // Moves the carried line to the front of the buffer once nothing handed on points before it,
  // and gives back the room a long line took; nothing more until the next cut.
  void release();

  // The chunk: the carried line, then the fresh bytes, LF-ended at the end of the file.
  u8* bytes() { return work_.data(); }
  u64 length() const { return length_; }
  // The LF that ends the chunk was added at the end of the file; a line kept whole loses it.
  bool lf_added() const { return lf_added_; }
  // A line ends in the chunk.
  bool has_line() const { return has_line_; }
  // Where the chunk's fresh bytes lie in the file.
  u64 chunk_offset() const { return chunk_offset_; }
  u32 chunk() const { return chunk_; }
  u64 file_size() const { return file_size_; }
  u64 line_limit() const { return line_limit_; }
  // The buffer the chunk's lines view, with the slack a scan may read past its last byte.
  line_room room() {
    return line_room::over(
        {reinterpret_cast<const char*>(work_.data()), work_.size() + fileio::view_slack_bytes});
  }

 private:
  // Reads `got` bytes at `at` into `into`, `got` becoming the count read; false, the reading's
  // result set, when the read fails or the file ends before the size it had.
  bool read_more(u8* into, u32& got, u64 at);
  // Reads the chunk's fresh bytes behind the carry (as UTF-8); false when the reading ends.
  bool read_fresh();
  // Checks the carried line before more of it is read: false when it is already longer than a
  // line may be, or measured so; a line long enough to be measured gets its whole room at once.
  bool carry_fits();
  // The length of the carried line: the bytes before its LF, or before the end of the file, read
  // on from the offset through a room a chunk long; a count above the limit once it is known to
  // be longer.
  u64 measure_carried_line();
  bool read_failed() {
    reading_.how = fileio::line_reading::end::read_failed;
    reading_.error = file_.error;
    return false;
  }
  bool too_long() {
    reading_.how = fileio::line_reading::end::line_too_long;
    return false;
  }

  fileio& file_;
  fileio::line_reading& reading_;
  const u64 line_limit_;
  // Reads are bounded by the cached size, which must be the size the reading walks to.
  const u64 file_size_;
  const u32 chunk_;
  // The most the buffer holds: the longest line and a chunk, in its UTF-8 form when the chunk is
  // UTF-16.
  const u64 most_buffered_;
  const u64 measure_above_;
  line_buffer work_;
  line_buffer measure_room_;
  utf16_decoder utf16_;
  bool is_utf16_ = false;
  u64 offset_ = 0;  // where the next chunk starts in the file
  u64 chunk_offset_ = 0;
  u64 length_ = 0;    // the chunk's bytes in work_
  u64 carry_ = 0;     // the carried line's bytes: at the front once released, else behind consumed_
  u64 consumed_ = 0;  // the bytes before the carry, not released yet
  bool carry_measured_ = false;  // the carried line is known to fit, its room reserved
  bool lf_added_ = false;
  bool has_line_ = false;
};

// A line that ends in the chunk it began in is shorter than the limit (in UTF-8 too, 3 bytes for
// 2), so only a line carried over from chunk to chunk need be measured; and the longest line with
// a chunk stays within the 4 GiB the line splitter walks.
line_source::line_source(fileio& file, const fileio::line_options& options, fileio::line_reading& reading)
    : file_(file),
      reading_(reading),
      line_limit_(std::min(options.max_line_bytes, fileio::default_max_line_bytes)),
      file_size_(file.refresh_size()),
      chunk_(static_cast<u32>(
          std::min<u64>({file_size_, options.chunk_bytes != 0 ? options.chunk_bytes : fileio::default_chunk_bytes,
                         std::max<u64>(line_limit_ / 2, 2)}))),
      most_buffered_(line_limit_ + u64(chunk_) * 2 + 16),
      measure_above_(std::min(measure_lines_above, line_limit_ / 4)) {
  work_.resize(static_cast<u64>(chunk_) + 1);
}

bool line_source::detect_mark() {
  if (file_size_ < 2) return true;
  u8 mark[3] = {};
  u32 got = static_cast<u32>(std::min<u64>(file_size_, sizeof mark));
  if (!file_.read_at(mark, got, 0)) return read_failed();
  if (got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
    is_utf16_ = true;
    offset_ = 2;
    utf16_.reserve(chunk_);
  } else if (got >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
    offset_ = 3;
  }
  return true;
}

bool line_source::read_more(u8* into, u32& got, u64 at) {
  if (!file_.read_at(into, got, at)) return read_failed();
  // The file ends before the end it had: it was cut while it was read.
  if (got == 0) {
    reading_.how = fileio::line_reading::end::cut_short;
    return false;
  }
  return true;
}

bool line_source::read_chunk() {
  release();
  if (!carry_fits() || !read_fresh()) return false;
  u8* const bytes = work_.data();
  // The end of the file ends the last line as an LF would.
  lf_added_ = offset_ >= file_size_ && length_ > 0 && bytes[length_ - 1] != '\n';
  if (lf_added_) bytes[length_++] = '\n';
  // Only the fresh bytes can hold the LF that completes a line.
  const void* first_lf = length_ > carry_ ? std::memchr(bytes + carry_, '\n', length_ - carry_) : nullptr;
  has_line_ = first_lf != nullptr;
  // The carried line ends here, longer than a line may be: nothing from it on is delivered.
  if (has_line_ && static_cast<u64>(static_cast<const u8*>(first_lf) - bytes) > line_limit_) return too_long();
  return true;
}

bool line_source::read_fresh() {
  chunk_offset_ = offset_;
  u32 got = static_cast<u32>(std::min<u64>(chunk_, file_size_ - offset_));
  if (!is_utf16_) {
    work_.reserve(carry_ + got + 1, most_buffered_);
    if (!read_more(work_.data() + carry_, got, offset_)) return false;
    offset_ += got;
    length_ = carry_ + got;
    return true;
  }
  if (!read_more(reinterpret_cast<u8*>(utf16_.input(got)), got, offset_)) return false;
  offset_ += got;
  utf16_.convert(got, offset_ >= file_size_);
  const std::string& text = utf16_.text();
  work_.reserve(carry_ + text.size() + 1, most_buffered_);
  std::memcpy(work_.data() + carry_, text.data(), text.size());
  length_ = carry_ + text.size();
  return true;
}

void line_source::cut_at(u64 consumed) {
  consumed_ = consumed;
  carry_ = length_ - consumed;
  if (consumed > 0) carry_measured_ = false;
}

void line_source::release() {
  if (consumed_ == 0) return;
  u8* const bytes = work_.data();
  if (carry_ > 0) std::memmove(bytes, bytes + consumed_, carry_);
  if (work_.size() > shrink_above_chunks * (static_cast<u64>(chunk_) + 1) && carry_ + chunk_ + 1 <= work_.size() / 2) {
    work_.resize(carry_ + chunk_ + 1);
  }
  consumed_ = 0;
  length_ = carry_;
}

bool line_source::carry_fits() {
  // The unfinished line is already longer than a line may be: the rest of it is not read.
  if (carry_ > line_limit_) return too_long();
  // A UTF-16 line is as long as its UTF-8 form: it is held as it is read.
  if (carry_ <= measure_above_ || carry_measured_ || is_utf16_) return true;
  if (measure_room_.size() < chunk_) measure_room_.resize(chunk_);
  const u64 line_bytes = measure_carried_line();
  if (!reading_.whole()) return false;
  if (line_bytes > line_limit_) return too_long();
  // The line, the chunk its LF comes in and the LF added at the end of the file.
  if (work_.size() < line_bytes + chunk_ + 1) work_.resize(line_bytes + chunk_ + 1);
  carry_measured_ = true;
  return true;
}

// The reads are those that read the line's bytes to hold them, so a read that fails and an end of
// the file before its size end the reading here as they would there.
u64 line_source::measure_carried_line() {
  u64 length = carry_;
  for (u64 at = offset_; at < file_size_ && length <= line_limit_;) {
    u32 got = static_cast<u32>(std::min<u64>(chunk_, file_size_ - at));
    if (!read_more(measure_room_.data(), got, at)) break;
    if (const void* lf = std::memchr(measure_room_.data(), '\n', got)) {
      return length + static_cast<u64>(static_cast<const u8*>(lf) - measure_room_.data());
    }
    length += got;
    at += got;
  }
  return length;
}

// What cutting a chunk gave: the bytes its lines took, the lines to hand on, and the lines that
// ended (left-out empty ones too, for the number of a line too long).
struct chunk_cut {
  u64 consumed = 0;
  u64 count = 0;
  u64 lines_ended = 0;
};

// The lines of a chunk as views into the source's buffer, each with its line end (the LF added at
// the end of the file left out); they point into the buffer, so the source is not released before
// the callback is done with them.
class viewed_lines {
 public:
  static constexpr bool copies = false;
  chunk_cut cut(line_source& source) {
    const u64 consumed = whole_line_views(views_, source.bytes(), source.length());
    if (source.lf_added()) views_.back().remove_suffix(1);
    return {consumed, views_.size(), views_.size()};
  }
  std::vector<std::string_view>& lines() { return views_; }
  void handed(u32) {}

 private:
  std::vector<std::string_view> views_;
};

// The lines of a chunk copied out of the source's buffer: whole with their line ends, or cut at
// them (CRs removed, trimmed and empty ones left out as asked).
class copied_lines {
 public:
  static constexpr bool copies = true;
  copied_lines(bool keep_line_ends, line_cut_options cut) : keep_line_ends_(keep_line_ends), cut_(cut) {}
  chunk_cut cut(line_source& source) {
    const u8* const bytes = source.bytes();
    const u32 length = static_cast<u32>(source.length());
    u32 consumed = 0;
    if (keep_line_ends_) {
      split_buffer_whole_lines(consumed, lines_, bytes, length);
      if (source.lf_added()) lines_.back().pop_back();
    } else {
      split_buffer_lines(consumed, lines_, bytes, length, cut_);
    }
    // Left-out empty lines have numbers too.
    const bool some_left_out = cut_.skip_empty && !keep_line_ends_;
    return {consumed, lines_.size(),
            some_left_out ? static_cast<u64>(std::count(bytes, bytes + consumed, '\n')) : lines_.size()};
  }
  std::vector<std::string>& lines() { return lines_; }
  // Only a chunk's first line can be longer than a chunk (it began in an earlier one): the room of
  // a long one goes back rather than staying with the lines for the rest of the file.
  void handed(u32 chunk) {
    if (lines_[0].capacity() > shrink_above_chunks * static_cast<u64>(chunk)) std::string().swap(lines_[0]);
  }

 private:
  const bool keep_line_ends_;
  const line_cut_options cut_;
  std::vector<std::string> lines_;
};

// "percent done N" on the status line for the share of the work done.
void show_progress(float share) {
  if (progress_line.print == nullptr) return;
  char text[32];
  std::snprintf(text, sizeof text, "percent done %d\n", static_cast<int>(share * 100.0f));
  progress_line.print(text);
}

// Reads the source chunk by chunk and hands the lines of each to `take` (count, chunk offset)
// through `lines`, one of the sinks above, as far as max_lines, the callback and the source let
// it. A callback that takes nothing more ends the loop: the rest of the file is not read.
template <class Lines, class Take>
void hand_lines(line_source& source, Lines& lines, Take take, const fileio::line_options& options,
                fileio::line_reading& reading) {
  const u64 max_lines = options.max_lines;
  u64 delivered = 0;
  u64 lines_ended = 0;  // the LFs before the carried line, for the number of a line too long
  while (source.more()) {
    if (max_lines != fileio::all_lines && delivered >= max_lines) break;
    if (!source.read_chunk()) break;
    chunk_cut cut;
    if (source.has_line()) cut = lines.cut(source);
    source.cut_at(cut.consumed);
    lines_ended += cut.lines_ended;
    if constexpr (Lines::copies) source.release();

    bool stop = false;
    u64 count = cut.count;
    if (count > 0) {
      if (max_lines != fileio::all_lines && delivered + count >= max_lines) {
        count = max_lines - delivered;
        stop = true;
      }
      if (take(static_cast<u32>(count), source.chunk_offset()) == 0) stop = true;
      lines.handed(source.chunk());
    }
    if (options.show_progress) {
      show_progress(max_lines == fileio::all_lines
                        ? static_cast<float>(source.chunk_offset()) / static_cast<float>(source.file_size())
                        : static_cast<float>(delivered + cut.count) / static_cast<float>(max_lines));
    }
    delivered += count;
    if (stop) break;
  }
  if (reading.how == fileio::line_reading::end::line_too_long) {
    reading.line = lines_ended + 1;
    reading.max_line_bytes = source.line_limit();
  }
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
  line_source source(*this, options, reading);
  if (options.detect_bom && !source.detect_mark()) return reading;
  if (view_sink != nullptr) {
    viewed_lines lines;
    hand_lines(
        source, lines, [&](u32 count, u64 offset) { return view_sink->take(*this, lines.lines(), count, offset, source.room()); },
        options, reading);
  } else {
    copied_lines lines(options.keep_line_ends, {.trim = options.trim, .skip_empty = options.skip_empty});
    hand_lines(
        source, lines, [&](u32 count, u64 offset) { return sink->take(*this, lines.lines(), count, offset); },
        options, reading);
  }
  if (options.show_progress && progress_line.clear != nullptr) progress_line.clear();
  return reading;
}

}  // namespace uni
