#include "cmd/board/draw.hpp"

#include <curses.h>

#include <utility>
#include <vector>

namespace board_main {
namespace {

enum Pair : short { kOwnPair = 1, kBallPair, kAlertPair };

attr_t AttributeOf(board::Look look, short& pair) {
  pair = 0;
  switch (look) {
    case board::Look::kPlain:
      return A_NORMAL;
    case board::Look::kDim:
      return A_DIM;
    case board::Look::kBold:
      return A_BOLD;
    case board::Look::kOwn:
      pair = kOwnPair;
      return A_BOLD;
    case board::Look::kBall:
      pair = kBallPair;
      return A_BOLD;
    case board::Look::kAlert:
      pair = kAlertPair;
      return A_BOLD;
  }
  return A_NORMAL;
}

}  // namespace

void SetUpLooks() {
  if (!has_colors()) return;
  init_pair(kOwnPair, COLOR_GREEN, -1);
  init_pair(kBallPair, COLOR_YELLOW, -1);
  init_pair(kAlertPair, COLOR_RED, -1);
}

void Painter::Draw(board::Frame frame, int cursor_row, int cursor_col) {
  const bool colours = has_colors();
  const bool same_size = frame.rows() == last_.rows() && frame.cols() == last_.cols();
  // A row at a time: curses takes the cells as they are, without the work of adding
  // characters one by one, and never moves the cursor on from the bottom right cell.
  // A wide glyph takes two columns: the cell it covers is left out, as curses moves on by
  // the glyph's width.
  std::vector<cchar_t> row_cells;
  row_cells.reserve(static_cast<std::size_t>(frame.cols()));
  for (int row = 0; row < frame.rows(); ++row) {
    if (same_size && frame.SameRow(last_, row)) continue;
    row_cells.clear();
    for (int col = 0; col < frame.cols(); ++col) {
      const board::Cell& cell = frame.At(row, col);
      if (cell.glyph == board::kWideRest) continue;
      // Runs of one cell (blanks, borders) are converted once.
      if (col > 0 && !row_cells.empty() && cell == frame.At(row, col - 1)) {
        row_cells.push_back(row_cells.back());
        continue;
      }
      short pair = 0;
      const attr_t attr = AttributeOf(cell.look, pair);
      const wchar_t text[2] = {static_cast<wchar_t>(cell.glyph), L'\0'};
      setcchar(&row_cells.emplace_back(), text, attr, colours ? pair : 0, nullptr);
    }
    mvadd_wchnstr(row, 0, row_cells.data(), static_cast<int>(row_cells.size()));
  }
  // Without a cursor to show, curses need not move it back after each refresh.
  leaveok(stdscr, cursor_row < 0);
  if (cursor_row < 0) {
    curs_set(0);
  } else {
    move(cursor_row, cursor_col);
    curs_set(1);
  }
  refresh();
  last_ = std::move(frame);
}

}  // namespace board_main
