/*
 * Draws the lobby screen once with the side pane and once too narrow for it, then checks rows by
 * their text. Ten rows leave rows 1 to 7 for the log and pane, row 8 for the question and row 9
 * for the input.
 */
#include "internal/board/lobby_layout.hpp"

#include <gtest/gtest.h>

namespace board {
namespace {

TEST(LayoutLobby, LogPaneQuestionAndInput) {
  ChatLog log;
  log.Add("ann : hello");
  log.Add("bob has connected");
  LineEditor input;
  for (char32_t c : std::u32string(U"/ hé")) input.Insert(c);
  LobbyView view{"quarbel-board  ann",
                 {{"ann", false}, {"b\x1b", true}},
                 &log,
                 "Play bob? y accepts, n declines",
                 &input};
  const LobbyFrame out = LayoutLobby(view, 10, 80);
  const Frame& f = out.frame;
  EXPECT_EQ(f.RowText(0).rfind("quarbel-board  ann", 0), 0u);
  EXPECT_EQ(f.RowText(6).rfind("ann : hello", 0), 0u);  // the newest lines sit at the bottom
  EXPECT_EQ(f.RowText(7).rfind("bob has connected", 0), 0u);
  // The separator, a blank, "Players" and 13 blanks make up the pane's 22 cells.
  EXPECT_EQ(f.RowText(1).substr(f.RowText(1).find("│")), "│ Players             ");
  EXPECT_NE(f.RowText(2).find("│  ann"), std::string::npos);
  EXPECT_NE(f.RowText(3).find("│* b\\x1b"), std::string::npos);
  EXPECT_EQ(f.RowText(8).rfind("Play bob? y accepts, n declines", 0), 0u);
  EXPECT_EQ(f.RowText(9).rfind("> / hé", 0), 0u);
  EXPECT_EQ(out.cursor_row, 9);
  // Two cells of prompt plus four code points; é counts once although it has two bytes.
  EXPECT_EQ(out.cursor_col, 6);
}

TEST(LayoutLobby, NarrowTerminalDropsThePane) {
  ChatLog log;
  log.Add("a line long enough to wrap at thirty columns");
  const LobbyFrame out = LayoutLobby({"t", {{"ann", false}}, &log, "", nullptr}, 6, 30);
  EXPECT_EQ(out.frame.RowText(2).find("│"), std::string::npos);
  // This part is 29 characters long, so "thirty" no longer fits in 30 columns and moves to the
  // next row.
  EXPECT_EQ(out.frame.RowText(2).rfind("a line long enough to wrap at", 0), 0u);
  EXPECT_EQ(out.frame.RowText(3).rfind("thirty columns", 0), 0u);
  // Null log and input pointers and a tiny size still give a frame of the size asked for.
  EXPECT_EQ(LayoutLobby({}, 2, 2).frame.rows(), 2);
}

}  // namespace
}  // namespace board
