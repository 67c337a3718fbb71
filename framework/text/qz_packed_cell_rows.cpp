/*
 * Implements adding, reserving and clearing rows of packed_cell_rows. Each add makes room in the
 * text and in cell_ends_ first, then appends one end per cell and finally one row end. A row's
 * number is therefore first_row_ plus its index in row_ends_. The text grows without being
 * zero-filled. clear and take_rows_of advance first_row_, so a number is never given twice.
 * release_text_from_caches flushes the text's cache lines only when SSE2 is built in.
 */
#include "framework/text/qz_packed_cell_rows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "framework/text/qz_simd.h"

void packed_cell_rows::grow_text(size_t extra) {
  // Doubling keeps appends amortized constant. E.g. size 100, capacity 128 and extra 10 give 256,
  // while extra 300 gives 400.
  const size_t capacity = std::max(text_size_ + extra, 2 * text_capacity_);
  // Left unfilled: only bytes below text_size_ are ever read, and those are copied over next.
  std::unique_ptr<char[]> grown = std::make_unique_for_overwrite<char[]>(capacity);
  if (text_size_ != 0) std::memcpy(grown.get(), text_.get(), text_size_);
  text_ = std::move(grown);
  text_capacity_ = capacity;
}

namespace {

// Copies size bytes from from to to (apart from each other). Cells are mostly short: a short one
// is copied as two blocks that may overlap, of sizes the compiler moves inline, rather than
// through a call per cell.
[[gnu::always_inline]] inline void copy_cell(char* to, const char* from, size_t size) {
  // Copies the first and last n bytes of the cell. For n <= size <= 2n these two blocks cover all
  // of it, overlapping in the middle, and both are loaded before either is stored. E.g. size 11
  // with 8-byte blocks copies bytes 0..7 and 3..10.
  const auto copy_ends = [to, from, size](auto block) {
    constexpr size_t n = sizeof(block);
    auto last = block;
    std::memcpy(&block, from, n);
    std::memcpy(&last, from + size - n, n);
    std::memcpy(to, &block, n);
    std::memcpy(to + size - n, &last, n);
  };
  struct block16 {
    char bytes[16];
  };
  if (size > 32) {
    std::memcpy(to, from, size);
  } else if (size >= 16) {
    copy_ends(block16{});
  } else if (size >= 8) {
    copy_ends(std::uint64_t{});
  } else if (size >= 4) {
    copy_ends(std::uint32_t{});
  } else if (size > 0) {
    // For sizes 1 to 3 the three indices reach every byte: size 3 gives 0, 1, 2; size 2 gives 0,
    // 1, 1; size 1 gives 0, 0, 0.
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

}  // namespace

template <class cell_fn>
size_t packed_cell_rows::add_cells(size_t count, cell_fn cell, size_t bytes) {
  // After this and the reserve below, the loop never reallocates, which is why text is fetched
  // once before it.
  if (text_capacity_ - text_size_ < bytes) grow_text(bytes);
  // Room for the row's ends at once, none of it filled before the ends are stored.
  if (cell_ends_.capacity() - cell_ends_.size() < count) {
    cell_ends_.reserve(std::max(cell_ends_.size() + count, 2 * cell_ends_.capacity()));
  }
  char* const text = text_.get();
  for (size_t i = 0; i < count; ++i) {
    const std::string_view value = cell(i);
    copy_cell(text + text_size_, value.data(), value.size());
    text_size_ += value.size();
    cell_ends_.push_back(text_size_);
  }
  // A row of zero cells gets the same end as the row before it, so it is held with cell_count 0.
  row_ends_.push_back(cell_ends_.size());
  return first_row_ + row_ends_.size() - 1;
}

namespace {

template <class cells_type>
size_t cell_bytes(const cells_type& cells) {
  size_t bytes = 0;
  for (const auto& cell : cells) bytes += cell.size();
  return bytes;
}

}  // namespace

size_t packed_cell_rows::add(const std::vector<std::string>& cells) {
  return add_cells(cells.size(), [&cells](size_t i) { return std::string_view(cells[i]); }, cell_bytes(cells));
}

size_t packed_cell_rows::add(std::span<const std::string_view> cells) {
  const size_t bytes = cell_bytes(cells);
  if (bytes <= own_row_bytes) return add_cells(cells.size(), [&cells](size_t i) { return cells[i]; }, bytes);
  // A long row gets strings of its own, so that the text does not keep its room after it.
  own_rows_.push_back({row_ends_.size(), std::vector<std::string>(cells.begin(), cells.end())});
  own_bytes_ += bytes;
  row_ends_.push_back(cell_ends_.size());
  return first_row_ + row_ends_.size() - 1;
}

size_t packed_cell_rows::add_filled(std::span<const size_t> ends) {
  if (cell_ends_.capacity() - cell_ends_.size() < ends.size()) {
    cell_ends_.reserve(std::max(cell_ends_.size() + ends.size(), 2 * cell_ends_.capacity()));
  }
  // ends count from room()'s start, the old text_size_. E.g. text_size_ 40 and ends {3, 7} give
  // cell ends 43 and 47, and text_size_ becomes 47.
  for (const size_t end : ends) cell_ends_.push_back(text_size_ + end);
  // With no cells the text does not advance, and bytes written at room() are dropped.
  if (!ends.empty()) text_size_ += ends.back();
  row_ends_.push_back(cell_ends_.size());
  return first_row_ + row_ends_.size() - 1;
}

void packed_cell_rows::reserve(size_t text_bytes, size_t cells, size_t rows) {
  // grow_text takes an extra amount, so the shortfall is counted from text_size_.
  if (text_capacity_ < text_bytes) grow_text(text_bytes - text_size_);
  cell_ends_.reserve(cells);
  row_ends_.reserve(rows);
}

void packed_cell_rows::release_text_from_caches() const {
#if TELVAR_USE_SSE2()
  constexpr size_t cache_line = 64;
  // One flush per 64-byte step from the start, then the last byte, which reaches a final line the
  // steps skip when text_ is not line-aligned.
  for (size_t at = 0; at < text_size_; at += cache_line) _mm_clflush(text_.get() + at);
  if (text_size_ != 0) _mm_clflush(text_.get() + text_size_ - 1);
#endif
}

void packed_cell_rows::clear() {
  // The cleared rows' numbers stay used up, so the next row is numbered after them.
  first_row_ += row_ends_.size();
  text_size_ = 0;
  cell_ends_.clear();
  row_ends_.clear();
  own_rows_.clear();
  own_bytes_ = 0;
}

void packed_cell_rows::take_rows_of(packed_cell_rows& from) {
  // clear first moves first_row_ past this object's rows; the swaps then hand its emptied storage
  // to from, to be reused there.
  clear();
  text_.swap(from.text_);
  std::swap(text_size_, from.text_size_);
  std::swap(text_capacity_, from.text_capacity_);
  cell_ends_.swap(from.cell_ends_);
  row_ends_.swap(from.row_ends_);
  own_rows_.swap(from.own_rows_);
  std::swap(own_bytes_, from.own_bytes_);
  first_row_ = from.first_row_;
  // from goes on after the rows it handed over, so its next number is not one this object holds.
  from.first_row_ += row_ends_.size();
}

