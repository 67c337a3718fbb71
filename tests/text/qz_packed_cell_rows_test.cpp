#include "framework/text/qz_packed_cell_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/text/guarded_bytes.h"

namespace {

// A cell of size bytes, each byte telling its place and the cell's size apart.
std::string cell_text(size_t size, size_t seed) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('!' + (seed * 7 + i) % 90);
  return text;
}

// Every size of cell, from none to past every short form, comes back byte for byte, in rows of
// one cell and in rows of many, each handed over from a place that ends where reading must stop:
// a copy that read past a cell would fault, one that wrote past it would show in its neighbour.
TEST(packed_cell_rows, cells_of_every_size_come_back_whole) {
  guarded_bytes guard;
  ASSERT_TRUE(guard.ready());
  packed_cell_rows packed;
  std::vector<std::vector<std::string>> rows;
  std::vector<size_t> numbers;
  for (size_t size = 0; size <= 100; ++size) {
    std::vector<std::string> row;
    for (size_t k = 0; k < 1 + size % 4; ++k) row.push_back(cell_text(size + k, size + k));
    // Each cell from its own guarded place; the views are taken before any is placed again.
    std::vector<std::string> placed_copies;
    std::vector<std::string_view> views;
    for (const std::string& cell : row) {
      const char* at = guard.place(cell);
      placed_copies.emplace_back(at, cell.size());
      views.emplace_back(at, cell.size());
      numbers.push_back(packed.add(std::span<const std::string_view>(&views.back(), 1)));
      rows.push_back({cell});
    }
    // The whole row at once, from a string each.
    std::vector<std::string_view> whole(row.begin(), row.end());
    numbers.push_back(packed.add(std::span<const std::string_view>(whole)));
    rows.push_back(row);
  }
  ASSERT_EQ(numbers.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    ASSERT_TRUE(packed.holds(numbers[r]));
    const row_cells cells(packed, numbers[r]);
    ASSERT_EQ(cells.size(), rows[r].size());
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i], rows[r][i]);
  }
}

// Room made for a batch keeps the rows held before it, and rows added within it never move: a
// view of a cell taken at its add still shows the cell after every later add.
TEST(packed_cell_rows, reserved_room_keeps_rows_in_place) {
  packed_cell_rows packed;
  const std::vector<std::string> first_row = {cell_text(5, 1), cell_text(40, 2)};
  const size_t first = packed.add(first_row);
  packed.reserve(64 * 1024, 4096, 1024);
  ASSERT_TRUE(packed.holds(first));
  const row_cells kept(packed, first);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], first_row[0]);
  EXPECT_EQ(kept[1], first_row[1]);

  const std::string_view seen = row_cells(packed, first)[1];
  std::vector<std::vector<std::string>> rows;
  std::vector<size_t> numbers;
  for (size_t r = 0; r < 1000; ++r) {
    rows.push_back({cell_text(r % 50, r), cell_text(7, r + 1), cell_text(0, r)});
    numbers.push_back(packed.add(rows.back()));
  }
  EXPECT_EQ(row_cells(packed, first)[1].data(), seen.data()) << "the text was moved";
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const row_cells cells(packed, numbers[r]);
    ASSERT_EQ(cells.size(), rows[r].size());
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i], rows[r][i]);
  }
}

}  // namespace
