#pragma once

#include "internal/board/frame.hpp"

namespace board_main {

// Sets up the colour pairs the looks use, where the terminal has colours.
void SetUpLooks();

// Puts frames on curses' screen; curses then writes only the cells that changed at the next
// refresh. A row equal to the same row of the frame before is not handed to curses again: it
// holds that row already, and taking every cell of a screen costs more than all else a frame
// does.
class Painter {
 public:
  // The cursor goes to (cursor_row, cursor_col), or is hidden when cursor_row < 0.
  void Draw(board::Frame frame, int cursor_row, int cursor_col);

 private:
  board::Frame last_{0, 0};
};

}  // namespace board_main
