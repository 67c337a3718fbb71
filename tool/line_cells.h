// A comma-separated data row written straight from its line: one pass cuts each field and
// escapes it into the writer's record, where the dispatcher would cut the row into cells and the
// writer read each cell again to escape it. The fields come out as the row cut would give them
// (their quotes kept, a quote that opens a field running to the quote that closes it); a line
// whose cut needs more (blanks to trim, a quote left open, a CR, a control byte the writer
// leaves to the cut, missing or surplus fields) is refused, and the writer's caller cuts it.
// The JSON and HTML writers share the whole of it (write_line_record), each giving only its
// escaping and its markup; the split writer keeps a line whose cells are its fields as they
// stand whole (whole_line_form). The scalar scan form leaves every line to the cut.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "framework/text/qz_byte_scan.h"
#include "framework/text/qz_padded_line.h"
#include "tool/csv_writer_rules.h"
#include "tool/record_text.h"

// Escape, the writer's escaping of a cell, gives the steps of the pass:
//   template <class Blocks> static void copy(const unsigned char* bytes, std::size_t& pos,
//                                            std::size_t length, char*& dst)
//     copies the bytes before the next comma, quote or byte of its own to dst, as
//     copy_to_first_of does, moving pos and dst past them;
//   static char* put_quote(char* dst): the escaped quote;
//   static bool put_special(const unsigned char* bytes, std::size_t& pos, std::size_t length,
//                           char*& dst)
//     the escaped form of the byte of its own at pos, moving pos past what it took; false for
//     a byte that only the cut may take.

// The field at pos of the length bytes at bytes, escaped to dst; pos moves past the comma that
// ends it, and ended tells whether one did. False for a field the cut must take.
template <class Escape, class Blocks>
[[gnu::always_inline]] inline bool put_line_field(const unsigned char* bytes, std::size_t& pos, std::size_t length,
                                                  char*& dst, bool& ended) {
  const std::size_t begin = pos;
  bool quoted = false;
  if (pos < length) {
    if (bytes[pos] == ' ' || bytes[pos] == '\t') return false;
    if (bytes[pos] == '"') {
      quoted = true;
      dst = Escape::put_quote(dst);
      ++pos;
    }
  }
  for (;;) {
    Escape::template copy<Blocks>(bytes, pos, length, dst);
    if (pos >= length) {
      if (quoted) return false;
      ended = false;
      break;
    }
    const unsigned char c = bytes[pos];
    if (c == ',') {
      if (!quoted) {
        ended = true;
        break;
      }
      *dst++ = ',';
      ++pos;
    } else if (c == '"') {
      dst = Escape::put_quote(dst);
      ++pos;
      // Inside the quotes that open the field two quotes stand for one; one alone closes them.
      if (quoted) {
        if (pos < length && bytes[pos] == '"') {
          dst = Escape::put_quote(dst);
          ++pos;
        } else {
          quoted = false;
        }
      }
    } else if (!Escape::put_special(bytes, pos, length, dst)) {
      return false;
    }
  }
  if (pos > begin && (bytes[pos - 1] == ' ' || bytes[pos - 1] == '\t')) return false;
  if (ended) ++pos;
  return true;
}

// The first `fields` fields of line, each written as open(dst, index), its escaped bytes
// (put_line_field) and close(dst), each of which returns the end of what it wrote. Returns the
// end of the whole, or null when a field needs the cut or the line has fewer or more fields.
// Blocks are the scan's steps (qz_byte_scan.h): avx2_padded_blocks only for a padded line.
template <class Escape, class Blocks, class Open, class Close>
[[gnu::always_inline]] inline char* put_line_cells(char* dst, std::string_view line, std::size_t fields, Open open,
                                                   Close close) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(line.data());
  std::size_t pos = 0;
  bool ended = true;
  for (std::size_t i = 0; i < fields; ++i) {
    if (!ended) return nullptr;
    dst = open(dst, i);
    if (!put_line_field<Escape, Blocks>(bytes, pos, line.size(), dst, ended)) return nullptr;
    dst = close(dst);
  }
  return ended ? nullptr : dst;
}

// A writer's markup of a row written from its line, Row:
//   using escape = ...;                          the cell's escaping (put_line_field)
//   char* open_record(char* dst) const;          what opens the record
//   char* open(char* dst, std::size_t index) const;  what goes before field index
//   char* close(char* dst) const;                what goes after each field
// Each returns the end of what it wrote.
template <class Row>
struct line_row_form {
  template <class Steps>
  [[gnu::always_inline]] static char* run(std::string_view line, char* dst, std::size_t fields, const Row* row) {
    if constexpr (std::is_same_v<Steps, scalar_steps>) {
      return nullptr;
    } else {
      return put_line_cells<typename Row::escape, Steps>(
          dst, line, fields, [row](char* at, std::size_t index) { return row->open(at, index); },
          [row](char* at) { return row->close(at); });
    }
  }
};

// A line whose fields the cut gives as they stand, copied whole: it holds no control byte, no
// field starts or ends with a blank, it has `fields` fields, and each of its quotes belongs to a
// quoted field, one that opens with a quote and ends with the quote that closes it (two quotes
// inside standing for one). Its cells are then the line cut at its commas outside quotes, and
// the line is those cells joined by commas. A comma inside quotes is copied as
// comma_in_quotes (0: as it is). Returns the end of the copy at dst, or null (dst written to)
// for any other line; the scalar form copies none. Whole blocks are stored: dst needs 32 bytes
// of room past the line.
struct whole_line_form {
  template <class Steps>
  [[gnu::always_inline]] static char* run(std::string_view line, char* dst, std::size_t fields,
                                          char comma_in_quotes) {
    if constexpr (std::is_same_v<Steps, scalar_steps>) {
      return nullptr;
    } else {
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(line.data());
      const std::size_t length = line.size();
      constexpr unsigned width = Steps::width;
      constexpr unsigned whole_block = ~0u >> (32 - width);
      constexpr unsigned last_bit = 1u << (width - 1);
      std::size_t separators = 0;
      // What the byte before the block was, as bit 0 of a mask: inside quotes (all ones then),
      // a separator or the line's start (where a field opens), a closing quote, a blank.
      unsigned in_quotes = 0;
      unsigned field_opens = 1;
      unsigned after_closing = 0;
      unsigned blank_before = 0;
      bool ends_in_quotes = false;
      for (std::size_t pos = 0; pos < length; pos += width) {
        const std::size_t left = length - pos;
        const auto marks = Steps::template store_and_mark_each<',', ' ', '"'>(bytes + pos, left, dst + pos);
        const unsigned in_line = left >= width ? whole_block : (1u << left) - 1;
        if ((marks.control & in_line) != 0) return nullptr;
        const unsigned comma = marks.each[0] & in_line;
        const unsigned blank = marks.each[1] & in_line;
        const unsigned quote = marks.each[2] & in_line;
        // Bit k: the quotes up to byte k leave the line inside quotes.
        unsigned inside = quote;
        inside ^= inside << 1;
        inside ^= inside << 2;
        inside ^= inside << 4;
        inside ^= inside << 8;
        inside ^= inside << 16;
        inside = (inside ^ in_quotes) & in_line;
        const unsigned separator = comma & ~inside;
        const unsigned opening = quote & inside;
        const unsigned closing = quote & ~inside;
        const unsigned field_start = (separator << 1) | field_opens;
        // A quote opens a field, or follows the quote it doubles; a closing quote ends its
        // field (before a separator or the line's end), or is doubled. One at the block's last
        // byte is judged by the next block's first.
        if ((opening & ~(field_start | (closing << 1) | after_closing)) != 0) return nullptr;
        const unsigned line_ends = left <= width ? 1u << (left - 1) : 0;
        if ((closing & ~(((separator | opening) >> 1) | line_ends | last_bit)) != 0) return nullptr;
        if (after_closing != 0 && ((separator | opening) & 1) == 0) return nullptr;
        // A blank just after a separator starts a field, one just before a separator ends one.
        if (((blank & field_start) | (separator & ((blank << 1) | blank_before))) != 0) return nullptr;
        separators += static_cast<std::size_t>(__builtin_popcount(separator));
        if (comma_in_quotes != 0) {
          for (unsigned swapped = comma & inside; swapped != 0; swapped &= swapped - 1) {
            dst[pos + static_cast<std::size_t>(__builtin_ctz(swapped))] = comma_in_quotes;
          }
        }
        in_quotes = (inside & last_bit) != 0 ? whole_block : 0;
        field_opens = separator >> (width - 1);
        after_closing = closing >> (width - 1);
        blank_before = blank >> (width - 1);
        ends_in_quotes = (inside & line_ends) != 0;
      }
      if (ends_in_quotes || (length > 0 && bytes[length - 1] == ' ')) return nullptr;
      return separators + 1 == fields ? dst + length : nullptr;
    }
  }
};

// True when a later data row of a group (the dispatcher offers no first one) may go straight
// from its line into the writer's record: the group's tail is made (not empty), the line goes
// whole into one record, and no column is read as nested (nested_columns; the group's first
// row marked them).
inline bool line_may_go_straight(std::string_view tail, std::size_t line_size, bool nested_columns) {
  return !tail.empty() && line_size <= value_slice_bytes && !nested_columns;
}

// The record of line written straight into record: row's opening, the first `fields` fields of
// the line each in row's markup (put_line_cells) in the chosen scan form, then tail; room is the
// most the whole may take. Returns 1, the record finished, or hook_row_not_written with nothing
// written for a line the cut must take.
template <class Row>
int write_line_record(record_window& record, padded_line line, std::size_t room, std::size_t fields, const Row& row,
                      std::string_view tail) {
  record_text& text = record.text();
  char* dst = row.open_record(text.room(room));
  dst = run_line_in_chosen_form<line_row_form<Row>>(line, dst, fields, &row);
  if (dst == nullptr) return hook_row_not_written;
  text.commit(record_text::put_text(dst, tail));
  record.finish();
  return 1;
}
