#include "framework/io/uni_output.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <exception>
#include <new>

#include "framework/io/uni_fileio.h"

namespace uni {

namespace {
constexpr unsigned write_failed = 0xFFFFFFFFu;
}

template <class CharT>
streambuf_generic_output<CharT>::streambuf_generic_output(unsigned long size) {
  // pbump takes an int: larger buffers are refused like a failed allocation.
  if (size == 0 || size > static_cast<unsigned long>(INT_MAX)) return;
  try {
    // Left unfilled: only what is written into it is ever read back.
    buffer_.reset(new CharT[size]);
  } catch (const std::exception&) {
    return;
  }
  buffer_size_ = size;
  buffer_ready_ = 1;
  while ((size >> slot_shift_) >= row_end_slots) ++slot_shift_;
  set_pending(0);
}

// The put area normally ends one short of the buffer, keeping the reserved byte. After a
// failed drain of a completely full buffer it spans all of it, so pptr never passes epptr.
template <class CharT>
void streambuf_generic_output<CharT>::set_pending(std::size_t count) {
  CharT* base = buffer_.get();
  std::size_t end = std::max<std::size_t>(buffer_size_ - 1, count);
  this->setp(base, base + end);
  this->pbump(static_cast<int>(count));
}

template <class CharT>
typename streambuf_generic_output<CharT>::int_type streambuf_generic_output<CharT>::overflow(
    int_type c) {
  assert(window_ == nullptr && "stream written while a record window is open");
  if (!buffer_ready_) return traits_type::eof();
  const bool is_eof = traits_type::eq_int_type(c, traits_type::eof());
  CharT* base = buffer_.get();
  std::size_t pending = static_cast<std::size_t>(this->pptr() - base);
  bool stored = false;
  if (!is_eof && pending < buffer_size_) {
    base[pending++] = traits_type::to_char_type(c);
    stored = true;
  }
  std::size_t done = 0;
  while (done < pending) {
    unsigned written = generic_write(reinterpret_cast<const char*>(base + done),
                                     static_cast<unsigned>(pending - done));
    if (written == write_failed || written == 0) {
      // Keep only what did not arrive, so a later drain neither loses nor repeats bytes.
      std::memmove(base, base + done, (pending - done) * sizeof(CharT));
      set_pending(pending - done);
      // The rows that had arrived whole at the first failure are the ones kept: a row whose
      // bytes were refused was dropped from the stream in part, so nothing after it is whole.
      if (!failed_) cut_ = row_end_within(arrived_);
      failed_ = 1;
      return traits_type::eof();
    }
    const std::size_t took = std::min<std::size_t>(written, pending - done);
    done += took;
    arrived_ += took;
  }
  drained_row_end_ = row_end_within(arrived_);
  set_pending(0);
  if (!is_eof && !stored) {
    base[0] = traits_type::to_char_type(c);
    this->pbump(1);
  }
  return is_eof ? int_type(0) : c;
}

template <class CharT>
std::streamsize streambuf_generic_output<CharT>::xsputn(const CharT* text,
                                                        std::streamsize count) {
  assert(window_ == nullptr && "stream written while a record window is open");
  std::streamsize done = 0;
  while (done < count) {
    std::streamsize room = this->epptr() - this->pptr();
    if (room > 0) {
      std::streamsize piece = std::min(room, count - done);
      std::memcpy(this->pptr(), text + done, static_cast<std::size_t>(piece) * sizeof(CharT));
      this->pbump(static_cast<int>(piece));
      done += piece;
      continue;
    }
    if (traits_type::eq_int_type(overflow(traits_type::to_int_type(text[done])),
                                 traits_type::eof()))
      break;
    ++done;
  }
  return done;
}

template <class CharT>
int streambuf_generic_output<CharT>::flush() {
  if (!buffer_ready_) return 0;
  return traits_type::eq_int_type(overflow(traits_type::eof()), traits_type::eof()) ? -1 : 0;
}

template <class CharT>
u64 streambuf_generic_output<CharT>::row_end_within(u64 limit) const {
  // A slot holds a later mark than the last whole drain only where rows ended since.
  u64 found = drained_row_end_;
  for (const u64 end : row_ends_) {
    if (end <= limit && end > found) found = end;
  }
  return found;
}

template <class CharT>
u64 streambuf_generic_output<CharT>::whole_rows_end() const {
  return failed_ ? cut_ : row_end_within(~u64(0));
}

template <class CharT>
row_cut streambuf_generic_output<CharT>::cut_to_whole_rows() {
  if (buffer_ready_) set_pending(0);
  return cut_back(whole_rows_end());
}

template <class CharT>
row_cut streambuf_generic_output<CharT>::cut_back(u64) {
  return {};
}

template class streambuf_generic_output<char>;

fileio_ostream::fileio_ostream(fileio* target, int size)
    : streambuf_generic_output<char>(size > 0 ? static_cast<unsigned long>(size) : 0) {
  if (has_buffer() && target != nullptr && target->is_open()) {
    target_ = target;
    start_ = target->size;
    ready_ = 1;
  }
}

row_cut fileio_ostream::cut_back(u64 length) {
  row_cut cut;
  if (target_ == nullptr) return cut;
  cut.cut = cut_file_back(*target_, start_ + length, &cut.error);
  cut.part_of_row_left = !cut.cut;
  return cut;
}

fileio_ostream::~fileio_ostream() {
  if (ready_) flush();
}

unsigned fileio_ostream::generic_write(const char* data, unsigned count) {
  if (target_ == nullptr) return write_failed;
  if (empty_first_) {
    if (!target_->truncate(0)) return write_failed;
    empty_first_ = 0;
    start_ = 0;
  }
  no_write_yet_ = 0;
  u32 written = 0;
  if (target_->append(data, count, written)) return count;
  return written > 0 ? written : write_failed;
}

bool fileio_output::drain() {
  if (!buffer_.ready()) return false;
  bool drained = buffer_.flush() == 0;
  // A write that failed earlier put the stream in the bad state and dropped what was
  // written through it afterwards, even when this last drain succeeds.
  return drained && !bad();
}

bool fileio_output::drain_whole_rows(row_cut* cut) {
  if (drain()) return true;
  const row_cut made = buffer_.cut_to_whole_rows();
  if (cut != nullptr) *cut = made;
  setstate(std::ios::badbit);
  return false;
}

bool cut_file_back(fileio& file, u64 length, int* cut_error) {
  if (file.query_size() <= length) return true;
  const int error = file.error;
  file.error = 0;
  const bool cut = file.truncate(length);
  if (!cut && cut_error != nullptr) *cut_error = file.error;
  file.error = error;
  return cut;
}

bool close_whole_rows(fileio& file, row_cut* cut) {
  if (file.output != nullptr) file.output->drain_whole_rows(cut);
  return file.close();
}

void mark_row_end(std::ostream& out) {
  if (auto* buffer = dynamic_cast<streambuf_generic_output<char>*>(out.rdbuf())) buffer->mark_row_end();
}

fileio_stats::~fileio_stats() { close(); }

bool fileio_stats::write(const void* data, u32 length) {
  if (data == nullptr || length == 0) return false;
  const u8* bytes = static_cast<const u8*>(data);
  u64 total = 0;
  for (u32 i = 0; i < length; ++i) total += bytes[i];
  sum += total;
  return true;
}

fileio_stats_output* fileio_stats::get_output_stream() {
  return attach_output_stream(output, this, 0x40000);
}

void fileio_stats::close() {
  if (output == nullptr) return;
  output->flush();
  delete output;
  output = nullptr;
}

void fileio_stats::flush() {
  if (output != nullptr) output->flush();
}

void fileio_stats::clear() {
  close();
  sum = 0;
}

fileio_stats_ostream::fileio_stats_ostream(fileio_stats* target, int size)
    : streambuf_generic_output<char>(size > 0 ? static_cast<unsigned long>(size) : 0) {
  if (has_buffer()) target_ = target;
}

fileio_stats_ostream::~fileio_stats_ostream() {
  if (has_buffer()) flush();
}

unsigned fileio_stats_ostream::generic_write(const char* data, unsigned count) {
  if (target_ == nullptr || data == nullptr || count == 0) return write_failed;
  target_->write(data, count);
  return count;
}

}  // namespace uni
