#include "framework/text/qz_html_escape.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "framework/text/qz_byte_scan.h"
#include "framework/text/uni_unicode.h"

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

template <class Char>
inline i64 unit_value(Char c) {
  if constexpr (sizeof(Char) == 1)
    return static_cast<unsigned char>(c);
  else
    return static_cast<i64>(c);
}

template <class Char>
inline Char fold_ascii(Char c) {
  return (c >= Char('A') && c <= Char('Z')) ? Char(c - 'A' + 'a') : c;
}

template <class Char>
inline void append_percent_byte(std::basic_string<Char>& out, unsigned byte) {
  const Char encoded[3] = {Char('%'), Char(hex_digits[(byte >> 4) & 0x0F]),
                           Char(hex_digits[byte & 0x0F])};
  out.append(encoded, 3);
}

template <class Char>
void append_percent_encoded(std::basic_string<Char>& out, Char c) {
  i64 value = unit_value(c);
  // A byte, also one widened as a signed char, is written as that byte.
  if (value >= -128 && value <= 255) {
    append_percent_byte(out, unsigned(value) & 0xFF);
    return;
  }
  // Wider characters keep their identity through their UTF-8 bytes instead of losing all but
  // the low byte (and never pass through as a non-ASCII unit).
  std::string utf8;
  encode_utf32_to_utf8(utf8, std::vector<u32>{static_cast<u32>(c)});
  for (char byte : utf8) append_percent_byte(out, static_cast<unsigned char>(byte));
}

template <class Char>
bool units_match(const Char* text, const std::basic_string<Char>& pattern, bool ignore_case) {
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    Char a = text[k], b = pattern[k];
    if (a != b && !(ignore_case && fold_ascii(a) == fold_ascii(b))) return false;
  }
  return true;
}

// The engine of both replace_strings forms. Takes a full-width length so that the escapers can
// hand over texts of any size; runs without a special unit are copied in one piece.
template <class Char>
bool replace_pass(const Char* text, std::size_t length, const std::vector<std::basic_string<Char>>& from,
                  const std::vector<std::basic_string<Char>>& to, std::basic_string<Char>& out,
                  replace_options options) {
  const bool ignore_case = options.ignore_case;
  const bool percent_encode = options.percent_encode;
  out.clear();
  if (!text || length == 0 || from.empty() || from.size() != to.size()) return false;
  // An empty entry would match everywhere without moving the walk on.
  for (const auto& entry : from)
    if (entry.empty()) return false;

  // Which units may begin an entry; units beyond 255 are checked against the list directly.
  std::array<bool, 256> starts{};
  bool wide_starts = false;
  for (const auto& entry : from) {
    i64 first = unit_value(entry[0]);
    if (first < 0 || first > 255) {
      wide_starts = true;
      continue;
    }
    starts[static_cast<std::size_t>(first)] = true;
    if (ignore_case && first < 128) {
      unsigned char c = static_cast<unsigned char>(first);
      if (c >= 'a' && c <= 'z') starts[c - 'a' + 'A'] = true;
      if (c >= 'A' && c <= 'Z') starts[c - 'A' + 'a'] = true;
    }
  }

  out.reserve(length + length / 8);
  std::size_t span_start = 0;
  std::size_t pos = 0;
  while (pos < length) {
    Char c = text[pos];
    i64 value = unit_value(c);
    if (c == Char('\r') || c == Char('\n')) {
      ++pos;
      continue;
    }
    if (percent_encode && (value < 32 || value > 126)) {
      out.append(text + span_start, pos - span_start);
      append_percent_encoded(out, c);
      span_start = ++pos;
      continue;
    }
    bool may_start = (value >= 0 && value <= 255) ? starts[static_cast<std::size_t>(value)] : wide_starts;
    if (may_start) {
      std::size_t remaining = length - pos;
      std::size_t matched = 0;
      for (; matched < from.size(); ++matched)
        if (from[matched].size() <= remaining &&
            units_match(text + pos, from[matched], ignore_case))
          break;
      if (matched < from.size()) {
        out.append(text + span_start, pos - span_start);
        out.append(to[matched]);
        pos += from[matched].size();
        span_start = pos;
        continue;
      }
    }
    ++pos;
  }
  out.append(text + span_start, length - span_start);
  return true;
}

// The ASCII escapers also percent-encode every unit outside 32-126.
constexpr replace_options ascii_escape_options{.ignore_case = true, .percent_encode = true};
const std::vector<std::string>& ascii_escape_from() {
  static const std::vector<std::string> list{"<", ">", "&"};
  return list;
}
const std::vector<std::string>& ascii_escape_to() {
  static const std::vector<std::string> list{"&lt;", "&gt;", "&amp;"};
  return list;
}
const std::vector<std::wstring>& ascii_escape_from_wide() {
  static const std::vector<std::wstring> list{L"<", L">", L"&"};
  return list;
}
const std::vector<std::wstring>& ascii_escape_to_wide() {
  static const std::vector<std::wstring> list{L"&lt;", L"&gt;", L"&amp;"};
  return list;
}

// The bytes html_escape may rewrite: & < > " ' and CR (which only an LF after it changes), the
// control bytes but TAB and LF, and every byte from 0x80 on, which a page read as Windows-1252
// rewrites where it is a stray one.
inline bool cell_special(unsigned char c) {
  return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c >= 0x80 ||
         (c < 0x20 && c != '\t' && c != '\n');
}

// The ways to copy the bytes before the next cell special or the end from text to dst,
// backslashes made slashes with slash_paths, moving pos and dst past them: a byte at a time,
// or (most cells hold no special) a block a step, stored whole: the room past the end takes
// what lies beyond the copied bytes.
struct copy_cell_bytes {
  static void copy(const unsigned char* bytes, std::size_t& pos, std::size_t length, bool slash_paths, char*& dst) {
    while (pos < length && !cell_special(bytes[pos])) {
      const char c = char(bytes[pos++]);
      *dst++ = slash_paths && c == '\\' ? '/' : c;
    }
  }
};
template <class Blocks>
struct copy_cell_blocks {
  [[gnu::always_inline]] static void copy(const unsigned char* bytes, std::size_t& pos, std::size_t length,
                                          bool slash_paths, char*& dst) {
    copy_to_first_of<Blocks, 0x20, '&', '<', '>', '"', '\''>(bytes, pos, length, slash_paths, dst);
  }
};

// The escaped form of the length bytes at text at dst, which has html_escaped_room(length)
// bytes of room; returns the end of what was written. One pass does the entity table, the
// CR LF rule and the control bytes together: the entities hold no CR or LF, so this gives what
// escaping first and then replacing CR LF would. A stray byte is copied or read as Windows-1252, as Strays says.
// It has no failure path, so hostile text can never come back unescaped. Always inlined into
// the form of each path.
template <class CopyClean, html_stray_bytes Strays>
[[gnu::always_inline]] inline char* escape_cell(char* dst, const char* text, std::size_t length, bool slash_paths) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t pos = 0;
  for (;;) {
    CopyClean::copy(bytes, pos, length, slash_paths, dst);
    if (pos >= length) return dst;
    if (bytes[pos] >= 0x80) {
      // A run of them is taken here, so that text in another script does not go back to the
      // block copy at every character.
      do {
        if constexpr (Strays == html_stray_bytes::kept) {
          *dst++ = static_cast<char>(bytes[pos++]);
        } else {
          dst = put_utf8_or_stray(bytes, pos, length, dst, put_windows_1252_as_utf8);
        }
      } while (pos < length && bytes[pos] >= 0x80);
      continue;
    }
    const char* entity;
    std::size_t size;
    switch (bytes[pos]) {
      case '&': entity = "&amp;", size = 5; break;
      case '<': entity = "&lt;", size = 4; break;
      case '>': entity = "&gt;", size = 4; break;
      case '"': entity = "&quot;", size = 6; break;
      case '\'': entity = "&#39;", size = 5; break;
      case '\r':  // a line break only when an LF follows
        if (pos + 1 < length && bytes[pos + 1] == '\n') {
          entity = "<br />", size = 6;
          ++pos;
        } else {
          entity = "\r", size = 1;
        }
        break;
      default:  // another control byte
        dst = put_html_control(dst, bytes[pos++]);
        continue;
    }
    std::memcpy(dst, entity, size);
    dst += size;
    ++pos;
  }
}

// escape_cell over the steps of one form, for escape_in_chosen_form.
template <html_stray_bytes Strays>
struct cell_escaper {
  template <class Steps>
  [[gnu::always_inline]] static char* escape(char* dst, const char* text, std::size_t length, bool slash_paths) {
    if constexpr (std::is_same_v<Steps, scalar_steps>) {
      return escape_cell<copy_cell_bytes, Strays>(dst, text, length, slash_paths);
    } else {
      return escape_cell<copy_cell_blocks<Steps>, Strays>(dst, text, length, slash_paths);
    }
  }
};

char* escape_cell_in_chosen_form(char* dst, const char* text, std::size_t length, bool slash_paths,
                                 html_stray_bytes strays) {
  if (strays == html_stray_bytes::windows_1252) {
    return escape_in_chosen_form<cell_escaper<html_stray_bytes::windows_1252>>(dst, text, length, slash_paths);
  }
  return escape_in_chosen_form<cell_escaper<html_stray_bytes::kept>>(dst, text, length, slash_paths);
}

}  // namespace

bool replace_strings(const char* text, u32 length, const std::vector<std::string>& from,
                     const std::vector<std::string>& to, std::string& out, replace_options options) {
  return replace_pass(text, length, from, to, out, options);
}

bool replace_strings_wide(const wchar_t* text, u32 length, const std::vector<std::wstring>& from,
                          const std::vector<std::wstring>& to, std::wstring& out, replace_options options) {
  return replace_pass(text, length, from, to, out, options);
}

std::string html_escape(const std::string& text) {
  std::string out;
  html_escape_append(out, text);
  return out;
}

void html_escape_append(std::string& out, const std::string& text) {
  const std::size_t start = out.size();
  out.resize(start + html_escaped_room(text.size()));
  char* end = html_escape_to(out.data() + start, text, false);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

char* html_escape_to(char* dst, const std::string& text, bool slash_paths, html_stray_bytes strays) {
  return escape_cell_in_chosen_form(dst, text.data(), text.size(), slash_paths, strays);
}

char* html_escape_to(char* dst, const char* text, std::size_t length, bool slash_paths, html_stray_bytes strays) {
  return escape_cell_in_chosen_form(dst, text, length, slash_paths, strays);
}

std::string html_escape_ascii(const char* text) {
  std::string out;
  if (text) replace_pass(text, std::strlen(text), ascii_escape_from(), ascii_escape_to(), out, ascii_escape_options);
  return out;
}

std::string html_escape_ascii(const std::string& text) {
  std::string out;
  replace_pass(text.data(), text.size(), ascii_escape_from(), ascii_escape_to(), out, ascii_escape_options);
  return out;
}

std::wstring html_escape_ascii_wide(const std::wstring& text) {
  std::wstring out;
  if (!replace_pass(text.data(), text.size(), ascii_escape_from_wide(), ascii_escape_to_wide(), out,
                    ascii_escape_options))
    return text;
  return out;
}
