#pragma once

#include "internal/board/frame.hpp"

namespace board_main {

// Sets up the colour pairs the looks use, where the terminal has colours.
void SetUpLooks();

// Puts the frame on curses' screen; curses then writes only the cells that changed at the
// next refresh. The cursor goes to (cursor_row, cursor_col), or is hidden when cursor_row < 0.
void Draw(const board::Frame& frame, int cursor_row, int cursor_col);

}  // namespace board_main
