// Rows of cells kept for a batch writer: packed_cell_rows holds the cells of many rows in one
// text, row_cells shows one row's cells wherever they are kept. The SQLite store and the split
// files both collect their rows in them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The cells of many rows in one text, each row's cells back to back, with where every cell and
// every row ends: rows added here cost no allocation per cell, and a batch reads its cells in
// the order they lie in memory. A long row handed over as views keeps strings of its own
// instead, so that the text does not keep the room it would take. Every row added gets a
// number never given before by this object, so that a row emptied away can never be mistaken
// for a later one.
class packed_cell_rows {
 public:
  // Rows of more cell bytes than this, handed over as views, keep strings of their own.
  static constexpr size_t own_row_bytes = size_t(1) << 20;

  // Adds a row of cells (copied); returns its number. A row of more than own_row_bytes bytes
  // of cells handed over as views is kept in strings of its own, so that the text does not
  // keep the room it took.
  size_t add(const std::vector<std::string>& cells);
  size_t add(std::span<const std::string_view> cells);
  // Room for a row of up to bytes bytes of cell text, which the caller fills with the row's
  // cells back to back before add_filled (bytes past them may be written, none is read). Valid
  // until the next add, reserve or clear.
  char* room(size_t bytes) {
    if (text_capacity_ - text_size_ < bytes) grow_text(bytes);
    return text_.get() + text_size_;
  }
  // Adds the row that the caller put at room(): its cells end at ends, counted from the room's
  // start. Returns its number.
  size_t add_filled(std::span<const size_t> ends);
  // Whether the row numbered row is held (added and not yet emptied away).
  bool holds(size_t row) const { return row >= first_row_ && row - first_row_ < row_ends_.size(); }
  // For a held row: its number of cells, and its cell i (valid until the next add or clear).
  size_t cell_count(size_t row) const {
    if (const std::vector<std::string>* own = own_row(row - first_row_)) return own->size();
    return row_ends_[row - first_row_] - first_cell(row - first_row_);
  }
  std::string_view cell(size_t row, size_t i) const {
    if (const std::vector<std::string>* own = own_row(row - first_row_)) return (*own)[i];
    const size_t index = first_cell(row - first_row_) + i;
    const size_t start = index == 0 ? 0 : cell_ends_[index - 1];
    return std::string_view(text_.get() + start, cell_ends_[index] - start);
  }
  // Room for text_bytes bytes of cell text, cells cells and rows rows held at once, the rows
  // held kept: rows added within it move nothing, and room that no row fills is never touched.
  void reserve(size_t text_bytes, size_t cells, size_t rows);
  // No rows held; the storage of the text is kept for the next ones.
  void clear();
  // Bytes of cell text held.
  size_t text_bytes() const { return text_size_ + own_bytes_; }
  // The cells of the rows held in the text, back to back (not those that keep their own
  // strings); valid until the next add or clear.
  std::string_view packed_text() const { return std::string_view(text_.get(), text_size_); }
  // Writes the text held back to memory and drops it from every processor's caches. A thread
  // that read a batch another thread filled calls it once done: the filling thread's next
  // batch, written over the same room, then takes its lines from memory instead of from this
  // thread's caches, line by line. Changes nothing that can be read.
  void release_text_from_caches() const;
  // Moves every row of from into this object, whose own rows are dropped: the rows keep their
  // numbers, and from holds none and goes on numbering after them. The storage is exchanged,
  // not copied.
  void take_rows_of(packed_cell_rows& from);

 private:
  friend class row_cells;
  // add of cells whose bytes add up to bytes.
  // Appends count cells, cell(i) giving each and bytes in all, as one row: one copy of each
  // cell's bytes into the text, the room for them made once.
  template <class cell_fn>
  size_t add_cells(size_t count, cell_fn cell, size_t bytes);
  size_t first_cell(size_t index) const { return index == 0 ? 0 : row_ends_[index - 1]; }
  // The strings of the row at index when it keeps its own; null for a packed row.
  const std::vector<std::string>* own_row(size_t index) const {
    if (own_rows_.empty()) return nullptr;
    const auto found = std::lower_bound(own_rows_.begin(), own_rows_.end(), index,
                                        [](const own_strings& own, size_t at) { return own.index < at; });
    return found != own_rows_.end() && found->index == index ? &found->cells : nullptr;
  }
  struct own_strings {
    size_t index;  // in row_ends_, where the row has no cells of the text
    std::vector<std::string> cells;
  };
  // Room for at least extra more bytes of text, the text kept.
  void grow_text(size_t extra);
  // The cells' bytes back to back. Its room is never filled before the cells are copied in:
  // a row costs one copy of its bytes.
  std::unique_ptr<char[]> text_;
  size_t text_size_ = 0;
  size_t text_capacity_ = 0;
  std::vector<size_t> cell_ends_;  // end of each cell in text_
  std::vector<size_t> row_ends_;   // end of each held row's cells in cell_ends_
  std::vector<own_strings> own_rows_;  // the rows that keep their strings, by index
  size_t own_bytes_ = 0;               // their cells' bytes
  size_t first_row_ = 0;           // number of the first held row
};

// The cells of one waiting row, wherever they are kept; valid while they are (for a packed
// row: until the next add or clear). A batch reads every cell of every row through it, so a
// packed row is found once, here, and each cell is then two ends in the text.
class row_cells {
 public:
  explicit row_cells(const std::vector<std::string>& strings) : strings_(&strings) {}
  // row must be held by packed.
  row_cells(const packed_cell_rows& packed, size_t row) {
    const size_t index = row - packed.first_row_;
    strings_ = packed.own_row(index);
    if (strings_ != nullptr) return;
    const size_t first = packed.first_cell(index);
    text_ = packed.text_.get();
    ends_ = packed.cell_ends_.data() + first;
    start_ = first == 0 ? 0 : packed.cell_ends_[first - 1];
    count_ = packed.row_ends_[index] - first;
  }
  size_t size() const { return strings_ != nullptr ? strings_->size() : count_; }
  std::string_view operator[](size_t i) const {
    if (strings_ != nullptr) return (*strings_)[i];
    const size_t start = i == 0 ? start_ : ends_[i - 1];
    return std::string_view(text_ + start, ends_[i] - start);
  }

 private:
  const std::vector<std::string>* strings_ = nullptr;
  const char* text_ = nullptr;
  const size_t* ends_ = nullptr;  // the ends of the row's cells in text_
  size_t start_ = 0;              // where its first cell begins
  size_t count_ = 0;
};
