/*
 * Draws a LobbyView into a new Frame from top to bottom: title, log with the player pane beside
 * it, question, then input line. It returns the frame with the cursor's place, and a null log or
 * input is simply left out.
 */
#include "internal/board/lobby_layout.hpp"

#include <algorithm>

#include "internal/support/visible.hpp"

namespace board {
namespace {

constexpr int kPaneWidth = 22;  // cells, the separator included
constexpr std::string_view kPrompt = "> ";

}  // namespace

LobbyFrame LayoutLobby(const LobbyView& view, int rows, int cols) {
  LobbyFrame out{Frame(rows, cols), 0, 0};
  Frame& frame = out.frame;
  // Four rows are the least that leave one for the log.
  if (rows < 4 || cols < 8) {
    frame.Text(0, 0, "terminal too small", Look::kAlert);
    return out;
  }
  frame.Text(0, 0, view.title, Look::kBold);
  // The pane appears from 66 columns on; at 80 the log gets 58, at 65 it gets them all.
  const int pane = cols >= 3 * kPaneWidth ? kPaneWidth : 0;
  const int log_width = cols - pane;
  const int log_rows = rows - 3;  // title, question and input lines

  if (view.log != nullptr) {
    const auto lines = view.log->View(log_width, log_rows);
    // Rests the log on the question line: with 24 rows, five lines fill rows 17 to 21.
    int row = 1 + log_rows - static_cast<int>(lines.size());
    for (const ChatLog::Line& line : lines) frame.Text(row++, 0, line.text, line.look);
  }
  if (pane > 0) {
    const int sep = log_width;
    for (int row = 1; row <= log_rows; ++row) frame.Put(row, sep, U'│', Look::kDim);
    frame.Text(1, sep + 2, "Players", Look::kBold);
    int row = 2;
    for (const Presence::Entry& player : view.players) {
      if (row > log_rows) break;
      const std::string shown = (player.in_game ? "* " : "  ") + support::Visible(player.name);
      frame.Text(row++, sep + 1, FirstCells(shown, pane - 1),
                 player.in_game ? Look::kDim : Look::kPlain);
    }
  }
  frame.Text(rows - 2, 0, FirstCells(view.question, cols), view.question_look);
  const int input_col = frame.Text(rows - 1, 0, kPrompt, Look::kBold);
  out.cursor_row = rows - 1;
  out.cursor_col = input_col;
  if (view.input != nullptr) {
    const LineEditor::View line = view.input->Window(cols - input_col);
    frame.Text(rows - 1, input_col, line.text);
    out.cursor_col = input_col + line.cursor_col;
  }
  return out;
}

}  // namespace board
