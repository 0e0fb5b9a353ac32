/*
 * Stores a screen as a row-major grid of cells and measures UTF-8 text in terminal cells. Text
 * takes each code point's width from CellsOf and writes through Put, which does the bounds check;
 * Cells and FirstCells walk text by the same widths, so a caller can measure before it draws. The
 * widths depend on the locale the program has set.
 */
#include "internal/board/frame.hpp"

#include <wchar.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "internal/support/utf8.hpp"

namespace board {

// Negative sizes become 0 before cells_ is sized from the two members, which are declared ahead of
// it.
Frame::Frame(int rows, int cols)
    : rows_(std::max(rows, 0)),
      cols_(std::max(cols, 0)),
      cells_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_)) {}

// Row and col must lie inside the frame; unlike Put, this does not check them.
const Cell& Frame::At(int row, int col) const {
  return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
                static_cast<std::size_t>(col)];
}

bool Frame::SameRow(const Frame& other, int row) const {
  // memcmp compares padding too, so padding in Cell could make equal rows differ.
  static_assert(std::has_unique_object_representations_v<Cell>);
  const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_);
  return std::memcmp(cells_.data() + at, other.cells_.data() + at,
                     static_cast<std::size_t>(cols_) * sizeof(Cell)) == 0;
}

void Frame::Put(int row, int col, char32_t glyph, Look look) {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
  cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
         static_cast<std::size_t>(col)] = Cell{glyph, look};
}

int Frame::Text(int row, int col, std::string_view text, Look look) {
  for (std::size_t pos = 0; pos < text.size() && col < cols_;) {
    const support::utf8::Rune rune = support::utf8::Decode(text, pos);
    const int cells = CellsOf(rune.value);
    // A wide glyph with one column left is not drawn by half.
    if (col + cells > cols_) break;
    pos += rune.width;
    if (cells == 0) continue;
    Put(row, col, rune.value, look);
    if (cells == 2) Put(row, col + 1, kWideRest, look);
    col += cells;
  }
  return col;
}

std::string Frame::RowText(int row) const {
  std::string out;
  for (int col = 0; col < cols_; ++col) {
    if (At(row, col).glyph != kWideRest) support::utf8::Append(out, At(row, col).glyph);
  }
  return out;
}

int CellsOf(char32_t code_point) {
  const int cells = ::wcwidth(static_cast<wchar_t>(code_point));
  // wcwidth gives -1 for what it cannot print; that counts as one cell.
  return cells < 0 ? 1 : std::min(cells, 2);
}

int Cells(std::string_view text) {
  int n = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto rune = support::utf8::Decode(text, pos);
    n += CellsOf(rune.value);
    pos += rune.width;
  }
  return n;
}

std::string FirstCells(std::string_view text, int n) {
  std::size_t pos = 0;
  for (int used = 0; pos < text.size();) {
    const auto rune = support::utf8::Decode(text, pos);
    used += CellsOf(rune.value);
    // Tested before pos moves, so marks of no width after the last glyph that fits are kept.
    if (used > n) break;
    pos += rune.width;
  }
  return std::string(text.substr(0, pos));
}

}  // namespace board
