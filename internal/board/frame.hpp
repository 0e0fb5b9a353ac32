#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace board {

// How a cell is shown; the front end maps each to curses attributes. As wide as a glyph, so
// that a cell has no padding and rows compare as bytes.
enum class Look : std::uint32_t { kPlain, kDim, kBold, kOwn, kBall, kAlert };

// The glyph of the cell that a wide glyph to its left covers: the front end draws nothing of
// its own there.
inline constexpr char32_t kWideRest = 0;

struct Cell {
  char32_t glyph = U' ';
  Look look = Look::kPlain;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// A screen's worth of cells. Every write outside it is dropped, so no layout can draw past
// the window whatever the numbers it is given.
class Frame {
 public:
  Frame(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  const Cell& At(int row, int col) const;
  // Whether row `row` holds the same cells in both frames, which are of one size.
  bool SameRow(const Frame& other, int row) const;

  void Put(int row, int col, char32_t glyph, Look look = Look::kPlain);
  // Writes UTF-8 `text` from `col` on, stopping at the right edge: a code point takes the
  // cells it takes on the terminal (CellsOf), a wide one its own and a kWideRest after it, and
  // one that takes none is left out. Returns the column after the last cell written.
  int Text(int row, int col, std::string_view text, Look look = Look::kPlain);
  // The row's glyphs as UTF-8, for tests and for the front end's logs.
  std::string RowText(int row) const;

 private:
  int rows_;
  int cols_;
  std::vector<Cell> cells_;
};

// Terminal cells a code point takes, as wcwidth says in the program's locale: two for a wide
// one (CJK, most emoji), none for a combining mark, one for what the system cannot tell.
int CellsOf(char32_t code_point);

// Terminal cells UTF-8 `text` takes, as Text draws it; an invalid byte counts as one.
int Cells(std::string_view text);
// The longest start of `text` that takes at most `n` cells (all of it when it fits).
std::string FirstCells(std::string_view text, int n);

}  // namespace board
