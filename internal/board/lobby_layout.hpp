#pragma once

#include <string>
#include <vector>

#include "internal/board/chat_log.hpp"
#include "internal/board/frame.hpp"
#include "internal/board/line_editor.hpp"
#include "internal/board/presence.hpp"

namespace board {

// Everything the lobby screen shows.
struct LobbyView {
  std::string title;                     // the top line
  std::vector<Presence::Entry> players;  // the side pane
  ChatLog* log = nullptr;                // its scroll-back position is held within the log
  std::string question;                  // the line above the input: a pending question, or a hint
  const LineEditor* input = nullptr;
  Look question_look = Look::kBold;  // a hint's is plain
};

struct LobbyFrame {
  Frame frame;
  int cursor_row = 0;
  int cursor_col = 0;
};

// The lobby screen as a chat program lays it out: a title line, the log on the left with the
// players (a "*" before those in a game) in a pane on the right, the question line and the
// input line at the bottom.
LobbyFrame LayoutLobby(const LobbyView& view, int rows, int cols);

}  // namespace board
