#include "tool/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <type_traits>

#include "framework/text/qz_byte_scan.h"
#include "framework/text/uni_unicode.h"
#include "tool/line_cells.h"
#include "tool/record_text.h"
#include "tool/unique_names.h"

namespace {

constexpr u32 title_field_bit = tag_line_bit(tag_line_title, tag_writer_json);
constexpr u32 extra_column_bit = tag_line_bit(tag_line_extra_column, tag_writer_json);
constexpr u32 title_column_bit = tag_column_bit(tag_column_title, tag_writer_json);
constexpr u32 nested_column_bit = tag_column_bit(tag_column_nested, tag_writer_json);
constexpr u32 json_column_bits =
    title_column_bit | tag_column_bit(tag_column_artifact_type, tag_writer_json) |
    tag_column_bit(tag_column_source, tag_writer_json) | nested_column_bit;

constexpr std::string_view member_indent = "         ";  // 9 blanks
constexpr std::string_view record_open = "      {\n";
// A later record of a group: the comma and line end after the record before, record_open.
constexpr std::string_view later_record_open = ",\n      {\n";
static_assert(later_record_open.substr(2) == record_open);

constexpr char hex_digits[] = "0123456789abcdef";


// Room the escaped form of n bytes may need.
constexpr auto escaped_room = json_escaped_room;
// Room for the markup around a member's name and value: separator, line end or blank,
// indent, quotes and " : ".
constexpr std::size_t member_markup_room = 32;
// Room for what closes a value after a member start was copied: quotes.
constexpr std::size_t value_close_room = 8;
// Room for the markup that opens a record or a group: separator, line end, indent, "{" or
// the group's quotes and " : [".
constexpr std::size_t opening_markup_room = 16;
// Room for a record's last line end.
constexpr std::size_t line_end_room = 1;

// Bytes that cannot be copied into a JSON string as they are: the quote, the backslash, the
// control characters, and every byte from 0x80 on (it must belong to a valid UTF-8 sequence).
constexpr std::array<bool, 256> make_json_specials() {
  std::array<bool, 256> table{};
  for (unsigned c = 0; c < 0x20; ++c) table[c] = true;
  for (unsigned c = 0x80; c < 0x100; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}
constexpr std::array<bool, 256> json_specials = make_json_specials();

// The high bit of every byte of a little-endian word that is special, exact for the lowest
// special byte (a borrow marks bytes above it only); 0 when there is none.
inline u64 special_bits(u64 word) {
  constexpr u64 ones = 0x0101010101010101ull;
  constexpr u64 highs = 0x8080808080808080ull;
  const u64 quote = word ^ (ones * '"');
  const u64 backslash = word ^ (ones * '\\');
  const u64 below_blank = (word - ones * 0x20) & ~word;
  const u64 is_quote = (quote - ones) & ~quote;
  const u64 is_backslash = (backslash - ones) & ~backslash;
  // word itself: its own high bits mark the bytes from 0x80 on.
  return (below_blank | is_quote | is_backslash | word) & highs;
}

// The ways to copy the bytes before the first special byte to dst, advancing pos and dst past
// them; the end of the text stops the copy as a special would. In words: 8 bytes a step (short
// values are common), any special ending the copy.
struct copy_clean_words {
  static void copy(const unsigned char* bytes, std::size_t& pos, std::size_t length, bool, char*& dst) {
    while (length - pos >= 8) {
      u64 word;
      std::memcpy(&word, bytes + pos, 8);
      std::memcpy(dst, &word, 8);
      if (const u64 bits = special_bits(word)) {
        const unsigned clean = unsigned(__builtin_ctzll(bits)) / 8;
        pos += clean;
        dst += clean;
        return;
      }
      pos += 8;
      dst += 8;
    }
    // The last bytes: read no further than the text goes.
    while (pos < length && !json_specials[bytes[pos]]) *dst++ = char(bytes[pos++]);
  }
};

// In blocks: quotes and backslashes, which paths are full of, take their backslash within the
// step (a backslash becomes "/" with slash_paths); a control byte or one from 0x80 on ends the
// copy. Whole blocks are stored: the room kept past the end (escaped_room) takes what lies
// beyond the copied bytes, and later output overwrites it.
template <class Blocks>
struct copy_clean_blocks {
  [[gnu::always_inline]] static void copy(const unsigned char* bytes, std::size_t& pos, std::size_t length,
                                          bool slash_paths, char*& dst) {
    using tail = typename Blocks::tail;
    while (pos < length) {
      const std::size_t left = length - pos;
      if constexpr (!std::is_same_v<tail, Blocks>) {
        if (left < Blocks::width) return copy_clean_blocks<tail>::copy(bytes, pos, length, slash_paths, dst);
      }
      // The floor takes the bytes below 0x20 and those from 0x80 on (negative) at once.
      const block_marks marks =
          slash_paths ? Blocks::template store_and_mark<0x20, '"'>(bytes + pos, left, true, dst)
                      : Blocks::template store_and_mark<0x20, '"', '\\'>(bytes + pos, left, false, dst);
      const unsigned clean = clean_bytes(marks.below_floor, left, Blocks::width);
      unsigned doubled = marks.in_set & static_cast<unsigned>((u64{1} << clean) - 1);
      // Each piece up to the next quote or backslash is stored whole from where it starts; the
      // byte itself starts the next piece, behind its backslash.
      unsigned from = 0;
      for (; doubled != 0; doubled &= doubled - 1) {
        const unsigned at = unsigned(__builtin_ctz(doubled));
        dst += at - from;
        *dst++ = '\\';
        from = at;
        Blocks::store(bytes + pos + from, left - from, slash_paths, dst);
      }
      dst += clean - from;
      pos += clean;
      if (clean < Blocks::width) return;
    }
  }
};

// \uXXXX for a code point below 0x10000.
inline char* put_code_point_escape(char* dst, u32 code) {
  const char escaped[6] = {'\\', 'u', hex_digits[(code >> 12) & 0x0F], hex_digits[(code >> 8) & 0x0F],
                           hex_digits[(code >> 4) & 0x0F], hex_digits[code & 0x0F]};
  std::memcpy(dst, escaped, 6);
  return dst + 6;
}

// A stray byte as the escape of its Windows-1252 reading: a source in another 8-bit encoding
// shows its characters (the euro sign of 0x80 is \u20ac), and every other stray byte keeps its
// value visible as the code point of its Latin-1 reading.
inline char* put_stray_escape(char* dst, unsigned char c) {
  return put_code_point_escape(dst, windows_1252_code_point(c));
}

// The escaped form of length bytes at dst, which has escaped_room(length) bytes of room.
// Returns the end of what was written. Always inlined into the form of each path.
template <class CopyClean>
[[gnu::always_inline]] inline char* escape_with(char* dst, const char* text, std::size_t length, bool slash_paths) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t pos = 0;
  for (;;) {
    CopyClean::copy(bytes, pos, length, slash_paths, dst);
    if (pos >= length) return dst;
    const unsigned c = bytes[pos];
    if (c >= 0x80) {
      dst = put_utf8_or_stray(bytes, pos, length, dst, put_stray_escape);
      continue;
    }
    ++pos;
    switch (c) {
      case '"':
        *dst++ = '\\';
        *dst++ = '"';
        break;
      case '\\':
        if (!slash_paths) *dst++ = '\\';
        *dst++ = slash_paths ? '/' : '\\';
        break;
      case '\n':
        *dst++ = '\\';
        *dst++ = 'n';
        break;
      case '\r':
        *dst++ = '\\';
        *dst++ = 'r';
        break;
      case '\t':
        *dst++ = '\\';
        *dst++ = 't';
        break;
      default:
        dst = put_code_point_escape(dst, static_cast<unsigned char>(c));
        break;
    }
  }
}

// escape_with over the steps of one form, for escape_in_chosen_form.
struct string_escaper {
  template <class Steps>
  [[gnu::always_inline]] static char* escape(char* dst, const char* text, std::size_t length, bool slash_paths) {
    if constexpr (std::is_same_v<Steps, scalar_steps>) {
      return escape_with<copy_clean_words>(dst, text, length, slash_paths);
    } else {
      return escape_with<copy_clean_blocks<Steps>>(dst, text, length, slash_paths);
    }
  }
};

}  // namespace

char* json_escape_to(char* dst, const char* text, std::size_t length, bool slash_paths) {
  return escape_in_chosen_form<string_escaper>(dst, text, length, slash_paths);
}

namespace {

constexpr auto put_text = record_text::put_text;

inline char* put_escaped(char* dst, std::string_view text, bool slash_paths) {
  return json_escape_to(dst, text.data(), text.size(), slash_paths);
}

// ---- Members ----

// What stands between two members, with or without "-flat", and after a member's name.
constexpr std::size_t separator_size = 2;
constexpr std::string_view member_name_end = "\": \"";

// The start of a member: the separator after the member before it (none for the first), the
// indent without "-flat", the opening quote of the name.
char* put_member_open(char* dst, bool flat, bool first) {
  if (!first) dst = put_text(dst, flat ? ", " : ",\n");
  if (!flat) dst = put_text(dst, member_indent);
  *dst++ = '"';
  return dst;
}

// Bytes member_from_start copies at once: the start of a member of a name up to some 30
// bytes.
constexpr std::size_t start_copy_bytes = 48;

// The text of a member from its separator through the name and member_name_end, its bytes
// padded so that start_copy_bytes can be read after the separator.
member_start_text member_start(const std::string& name, bool flat) {
  member_start_text start;
  start.bytes.assign(escaped_room(name.size()) + member_markup_room, '\0');
  char* dst = put_member_open(start.bytes.data(), flat, false);
  dst = put_text(put_escaped(dst, name, false), member_name_end);
  start.size = static_cast<std::size_t>(dst - start.bytes.data());
  start.bytes.resize(std::max(start.size, separator_size + start_copy_bytes), '\0');
  return start;
}

// What every nested member's name holds before its sub-row's number.
constexpr std::string_view nested_number_mark = "_rec#";

// The member starts of the group's columns, each name unique in a record ("-2", "-3" after a
// name the header repeats).
void make_member_starts(json_writer_state& state, const std::vector<std::string>& columns, bool flat) {
  state.member_starts.clear();
  state.member_starts_room = 0;
  state.member_names.clear();
  state.names_like_nested = false;
  for (const std::string& name : columns) {
    const std::string unique = state.member_names.take(name);
    state.names_like_nested = state.names_like_nested || unique.find(nested_number_mark) != std::string::npos;
    state.member_starts.push_back(member_start(unique, flat));
    state.member_starts_room += state.member_starts.back().size + start_copy_bytes + value_close_room;
  }
}

// Copies a member start, without its separator for a record's first member; returns the end of
// the copy, past which start_copy_bytes of room may have been written.
inline char* put_member_start(char* dst, const member_start_text& start, bool first) {
  const std::size_t skip = first ? separator_size : 0;
  const std::size_t size = start.size - skip;
  // A copy of a fixed size is a few moves, where one of the start's own size is a call.
  if (size <= start_copy_bytes && start.bytes.size() - skip >= start_copy_bytes) {
    std::memcpy(dst, start.bytes.data() + skip, start_copy_bytes);
  } else {
    std::memcpy(dst, start.bytes.data() + skip, size);
  }
  return dst + size;
}

// A record's members as they are written: the commas between them and the line ends (or
// blanks with "-flat") after them. Names are escaped as names, values as values; a long value
// goes to the record's stream in slices.
class record_members {
 public:
  record_members(record_text& text, std::ostream& out, uni::streambuf_generic_output<char>* out_buffer, bool flat,
                 bool slash_paths)
      : text_(text), out_(out), out_buffer_(out_buffer), flat_(flat), slash_paths_(slash_paths) {}

  void member(const std::string& name, std::string_view value) {
    const bool long_value = value.size() > value_slice_bytes;
    char* dst = text_.room(escaped_room(name.size()) + (long_value ? 0 : escaped_room(value.size())) +
                           member_markup_room);
    dst = open(dst);
    dst = put_escaped(dst, name, false);
    if (long_value) {
      text_.commit(put_text(dst, member_name_end));
      put_long_value(value, false);
      return;
    }
    text_.commit(close(dst, value, false));
  }
  // member with the text from its comma to its name's closing quote already made (member_start).
  void member_from_start(const member_start_text& start, std::string_view value) {
    const std::size_t skip = count_++ == 0 ? separator_size : 0;
    const std::size_t size = start.size - skip;
    if (value.size() > value_slice_bytes) {
      text_.append(std::string_view(start.bytes).substr(skip, size));
      put_long_value(value, false);
      return;
    }
    char* dst = text_.room(size + start_copy_bytes + escaped_room(value.size()) + value_close_room);
    text_.commit(put_value(put_member_start(dst, start, skip != 0), value, false));
  }
  // A member of a nested cell named column_start (the column's escaped name and "."), sub_name
  // and the sub-row's number (sub_name is part of the cell and escaped as a value).
  void nested_member(std::string_view column_start, std::string_view sub_name, std::string_view number,
                     std::string_view value) {
    const bool long_value = value.size() > value_slice_bytes;
    char* dst = text_.room(column_start.size() + escaped_room(sub_name.size()) + number.size() +
                           (long_value ? 0 : escaped_room(value.size())) + member_markup_room);
    dst = put_text(open(dst), column_start);
    dst = put_text(put_escaped(dst, sub_name, slash_paths_), number);
    if (long_value) {
      text_.commit(put_text(dst, member_name_end));
      put_long_value(value, true);
      return;
    }
    text_.commit(close(dst, value, true));
  }
  // Hands what the record holds so far to the stream once it is long (pass_on_long_record).
  void pass_on_when_long() { pass_on_long_record(text_, out_, out_buffer_); }
  // After the last member: a line end, or the blank a nested member takes with "-flat".
  void finish() {
    if (count_ == 0) return;
    char* dst = text_.room(line_end_room);
    if (!flat_) {
      *dst++ = '\n';
    } else if (last_nested_) {
      *dst++ = ' ';
    }
    text_.commit(dst);
  }

 private:
  char* open(char* dst) { return put_member_open(dst, flat_, count_++ == 0); }
  char* close(char* dst, std::string_view value, bool nested) {
    return put_value(put_text(dst, member_name_end), value, nested);
  }
  char* put_value(char* dst, std::string_view value, bool nested) {
    dst = put_escaped(dst, value, slash_paths_);
    *dst++ = '"';
    last_nested_ = nested;
    return dst;
  }
  // put_value of a value longer than a slice, straight into the text.
  void put_long_value(std::string_view value, bool nested) {
    const bool slash_paths = slash_paths_;
    put_in_slices(text_, out_, out_buffer_, value, escaped_room,
                  [slash_paths](char* dst, const char* data, std::size_t length) {
                    return json_escape_to(dst, data, length, slash_paths);
                  });
    text_.append("\"");
    last_nested_ = nested;
  }

  record_text& text_;
  std::ostream& out_;
  uni::streambuf_generic_output<char>* out_buffer_;
  bool flat_;
  bool slash_paths_;
  std::size_t count_ = 0;
  bool last_nested_ = false;
};

// True when a member name of a nested cell in column a may equal one of a nested cell in column
// b: the two names are equal, or one is the other followed by "." and more.
bool nested_names_may_meet(const std::string& a, const std::string& b) {
  const std::string& shorter = a.size() <= b.size() ? a : b;
  const std::string& longer = a.size() <= b.size() ? b : a;
  return longer.starts_with(shorter) &&
         (longer.size() == shorter.size() || longer[shorter.size()] == '.');
}

// True when a nested column after column, among the first named of the record, holds a cell
// that may be nested and whose members' names may equal those of column's.
bool later_nested_names_may_meet(const json_writer_parts& conv, const std::vector<std::string_view>& cells,
                                 std::size_t column, std::size_t named) {
  for (auto it = conv.shared.nested_columns.upper_bound(static_cast<int>(column)); it != conv.shared.nested_columns.end(); ++it) {
    const std::size_t later = static_cast<std::size_t>(*it);
    if (later >= named) break;
    if (cells[later].starts_with(nested_cell_prefix) &&
        nested_names_may_meet(conv.group.layout.names[column], conv.group.layout.names[later])) {
      return true;
    }
  }
  return false;
}

// The sub-column names (names, the content of the last group of names of cell) that the values
// of cell reach, and each one's copy number among equal names.
void read_sub_names(nested_member_names& sub, std::string_view cell, std::string_view names) {
  sub.names.clear();
  if (!names.empty()) {
    // A name no value reaches takes no room.
    const std::size_t reached = widest_nested_row(cell, ';');
    nested_value_reader reader(names, ';');
    for (std::string_view name; sub.names.size() < reached && reader.next(name);) sub.names.push_back(name);
  }
  const std::size_t count = sub.names.size();
  sub.order.resize(count);
  for (std::size_t i = 0; i < count; ++i) sub.order[i] = i;
  // Sorted by name, equal names in their order in the cell.
  std::sort(sub.order.begin(), sub.order.end(), [&sub](std::size_t a, std::size_t b) {
    const int order = sub.names[a].compare(sub.names[b]);
    return order != 0 ? order < 0 : a < b;
  });
  sub.copies.resize(count);
  for (std::size_t i = 0, first = 0; i < count; ++i) {
    if (i > 0 && sub.names[sub.order[i]] != sub.names[sub.order[i - 1]]) first = i;
    sub.copies[sub.order[i]] = i - first + 1;
  }
}

// One member per value of a nested cell's sub-rows, named column.subcolumn_rec#k, with "-2",
// "-3", ... after a name taken before in the record. False, with nothing written, when the cell
// holds no sub-rows. The cell is written a sub-row at a time and the record passed on as it
// grows, so that it costs no memory per value. names holds the record's names beyond the
// group's: those of the nested cells kept there (keep_names: a later nested cell's names may
// equal this one's) and the overflow member's.
//
// A name holds its sub-row's number at its end, so names of different sub-rows never meet; in
// a sub-row a name meets its own earlier copies, and the group's names or those of a cell kept
// only when they too hold "_rec#". Without such names a value's name is known from its place:
// column.name_rec#k for the first of its sub-column name, with its copy number after it for the
// next ones (values past the names go on from the copies of the empty name).
// Kept out of line: the record's loop over its cells stays small for the common record.
[[gnu::noinline]] bool write_nested_members(record_members& members, unique_names& names, json_writer_state& state,
                                            const std::string& column, std::string_view cell, bool keep_names) {
  std::string_view names_text;
  if (!read_nested_names(cell, nested_cell_prefix, names_text)) return false;
  nested_member_names& sub = state.nested;
  read_sub_names(sub, cell, names_text);
  sub.column_start.clear();
  json_escape_append(sub.column_start, column, false);
  sub.column_start += '.';
  const std::size_t named = sub.names.size();
  const std::size_t empty_names = static_cast<std::size_t>(
      std::count(sub.names.begin(), sub.names.end(), std::string_view()));
  const bool names_known = !state.names_like_nested && names.empty() && !keep_names;

  char number[64];
  std::memcpy(number, nested_number_mark.data(), nested_number_mark.size());
  char* const digits = number + nested_number_mark.size();
  char* const number_limit = number + sizeof number;
  std::string name;
  nested_group_reader groups(cell);
  std::string_view content;
  bool is_names = false;
  for (std::size_t k = 0; groups.next(content, is_names);) {
    if (is_names) continue;
    char* const number_end = std::to_chars(digits, number_limit, k++).ptr;
    const std::string_view number_text(number, static_cast<std::size_t>(number_end - number));
    // The names of the sub-row when they must be checked: on those of the record.
    unique_names row_names(&names);
    unique_names& taken = keep_names ? names : row_names;
    nested_value_reader values(content, ';');
    std::string_view value;
    for (std::size_t j = 0; values.next(value); ++j) {
      const std::string_view sub_name = j < named ? sub.names[j] : std::string_view();
      if (names_known) {
        const std::size_t copy = j < named ? sub.copies[j] : empty_names + (j - named) + 1;
        char* numbered_end = number_end;
        if (copy > 1) {
          *numbered_end++ = '-';
          numbered_end = std::to_chars(numbered_end, number_limit, copy).ptr;
        }
        members.nested_member(sub.column_start, sub_name, {number, static_cast<std::size_t>(numbered_end - number)},
                              value);
      } else {
        name.assign(column).append(".").append(sub_name).append(number_text);
        const std::string unique = taken.take(name);
        const std::string numbered = std::string(number_text) + unique.substr(name.size());
        members.nested_member(sub.column_start, sub_name, numbered, value);
      }
      members.pass_on_when_long();
    }
  }
  return true;
}

// ---- Records straight from their lines ----

// The JSON string form of a field's bytes, for put_line_cells: quotes, and backslashes unless
// they become slashes, take a backslash; bytes from 0x80 on are checked as UTF-8; a control
// byte is left to the cut, which knows whether it is a blank to trim.
template <bool SlashPaths>
struct line_escape {
  template <class Blocks>
  [[gnu::always_inline]] static void copy(const unsigned char* bytes, std::size_t& pos, std::size_t length,
                                          char*& dst) {
    if constexpr (SlashPaths) {
      copy_to_first_of<Blocks, 0x20, '"', ','>(bytes, pos, length, true, dst);
    } else {
      copy_to_first_of<Blocks, 0x20, '"', ',', '\\'>(bytes, pos, length, false, dst);
    }
  }
  static char* put_quote(char* dst) { return put_text(dst, "\\\""); }
  [[gnu::always_inline]] static bool put_special(const unsigned char* bytes, std::size_t& pos, std::size_t length,
                                                 char*& dst) {
    if (bytes[pos] >= 0x80) {
      dst = put_utf8_or_stray(bytes, pos, length, dst, put_stray_escape);
      return true;
    }
    if (SlashPaths || bytes[pos] != '\\') return false;
    dst = put_text(dst, "\\\\");
    ++pos;
    return true;
  }
};

// The markup of the members of a line's fields (write_line_record): the record's opening (a flat
// record follows the one before on the next line; a nested one is an array element), each
// field's member start (member_from_start's), its value's closing quote.
template <bool SlashPaths>
struct line_members {
  using escape = line_escape<SlashPaths>;
  const std::vector<member_start_text>& starts;
  bool flat;

  char* open_record(char* dst) const { return flat ? put_text(dst, "{") : put_text(dst, later_record_open); }
  char* open(char* dst, std::size_t index) const { return put_member_start(dst, starts[index], index == 0); }
  static char* close(char* dst) {
    *dst++ = '"';
    return dst;
  }
};

// The group's record_tail, when its later records can be written from their lines: rows of
// comma-separated fields, no overflow column, extra values short enough to go whole. The extra
// values stay as they are for the whole group.
void make_record_tail(json_writer_state& state, const csv_group_state& group, const csv_writer_input& in) {
  state.record_tail.clear();
  const group_layout& layout = group.layout;
  if (in.banner.separator != "," || layout.overflow || layout.source_fields == 0 ||
      layout.width() != layout.named() || group.extra_columns.size() != layout.extra_fields ||
      state.member_starts.size() != layout.width()) {
    return;
  }
  std::size_t column = layout.source_fields;
  for (const auto& [name, value] : group.extra_columns) {
    if (value.size() > value_slice_bytes) {
      state.record_tail.clear();
      return;
    }
    const std::size_t start = state.record_tail.size();
    state.record_tail.resize(start + state.member_starts[column].size + start_copy_bytes + escaped_room(value.size()) +
                             value_close_room);
    char* dst = state.record_tail.data() + start;
    dst = put_escaped(put_member_start(dst, state.member_starts[column++], false), value, in.options.slash_paths != 0);
    *dst++ = '"';
    state.record_tail.resize(static_cast<std::size_t>(dst - state.record_tail.data()));
  }
  // A flat record is one line.
  state.record_tail += in.options.flat ? "}\n" : "\n}\n";
}

// A member of the document object is preceded by a comma and a line end when one came before.
char* open_document_member(char* dst, json_writer_state& state) {
  if (state.doc_has_members) dst = put_text(dst, ",\n");
  state.doc_has_members = true;
  return dst;
}

void write_text(std::ostream& out, const std::string& text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A run-stats member: indent 3, the name and the value; the comma comes with the next member.
// The name is taken among the document's members: a group titled as it gets a name of its own.
void put_stat(std::string& text, unique_names& names, const char* name,
              std::initializer_list<std::string_view> parts, bool slash_paths) {
  names.insert(name);
  if (!text.empty()) text.append(",\n");
  text.append("   \"");
  text.append(name);
  text.append("\": \"");
  for (std::string_view part : parts) json_escape_append(text, part.data(), part.size(), slash_paths);
  text += '"';
}

int json_begin_source(std::ostream& out, const csv_writer_input& in, const json_writer_parts& conv) {
  json_write_opening(out, in.options, conv.own);
  return 1;
}

// An interrupted document gets no closing text: it must not pass for whole.
int json_end_source(std::ostream& out, std::ostringstream&, const csv_writer_input& in,
                    const json_writer_parts& conv, bool interrupted) {
  if (interrupted) return 0;
  json_write_closing(out, in.options, conv.group, conv.own);
  return 1;
}

}  // namespace

const csv_writer_hooks json_writer_hooks = {
    writer_hook<json_write_head>,   writer_hook<json_banner_begin>,            writer_hook<json_parse_banner_line>,
    writer_hook<json_end_group>,    writer_hook<json_short_row>,  writer_hook<json_write_record>,
    writer_hook<json_begin_source>, writer_hook<json_end_source>,
    /*trims_lines=*/false, /*pads_short_rows=*/true, /*overflow_cell=*/false, /*copies_lines=*/false,
    /*write_line=*/writer_hook<json_write_line>,
};

void json_escape_append(std::string& out, const char* text, std::size_t length, bool slash_paths) {
  const std::size_t start = out.size();
  out.resize(start + escaped_room(length));
  const char* end = json_escape_to(out.data() + start, text, length, slash_paths);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

void json_escape_append(std::string& out, const std::string& text, bool slash_paths) {
  json_escape_append(out, text.data(), text.size(), slash_paths);
}

void json_write_opening(std::ostream& out, const quazel_options& options, json_writer_state& state) {
  state.doc_has_members = false;
  state.doc_member_names.clear();
  if (!options.flat) out.write("{\n", 2);
}

void json_write_closing(std::ostream& out, const quazel_options& options, const csv_group_state& group,
                        const json_writer_state& state) {
  if (options.flat) return;
  if (group.group_has_rows) {
    static constexpr std::string_view closing = "\n   ]\n}\n";
    out.write(closing.data(), closing.size());
  } else if (state.doc_has_members) {
    out.write("\n}\n", 3);
  } else {
    out.write("}\n", 2);
  }
}

int json_write_head(std::ostringstream& head, const csv_writer_input& in, const json_writer_parts& conv) {
  if (!in.banner.banner_found) return 0;
  if (in.options.flat) return 1;
  std::string text;
  unique_names& names = conv.own.doc_member_names;
  put_stat(text, names, "tool", {in.banner.tool_name, " - ver: ", in.banner.tool_version}, false);
  put_stat(text, names, "license", {in.banner.licence_word, " - ", in.banner.licence_text}, false);
  put_stat(text, names, "runtime", {in.banner.run_time_text}, false);
  if (!in.banner.extra_info.empty()) put_stat(text, names, "extra info", {in.banner.extra_info}, true);
  put_stat(text, names, "user input", {in.banner.command_line}, true);
  write_text(head, text);
  return 1;
}

int json_banner_begin(const csv_writer_input&, const json_writer_parts&) { return 1; }

int json_parse_banner_line(const std::string& line, const tag_instr& tag, const csv_writer_input&,
                           const json_writer_parts& conv) {
  return store_banner_value(line, tag, conv.shared, title_field_bit, extra_column_bit);
}

group_opening json_end_group(std::ostream& out, std::ostringstream& head, const std::vector<std::string>& columns,
                             const csv_writer_input& in, const json_writer_parts& conv) {
  begin_headed_group(in, columns, conv.shared, json_column_bits, !in.options.flat);
  // A group that wrote records left its array open; one without records opened none.
  if (conv.group.group_has_rows && !in.options.flat) out.write("\n   ]", 5);
  if (conv.group.first_header_pending()) {
    const std::string stats = head.str();
    head.str("");
    if (!in.options.flat && !stats.empty()) {
      char separator[2];
      out.write(separator, open_document_member(separator, conv.own) - separator);
      write_text(out, stats);
    }
  }
  make_member_starts(conv.own, conv.group.layout.names, in.options.flat != 0);
  make_record_tail(conv.own, conv.group, in);
  return {.result = 1, .rows_from_lines = !conv.own.record_tail.empty()};
}

int json_short_row(const std::string&, const csv_writer_input&, const json_writer_parts&) {
  return 1;
}

int json_write_record(std::ostream& out, std::vector<std::string_view>& cells, const csv_writer_input& in,
                      const json_writer_parts& conv) {
  const bool merged = merge_surplus_fields(cells, conv.group.layout, in.banner.separator, false, conv.shared.surplus_text);
  const std::size_t count = cells.size();
  const std::size_t columns = conv.group.layout.width();
  json_writer_state& state = conv.own;
  // No group is open before a header row has laid one out.
  if (columns == 0 || count < columns || state.member_starts.size() != columns) return 0;
  // The record's text is reused by every record, so that a record costs no allocation once it
  // has grown; the record is built in the output's own buffer when it can be.
  record_window record(state.record, out, conv.group.out_buffer);
  record_text& text = record.text();
  const bool flat = in.options.flat != 0;

  if (flat) {
    // A flat document names no group; the first record of a group still marks its nested
    // columns, and later records would only mark them again.
    if (!conv.group.group_has_rows) mark_nested_columns(conv.shared, cells, nested_column_bit);
  } else if (conv.shared.group_title.empty()) {
    mark_nested_columns(conv.shared, cells, nested_column_bit);
    std::string name = group_title(conv.shared, cells, title_column_bit, heading_title_style, "Group-");
    // Groups of one title are members of their own: a reader keeps only one of a name.
    name = state.doc_member_names.take(name);
    char* dst = text.room(escaped_room(name.size()) + opening_markup_room);
    dst = open_document_member(dst, state);
    dst = put_text(dst, "   \"");
    dst = put_escaped(dst, name, false);
    text.commit(put_text(dst, "\" : [\n"));
    conv.shared.group_title = std::move(name);
  }

  char* dst = text.room(opening_markup_room);
  // The dispatcher marks the group's first record once this call returns.
  if (conv.group.group_has_rows && !flat) dst = put_text(dst, ",\n");
  text.commit(flat ? put_text(dst, "{") : put_text(dst, record_open));

  record_members members(text, out, conv.group.out_buffer, flat, in.options.slash_paths != 0);
  // The record's names beyond the group's, where any are kept.
  unique_names names(&state.member_names);
  const std::size_t named = std::min(count, columns);
  for (std::size_t i = 0; i < named; ++i) {
    if (is_nested_column(conv.shared, i) &&
        write_nested_members(members, names, state, conv.group.layout.names[i], cells[i],
                             later_nested_names_may_meet(conv, cells, i, named))) {
      continue;
    }
    members.member_from_start(state.member_starts[i], cells[i]);
  }
  if (merged) members.member(names.take("overflow"), cells.back());
  members.finish();
  text.append("}\n");
  record.finish();
  return 1;
}

int json_write_line(std::ostream& out, padded_line line, const csv_writer_input& in, const json_writer_parts& conv) {
  json_writer_state& state = conv.own;
  const bool flat = in.options.flat != 0;
  // Later records of the common kind go in one pass (the group's first one named it, or in a
  // flat document marked its nested columns).
  if (!line_may_go_straight(state.record_tail, line.text().size(),
                            conv.shared.nested_flag && !conv.shared.nested_columns.empty())) {
    return hook_row_not_written;
  }
  const std::string& tail = state.record_tail;
  const std::size_t room =
      opening_markup_room + state.member_starts_room + escaped_room(line.text().size()) + tail.size();
  const std::size_t fields = conv.group.layout.source_fields;
  record_window record(state.record, out, conv.group.out_buffer);
  if (in.options.slash_paths != 0) {
    return write_line_record(record, line, room, fields, line_members<true>{state.member_starts, flat}, tail);
  }
  return write_line_record(record, line, room, fields, line_members<false>{state.member_starts, flat}, tail);
}
