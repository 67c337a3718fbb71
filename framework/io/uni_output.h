// Buffered output streams: a std::ostream whose text collects in one buffer and
// leaves it in large writes, when the buffer is full and when the stream is
// destroyed. Flushes and line ends (std::flush, std::endl) write nothing.
// uni::fileio_output writes into a uni::fileio; uni::fileio_stats only adds up
// the values of the bytes it receives.
#pragma once

#include <cassert>
#include <cstddef>
#include <new>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

#include "framework/text/qz_types.h"

namespace uni {

class fileio;

// How an output whose write failed ends once it was cut back to its last whole row.
struct row_cut {
  // The cut failed: the output keeps bytes past its last whole row (part of a row). A target
  // that cannot be cut at all (a pipe, a terminal) is not told here.
  bool part_of_row_left = false;
  int error = 0;  // then the system's error number of the cut that failed; 0 when not known
  bool cut = false;  // the target now ends where it was asked to; false too for one that cannot be cut
};

// A put buffer of `size` bytes whose last byte stays free for the character that
// overflow receives; drains go to generic_write. Used with char only.
template <class CharT>
class streambuf_generic_output : public std::basic_streambuf<CharT> {
 public:
  using traits_type = typename std::basic_streambuf<CharT>::traits_type;
  using int_type = typename traits_type::int_type;

  // Allocates the buffer; on failure the size is 0 and every output operation fails.
  explicit streambuf_generic_output(unsigned long size);
  ~streambuf_generic_output() override = default;

  // Hands every pending byte to generic_write; 0 on success, -1 when a write failed
  // (the bytes not written stay pending, those written are never written again).
  virtual int flush();
  // Writes `count` bytes; returns the count written (possibly fewer) or 0xFFFFFFFF.
  virtual unsigned generic_write(const char* data, unsigned count) = 0;

  bool has_buffer() const { return buffer_ready_ != 0; }
  // The free part of the buffer, size bytes from the pointer returned (null and 0 without a
  // buffer).
  CharT* free_space(std::size_t& size) {
    size = buffer_ready_ ? static_cast<std::size_t>(this->epptr() - this->pptr()) : 0;
    return size > 0 ? this->pptr() : nullptr;
  }
  // Opens the free part as a window: text written there becomes output, after what is pending,
  // once commit is given its end, or is given up by close_window. While the window is open
  // nothing else may be written to the stream: in builds with assertions such a write stops the
  // program (at the write, or at the commit after it), a second window too. Costs nothing
  // without assertions, where a window is only the free part of the buffer.
  void open_window() {
#ifndef NDEBUG
    assert(window_ == nullptr && "a record window opened while one is open");
    window_ = this->pptr();
#endif
  }
  // Takes the text from the window's start to end as written and closes the window.
  void commit(const CharT* end) {
    close_window();
    this->pbump(static_cast<int>(end - this->pptr()));
  }
  // Closes an open window without taking its text; nothing without one.
  void close_window() {
#ifndef NDEBUG
    assert((window_ == nullptr || window_ == this->pptr()) && "stream written while a record window is open");
    window_ = nullptr;
#endif
  }

  // Row ends. A writer of rows marks where each whole row ends: one store of an offset, into
  // the slot of the buffer's part (a 64th) where the row ends, so that a failed write that took
  // part of the buffer still finds a row end within that part's size of where it stopped.
  // Offsets count the bytes written through the stream from its first.
  void mark_row_end() {
    const std::size_t at = static_cast<std::size_t>(this->pptr() - this->pbase());
    row_ends_[at >> slot_shift_] = arrived_ + at;
  }
  // Where the stream's whole rows end: after a failed write, the last row end marked whose row
  // had arrived whole when the first write failed (found to a 64th of the buffer; 0 when none
  // had); otherwise the last row end marked.
  u64 whole_rows_end() const;
  // After a failed write: drops the bytes still pending and cuts what reached the target back
  // to whole_rows_end (cut_back); tells whether a cut that failed left part of a row.
  row_cut cut_to_whole_rows();
  // Takes back everything written through the stream: the bytes still pending dropped, what
  // reached the target cut back to the stream's first byte. True when nothing of it remains.
  bool discard_written() {
    if (buffer_ready_) set_pending(0);
    return arrived_ == 0 || cut_back(0).cut;
  }

 protected:
  // Stores `c` (unless end-of-file), then drains the buffer; returns `c`, 0 for
  // end-of-file, or end-of-file when a write failed.
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const CharT* text, std::streamsize count) override;
  int sync() override { return flush(); }
  // Cuts the target back so that it ends length bytes after the stream's first byte; says
  // whether a cut that failed left more. The default: a target that cannot be cut.
  virtual row_cut cut_back(u64 length);

 private:
  void set_pending(std::size_t count);
  // The last row end marked that is not past limit.
  u64 row_end_within(u64 limit) const;

  static constexpr std::size_t row_end_slots = 65;  // a 64th of the buffer each, and its end

  unsigned long buffer_size_ = 0;
  std::unique_ptr<CharT[]> buffer_;
  u8 buffer_ready_ = 0;
  u8 failed_ = 0;            // a write failed
  u8 slot_shift_ = 0;        // a buffer offset shifted right by this is its row end slot
  u64 arrived_ = 0;          // the bytes the target took
  u64 drained_row_end_ = 0;  // the last row end marked when a drain last wrote everything
  u64 cut_ = 0;              // whole_rows_end after a failed write
  u64 row_ends_[row_end_slots] = {};  // per slot, the last row end marked there
#ifndef NDEBUG
  const CharT* window_ = nullptr;  // the start of the open window; null while none is open
#endif
};

// The stream buffer over a uni::fileio (not owned). Its sync writes nothing.
class fileio_ostream : public streambuf_generic_output<char> {
 public:
  fileio_ostream(fileio* target, int size);
  // Drains what is pending into the file; a failure here goes unreported.
  ~fileio_ostream() override;
  unsigned generic_write(const char* data, unsigned count) override;
  // True when the buffer exists and the target was open at construction.
  bool ready() const { return ready_ != 0; }
  // With empty set, the file is emptied right before the first byte reaches it, and that byte
  // goes at its start; until then it keeps what it holds. Nothing once a byte reached it.
  void empty_at_first_write(bool empty) {
    if (no_write_yet_) empty_first_ = empty ? 1 : 0;
  }
  // The emptying of empty_at_first_write is still to come.
  bool empties_at_first_write() const { return empty_first_ != 0; }

 protected:
  int sync() override { return 0; }
  // Cuts the file to where its length was when the stream was made, plus length (cut_file_back).
  row_cut cut_back(u64 length) override;

 private:
  fileio* target_ = nullptr;
  u64 start_ = 0;  // where its first byte went: the file's length when the stream was made, or 0
  u8 ready_ = 0;
  u8 empty_first_ = 0;   // the file is emptied before the next write (empty_at_first_write)
  u8 no_write_yet_ = 1;  // no write of the stream reached the file yet
};

// A std::ostream over its own stream buffer `Buffer`, built on a `Target`. Without a
// buffer (or, for a file, without an open target) the stream stays in the bad state.
template <class Buffer, class Target>
class buffered_output : public std::ostream {
 public:
  buffered_output(Target* target, int size) : std::ostream(nullptr), buffer_(target, size) {
    if (buffer_.ready()) {
      rdbuf(&buffer_);
      open_ = 1;
    }
  }
  // close, then the buffer's destruction writes what is pending.
  ~buffered_output() override { close(); }
  // Flushes (which writes nothing) and marks the stream closed.
  void close() {
    if (!open_) return;
    std::ostream::flush();
    open_ = 0;
  }

 protected:
  Buffer buffer_;
  u8 open_ = 0;
};

// The output stream that uni::fileio::get_output_stream attaches to its file; the file
// owns it and destroys it at close.
class fileio_output : public buffered_output<fileio_ostream, fileio> {
 public:
  using buffered_output::buffered_output;
  // Hands every pending byte to the file; true when all of them, and everything written
  // through the stream before, reached it.
  bool drain();
  // drain; when not every byte reached the file, the file is cut back to the stream's last
  // whole row (cut_to_whole_rows), how that went put in cut when given, and the stream is left
  // bad. True when every byte arrived.
  bool drain_whole_rows(row_cut* cut = nullptr);
  // Takes back everything written through the stream (discard_written); true when nothing of it
  // remains in the file.
  bool discard() { return buffer_.discard_written(); }
  // fileio_ostream::empty_at_first_write and empties_at_first_write.
  void empty_at_first_write(bool empty) { buffer_.empty_at_first_write(empty); }
  bool empties_at_first_write() const { return buffer_.empties_at_first_write(); }
};

// Cuts what file holds past length off; true when the file then ends at length or before. The
// file's error stays that of the failure that called for the cut; that of a cut that failed goes
// into cut_error when given (0 when not known).
bool cut_file_back(fileio& file, u64 length, int* cut_error = nullptr);
// Closes file as fileio::close does, its stream drained with drain_whole_rows first: a file
// that did not get every byte keeps whole rows only, unless the cut fails (told in cut when
// given). False as close.
bool close_whole_rows(fileio& file, row_cut* cut = nullptr);
// Marks the end of a whole row in out when its buffer is one of these; nothing otherwise.
void mark_row_end(std::ostream& out);

// Creates the stream of `owner` in `slot` unless one is attached there already (which is
// returned); null when memory runs out or the stream has no buffer.
template <class Stream, class Owner>
Stream* attach_output_stream(Stream*& slot, Owner* owner, int size) {
  if (slot != nullptr) return slot;
  Stream* stream = new (std::nothrow) Stream(owner, size);
  if (stream == nullptr) return nullptr;
  if (stream->bad()) {
    delete stream;
    return nullptr;
  }
  slot = stream;
  return slot;
}

class fileio_stats_output;

// Adds up the values of the bytes written to it (through write or its stream).
class fileio_stats {
 public:
  fileio_stats() = default;
  fileio_stats(const fileio_stats&) = delete;
  fileio_stats& operator=(const fileio_stats&) = delete;
  virtual ~fileio_stats();

  // Adds each byte's value to the sum; false for a null pointer or length 0.
  bool write(const void* data, u32 length);
  // A new stream with a 256 KiB buffer, attached and returned (a second call returns the
  // one attached); null when memory runs out.
  fileio_stats_output* get_output_stream();
  // Drains and destroys the attached stream.
  void close();
  // Flushes the attached stream (which adds nothing).
  void flush();
  // Destroys the attached stream (its bytes counted), then sets the sum to 0.
  void clear();

  u64 sum = 0;
  fileio_stats_output* output = nullptr;  // owned
};

class fileio_stats_ostream : public streambuf_generic_output<char> {
 public:
  fileio_stats_ostream(fileio_stats* target, int size);
  ~fileio_stats_ostream() override;
  // 0xFFFFFFFF for a null pointer or count 0, else the count, added to the target's sum.
  unsigned generic_write(const char* data, unsigned count) override;
  bool ready() const { return has_buffer(); }

 protected:
  int sync() override { return 0; }

 private:
  fileio_stats* target_ = nullptr;
};

class fileio_stats_output : public buffered_output<fileio_stats_ostream, fileio_stats> {
 public:
  using buffered_output::buffered_output;
};

}  // namespace uni
