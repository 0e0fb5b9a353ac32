#pragma once

#include "internal/board/frame.hpp"
#include "internal/board/game_view.hpp"

namespace board {

// The smallest terminal that holds the field, its status line and its key line.
inline constexpr int kMinCols = 24;
inline constexpr int kMinRows = 12;

// Glyphs of the game screen.
inline constexpr char32_t kBallGlyph = U'●';
inline constexpr char32_t kOwnPaddleGlyph = U'█';
inline constexpr char32_t kPaddleGlyph = U'▒';
inline constexpr char32_t kCentreGlyph = U'┊';

// The game screen for a terminal of rows x cols: the field (the model's bounds scaled to all
// but the last two rows) in a border with its centre line, both paddles at their Size, the
// ball, then a status line (each name on its side with its score, the Message between) and a
// key line. Coordinates that are NaN are not drawn; any others, however large, are held to
// the field. A terminal below kMinCols x kMinRows gets a line saying so instead.
Frame LayoutGame(const GameView& view, int rows, int cols);

}  // namespace board
