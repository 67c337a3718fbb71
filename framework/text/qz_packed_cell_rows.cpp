#include "framework/text/qz_packed_cell_rows.h"

#include <utility>

template <class cell_fn>
size_t packed_cell_rows::add_cells(size_t count, cell_fn cell) {
  size_t bytes = 0;
  for (size_t i = 0; i < count; ++i) bytes += cell(i).size();
  text_.reserve(text_.size() + bytes);
  const size_t first = cell_ends_.size();
  cell_ends_.resize(first + count);
  for (size_t i = 0; i < count; ++i) {
    text_.append(cell(i));
    cell_ends_[first + i] = text_.size();
  }
  row_ends_.push_back(cell_ends_.size());
  return first_row_ + row_ends_.size() - 1;
}

size_t packed_cell_rows::add(const std::vector<std::string>& cells) {
  return add_cells(cells.size(), [&cells](size_t i) { return std::string_view(cells[i]); });
}

size_t packed_cell_rows::add(std::span<const std::string_view> cells) {
  return add_cells(cells.size(), [&cells](size_t i) { return cells[i]; });
}

size_t packed_cell_rows::take(std::vector<std::string>& cells) {
  size_t bytes = 0;
  for (const std::string& cell : cells) bytes += cell.size();
  if (bytes <= own_row_bytes) return add(cells);
  own_rows_.push_back({row_ends_.size(), std::move(cells)});
  cells.clear();
  own_bytes_ += bytes;
  row_ends_.push_back(cell_ends_.size());
  return first_row_ + row_ends_.size() - 1;
}

void packed_cell_rows::clear() {
  first_row_ += row_ends_.size();
  text_.clear();
  cell_ends_.clear();
  row_ends_.clear();
  own_rows_.clear();
  own_bytes_ = 0;
}

void packed_cell_rows::take_rows_of(packed_cell_rows& from) {
  clear();
  text_.swap(from.text_);
  cell_ends_.swap(from.cell_ends_);
  row_ends_.swap(from.row_ends_);
  own_rows_.swap(from.own_rows_);
  std::swap(own_bytes_, from.own_bytes_);
  first_row_ = from.first_row_;
  from.first_row_ += row_ends_.size();
}

