// HTML escaping of text, and the one-pass replacement engine under it.
// A replacement table is two parallel lists: from[i] is replaced by to[i]; at each position the
// earliest entry that matches wins and text put out is never scanned again. CR and LF are
// always copied unchanged. Narrow forms work on bytes, wide forms on wchar_t characters.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "framework/text/qz_types.h"

// How a replacement pass matches and what else it does: with ignore_case the table's entries
// are compared without regard to ASCII case; with percent_encode every unit outside 32-126
// other than CR and LF becomes "%" and two lower-case hex digits.
struct replace_options {
  bool ignore_case = false;
  bool percent_encode = false;
};
// out = the length units of text with the table applied as `options` says. out is emptied
// first; false, out empty, for a null or empty text, an empty table, lists of unequal length or
// an empty from entry.
bool replace_strings(const char* text, u32 length, const std::vector<std::string>& from,
                     const std::vector<std::string>& to, std::string& out, replace_options options);
// The same over wide characters (length counts characters). A character taken from a byte
// (-128 to 255) is encoded as that byte; a character above 255 as the bytes of its UTF-8 form,
// so every unit of the output is ASCII when percent_encode is set.
bool replace_strings_wide(const wchar_t* text, u32 length, const std::vector<std::wstring>& from,
                          const std::vector<std::wstring>& to, std::wstring& out, replace_options options);

// The text of one HTML cell: & < > " ' become &amp; &lt; &gt; &quot; &#39;, then each CR LF
// pair becomes "<br />" (a lone CR or LF stays), and every other control byte is written as
// put_html_control writes it. Every other byte, bytes that belong to no UTF-8 sequence included,
// is copied unchanged; a text with nothing to escape comes back as it is.
std::string html_escape(const std::string& text);
// The page's form of a control byte c (below 0x20) other than CR, at dst: TAB and LF as they
// are (white space on the page), NUL as U+FFFD in UTF-8 (what a browser makes of "&#0;", which
// no page may hold), any other as its character reference ("&#27;" for ESC), so that the
// page's text brings no control to a terminal it is shown on. At most 5 bytes; returns the end
// of what was written.
inline char* put_html_control(char* dst, unsigned char c) {
  if (c == '\t' || c == '\n') {
    *dst++ = static_cast<char>(c);
  } else if (c == 0) {
    *dst++ = '\xEF';
    *dst++ = '\xBF';
    *dst++ = '\xBD';
  } else {
    *dst++ = '&';
    *dst++ = '#';
    if (c >= 10) *dst++ = static_cast<char>('0' + c / 10);
    *dst++ = static_cast<char>('0' + c % 10);
    *dst++ = ';';
  }
  return dst;
}
// Appends html_escape(text) to out, without a copy of a text that needs no escaping.
void html_escape_append(std::string& out, const std::string& text);
// What html_escape_to does with a stray byte (one that starts no valid UTF-8 sequence, see
// put_utf8_or_stray): kept copies it unchanged, as html_escape does; windows_1252 writes the
// UTF-8 of its Windows-1252 reading (put_windows_1252_as_utf8), so that a page of a source in
// another 8-bit encoding is the UTF-8 it declares. Valid UTF-8 is copied either way.
enum class html_stray_bytes { kept, windows_1252 };
// The room html_escape_to may need for a text of length bytes: 6 for each byte, and 32 more
// that a block copy may store past the end.
constexpr std::size_t html_escaped_room(std::size_t length) { return 6 * length + 32; }
// Writes html_escape(text) to dst, which has html_escaped_room(text.size()) bytes of room,
// stray bytes as strays says; with slash_paths every "\\" is written as "/". Returns the end of
// what was written.
char* html_escape_to(char* dst, const std::string& text, bool slash_paths,
                     html_stray_bytes strays = html_stray_bytes::kept);
// The same for the length bytes at text.
char* html_escape_to(char* dst, const char* text, std::size_t length, bool slash_paths,
                     html_stray_bytes strays = html_stray_bytes::kept);
// Pure printable ASCII: < > & escaped as entities, every other unit outside 32-126 except CR
// and LF percent-encoded; quotes stay. Empty for a null or empty text.
std::string html_escape_ascii(const char* text);
// html_escape_ascii over every byte of the string, embedded NULs included.
std::string html_escape_ascii(const std::string& text);
// The wide form of html_escape_ascii (characters encoded as replace_strings_wide says).
std::wstring html_escape_ascii_wide(const std::wstring& text);
