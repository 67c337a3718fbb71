#include "framework/text/qz_packed_cell_rows.h"

#include <algorithm>
#include <cstring>
#include <utility>

void packed_cell_rows::grow_text(size_t extra) {
  const size_t capacity = std::max(text_size_ + extra, 2 * text_capacity_);
  std::unique_ptr<char[]> grown = std::make_unique_for_overwrite<char[]>(capacity);
  if (text_size_ != 0) std::memcpy(grown.get(), text_.get(), text_size_);
  text_ = std::move(grown);
  text_capacity_ = capacity;
}

template <class cell_fn>
size_t packed_cell_rows::add_cells(size_t count, cell_fn cell, size_t bytes) {
  if (text_capacity_ - text_size_ < bytes) grow_text(bytes);
  const size_t first = cell_ends_.size();
  cell_ends_.resize(first + count);
  for (size_t i = 0; i < count; ++i) {
    const std::string_view text = cell(i);
    if (!text.empty()) std::memcpy(text_.get() + text_size_, text.data(), text.size());
    text_size_ += text.size();
    cell_ends_[first + i] = text_size_;
  }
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

void packed_cell_rows::clear() {
  first_row_ += row_ends_.size();
  text_size_ = 0;
  cell_ends_.clear();
  row_ends_.clear();
  own_rows_.clear();
  own_bytes_ = 0;
}

void packed_cell_rows::take_rows_of(packed_cell_rows& from) {
  clear();
  text_.swap(from.text_);
  std::swap(text_size_, from.text_size_);
  std::swap(text_capacity_, from.text_capacity_);
  cell_ends_.swap(from.cell_ends_);
  row_ends_.swap(from.row_ends_);
  own_rows_.swap(from.own_rows_);
  std::swap(own_bytes_, from.own_bytes_);
  first_row_ = from.first_row_;
  from.first_row_ += row_ends_.size();
}

