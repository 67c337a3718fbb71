// A line of text and whether slack_bytes past its end may be read: a line reader's buffer keeps
// that slack after every line it hands over (the bytes there are no part of the line), so that
// a scan may load whole blocks up to the line's end (qz_byte_scan.h, avx2_padded_blocks). A
// line is padded only through a line_room, which the line reader makes over its buffer; any
// other line has no slack, and a scan reads nothing past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class line_room;

// A line and whether slack_bytes past its end may be read.
class padded_line {
 public:
  // The bytes a padded line keeps readable past its end.
  static constexpr std::size_t slack_bytes = 32;

  // An empty line with nothing readable past it.
  constexpr padded_line() = default;
  // text with nothing readable past its end.
  constexpr explicit padded_line(std::string_view text) : data_(text.data()), size_and_padded_(text.size() << 1) {}

  // The line's bytes.
  constexpr std::string_view text() const { return {data_, size_and_padded_ >> 1}; }
  // True when slack_bytes past the end of text() may be read.
  constexpr bool padded() const { return (size_and_padded_ & 1) != 0; }

 private:
  friend class line_room;
  constexpr padded_line(std::string_view text, bool padded)
      : data_(text.data()), size_and_padded_(text.size() << 1 | std::size_t{padded}) {}

  // Two words, so that a line is handed over in registers: the text's bytes, and its size
  // shifted up by one over the padded bit (a line is far shorter than half the address space).
  const char* data_ = nullptr;
  std::size_t size_and_padded_ = 0;
};

// A buffer whose lines are followed by padded_line::slack_bytes that may be read: the bytes it
// spans but its last slack_bytes. A default room holds no line.
class line_room {
 public:
  constexpr line_room() = default;

  // The room over buffer, all of whose bytes may be read; its last slack_bytes are the slack
  // (a buffer shorter than that holds no line). The line reader makes one over its buffer
  // (fileio::view_slack_bytes after its lines); a test over a buffer it owns.
  static constexpr line_room over(std::string_view buffer) {
    line_room room;
    if (buffer.size() >= padded_line::slack_bytes) {
      room.begin_ = reinterpret_cast<std::uintptr_t>(buffer.data());
      room.size_ = buffer.size() - padded_line::slack_bytes;
    }
    return room;
  }

  // text as a padded_line: padded when it lies within the room, else with no slack.
  padded_line line(std::string_view text) const {
    // Compared as addresses, text may come from anywhere: one that starts before the room is
    // far past its end.
    const std::uintptr_t from_begin = reinterpret_cast<std::uintptr_t>(text.data()) - begin_;
    const bool inside = begin_ != 0 && from_begin <= size_ && text.size() <= size_ - from_begin;
    return padded_line(text, inside);
  }

 private:
  std::uintptr_t begin_ = 0;  // 0: no room
  std::size_t size_ = 0;
};
