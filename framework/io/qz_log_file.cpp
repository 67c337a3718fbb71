/*
 * Keeps log records in memory while held or writes them to the file, and empties the file once
 * when holding ends. A stream's collected text is passed on at each sync.
 */
#include "framework/io/qz_log_file.h"

bool log_file::write(std::string_view text) {
  if (dropped) return false;
  if (held) {
    held_text += text;
    return true;
  }
  // Empty text succeeds without a write.
  return text.empty() || file.write(text.data(), static_cast<u32>(text.size()));
}

bool log_file::release() {
  if (!held) return true;
  held = false;
  std::string text;
  text.swap(held_text);
  // Only a file known to be empty, or known to be no regular file, is written as it stands.
  qz_platform::file_status status;
  const bool known = file.stat(status);
  if ((!known || (status.is_regular() && status.size != 0)) && !file.truncate(0)) {
    // The cause is saved and put back after close, so file.error still names the failed truncate.
    const int error = file.error;
    file.close();
    file.error = error;
    dropped = true;
    return false;
  }
  return write(text);
}

int log_buffer::sync() {
  if (pending_.empty()) return 0;
  const bool written = log_->write(pending_);
  pending_.clear();
  return written ? 0 : -1;
}

log_buffer::int_type log_buffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) pending_.push_back(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

std::streamsize log_buffer::xsputn(const char* text, std::streamsize count) {
  pending_.append(text, static_cast<size_t>(count));
  return count;
}

// log_ is declared before buffer_, so it copies log before buffer_ takes it by move. The buffer is
// attached after the base is built because it is a member.
log_stream::log_stream(std::shared_ptr<log_file> log) : std::ostream(nullptr), log_(log), buffer_(std::move(log)) {
  rdbuf(&buffer_);
}

log_stream::~log_stream() { buffer_.pubsync(); }
