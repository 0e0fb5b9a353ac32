#pragma once

#include <string>

#include "internal/board/game_view.hpp"

namespace board {

// What the board says when a match is over: "ann wins 5-3" (the winner's score first), or
// "bob left the game" when the server ended it because bob left. When the connection ended
// without a winner, the server's last Message if it sent one (a refusal), else that the game
// connection closed. Names are made visible.
std::string ResultText(const GameView& view);

}  // namespace board
