/*
 * Lays out whole screens and checks them by cell or as row text. Find and RowsIn locate a glyph in
 * the returned Frame, and the expected places follow from the terminal size: in 80x24 the field
 * covers rows 0 to 21, the status line is row 22 and the key line row 23. The test of wide and
 * combining characters sets a UTF-8 locale first, as cell widths depend on it.
 */
#include "internal/board/layout.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "internal/board/frame.hpp"

namespace board {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Gives the first match going row by row, so it pins down a glyph that occurs once.
std::optional<std::pair<int, int>> Find(const Frame& frame, char32_t glyph) {
  for (int row = 0; row < frame.rows(); ++row) {
    for (int col = 0; col < frame.cols(); ++col) {
      if (frame.At(row, col).glyph == glyph) return std::pair{row, col};
    }
  }
  return std::nullopt;
}

// The rows of `col` that hold `glyph`, as first and last.
std::optional<std::pair<int, int>> RowsIn(const Frame& frame, int col, char32_t glyph) {
  // Gaps inside the span go unnoticed, since just its first and last row are kept.
  std::optional<std::pair<int, int>> span;
  for (int row = 0; row < frame.rows(); ++row) {
    if (frame.At(row, col).glyph != glyph) continue;
    if (!span) span = std::pair{row, row};
    span->second = row;
  }
  return span;
}

// The centre at 80x24: 0.5 * 19 = 9.5 rounds to 10 and 0.5 * 77 = 38.5 to 39; the border adds 1 to
// both, hence row 11, column 40. At 12x24 the inside is 8 rows by 22 columns, so 3.5 and 10.5 lead
// to row 5, column 12.
TEST(LayoutGame, BallCellFollowsCoordinates) {
  struct Case {
    const char* name;
    float x, y;
    int rows, cols;
    std::optional<std::pair<int, int>> cell;  // row, col; none: not drawn
  };
  // 80x24: the field's inside is 78 columns (1..78) by 20 rows (1..20).
  const Case cases[] = {
      {"top left corner", -100, 50, 24, 80, std::pair{1, 1}},
      {"bottom right corner", 100, -50, 24, 80, std::pair{20, 78}},
      {"centre", 0, 0, 24, 80, std::pair{11, 40}},
      {"huge held to the corner", 1e30f, -1e30f, 24, 80, std::pair{20, 78}},
      {"infinite held to the edge", -kInf, kInf, 24, 80, std::pair{1, 1}},
      {"NaN x not drawn", kNaN, 0, 24, 80, std::nullopt},
      {"NaN y not drawn", 0, kNaN, 24, 80, std::nullopt},
      {"smallest terminal", 0, 0, kMinRows, kMinCols, std::pair{5, 12}},
      {"odd size", 0, 0, 13, 25, std::pair{5, 12}},
      {"wide", 100, 50, 40, 120, std::pair{1, 118}},
  };
  for (const Case& c : cases) {
    GameView view;
    view.state.Ball.Pos = {c.x, c.y};
    const Frame frame = LayoutGame(view, c.rows, c.cols);
    EXPECT_EQ(Find(frame, kBallGlyph), c.cell) << c.name;
  }
}

TEST(LayoutGame, BorderAndCentreLineFillTheField) {
  const Frame frame = LayoutGame(GameView{}, 24, 80);
  EXPECT_EQ(frame.At(0, 0).glyph, U'┌');
  EXPECT_EQ(frame.At(0, 79).glyph, U'┐');
  EXPECT_EQ(frame.At(21, 0).glyph, U'└');
  EXPECT_EQ(frame.At(21, 79).glyph, U'┘');
  EXPECT_EQ(frame.At(0, 40).glyph, U'─');
  EXPECT_EQ(frame.At(10, 0).glyph, U'│');
  EXPECT_EQ(RowsIn(frame, 40, kCentreGlyph), (std::pair{1, 20}));
}

TEST(LayoutGame, PaddlesCoverTheirSizeAndMarkTheOwnOne) {
  struct Case {
    const char* name;
    pong::Player player1;
    bool spectator;
    char32_t glyph;
    std::pair<int, int> rows;
  };
  const pong::Vector size{2, 10};
  // At y = 0 a height of 10 reaches from 5 to -5: shares 0.45 and 0.55 of 19 round to 9 and 10, so
  // rows 10 and 11. At the top bound the upper half is held to row 1; far beyond it both ends meet
  // there.
  const Case cases[] = {
      {"own paddle in the middle", {{}, {-90, 0}, size}, false, kOwnPaddleGlyph, {10, 11}},
      {"at the top bound", {{}, {-90, 50}, size}, false, kOwnPaddleGlyph, {1, 2}},
      {"at the bottom bound", {{}, {-90, -50}, size}, false, kOwnPaddleGlyph, {19, 20}},
      {"beyond the bounds", {{}, {-90, 500}, size}, false, kOwnPaddleGlyph, {1, 1}},
      {"tall as the field", {{}, {-90, 0}, {2, 100}}, false, kOwnPaddleGlyph, {1, 20}},
      {"negative size", {{}, {-90, 0}, {-2, -10}}, false, kOwnPaddleGlyph, {10, 11}},
      {"infinite size", {{}, {-90, 0}, {kInf, kInf}}, false, kOwnPaddleGlyph, {1, 20}},
      {"spectator marks neither", {{}, {-90, 0}, size}, true, kPaddleGlyph, {10, 11}},
  };
  for (const Case& c : cases) {
    GameView view;
    view.isPlayer1 = true;
    view.spectator = c.spectator;
    view.state.Player1 = c.player1;
    // Drawn after the first paddle, so it still shows where an infinite one fills the field.
    view.state.Player2 = {{}, {90, 0}, size};
    const Frame frame = LayoutGame(view, 24, 80);
    // 3.85 rounds to 4, so column 5; the paddle spans x from -91 to -89, columns 4 and 5.
    const int col = 1 + static_cast<int>(std::lround(10.0 / 200 * 77));  // x = -90
    EXPECT_EQ(RowsIn(frame, col, c.glyph), c.rows) << c.name;
    const int other = 1 + static_cast<int>(std::lround(190.0 / 200 * 77));  // x = 90
    EXPECT_EQ(RowsIn(frame, other, kPaddleGlyph), (std::pair{10, 11})) << c.name;
  }
}

// One NaN coordinate is enough to drop a paddle. By the view's defaults the second seat is the
// viewer's own, so the two glyph searches cover both paddles.
TEST(LayoutGame, NaNPaddleIsNotDrawn) {
  GameView view;
  view.state.Player1 = {{}, {kNaN, 0}, {2, 10}};
  view.state.Player2 = {{}, {90, kNaN}, {2, 10}};
  const Frame frame = LayoutGame(view, 24, 80);
  EXPECT_EQ(Find(frame, kOwnPaddleGlyph), std::nullopt);
  EXPECT_EQ(Find(frame, kPaddleGlyph), std::nullopt);
}

TEST(LayoutGame, TooSmallTerminalSaysSo) {
  const std::pair<int, int> sizes[] = {
      {kMinRows - 1, 80}, {24, kMinCols - 1}, {3, 10}, {1, 1}, {0, 0}};
  for (auto [rows, cols] : sizes) {
    GameView view;
    view.state.Ball.Pos = {0, 0};
    const Frame frame = LayoutGame(view, rows, cols);
    EXPECT_EQ(Find(frame, kBallGlyph), std::nullopt) << rows << "x" << cols;
    EXPECT_EQ(Find(frame, U'┌'), std::nullopt) << rows << "x" << cols;
  }
  // One line of text in 11 rows sits at (11 - 1) / 2 = 5.
  const Frame frame = LayoutGame(GameView{}, 11, 80);
  EXPECT_EQ(frame.RowText(5).find("terminal too small: 24x12 needed") != std::string::npos, true)
      << frame.RowText(5);
  // Narrower than the text, it is wrapped, never cut.
  const Frame narrow = LayoutGame(GameView{}, 10, 14);
  // Fourteen columns give three lines, "terminal too", "small: 24x12" and "needed"; joining the
  // trimmed rows with spaces restores the sentence.
  std::string shown;
  for (int row = 0; row < narrow.rows(); ++row) {
    std::string text = narrow.RowText(row);
    // On a blank row this erase empties the text; the next search then gives npos, and npos + 1
    // wraps to 0.
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) shown += (shown.empty() ? "" : " ") + text;
  }
  EXPECT_EQ(shown, "terminal too small: 24x12 needed");
}

TEST(LayoutGame, StatusLineShowsNamesScoresAndMessage) {
  GameView view;
  // The escape byte must show as the four characters \x1b, which count towards the width.
  view.names = {"ann", "b\x1b[2Jb"};
  view.isPlayer1 = false;
  view.state.Message = "Player1 scores";
  view.state.Score =
      std::make_shared<const pong::ScoreTable>(pong::ScoreTable{{"Player1", 3}, {"Player2", 5}});
  const Frame frame = LayoutGame(view, 24, 80);
  // The right side takes 17 cells and starts at 62, and the left one ends before 6. That leaves 54
  // for the message, so its 14 cells start at 6 + 1 + 20 = 27.
  EXPECT_EQ(frame.RowText(22),
            " ann 3                     Player1 scores                     5 b\\x1b[2Jb (you) ");
  EXPECT_EQ(frame.RowText(23).rfind(" w/s or up/down move   q concedes", 0), 0u);

  // A spectator has no own seat, whatever isPlayer1 says.
  view.spectator = true;
  const Frame watched = LayoutGame(view, 24, 80);
  EXPECT_EQ(watched.RowText(22).find("(you)"), std::string::npos);
  EXPECT_EQ(watched.RowText(23).rfind(" watching   q leaves", 0), 0u);
}

TEST(LayoutGame, LongNamesNeverOverlap) {
  GameView view;
  view.names = {std::string(40, 'a'), std::string(40, 'b')};
  view.state.Message = "hidden when there is no room";
  const Frame frame = LayoutGame(view, 24, 30);
  // The left text fills the row up to the right edge, so the right side and the message find no
  // room and are left out.
  EXPECT_EQ(frame.RowText(22), " " + std::string(29, 'a'));
}

TEST(LayoutGame, BannerSitsInTheMiddleOfTheField) {
  GameView view;
  view.banner = "ann wins 5-3";
  const Frame frame = LayoutGame(view, 24, 80);
  // The inside has 20 rows: 1 + 19 / 2 is 10 in whole numbers.
  EXPECT_NE(frame.RowText(10).find(" ann wins 5-3 "), std::string::npos) << frame.RowText(10);
  EXPECT_EQ(frame.RowText(23).rfind(" any key goes on", 0), 0u) << frame.RowText(23);
}

}  // namespace
}  // namespace board

namespace board {
namespace {

// Text is placed by the cells it is drawn in, so a wide name sits flush at the edge.
TEST(Cells, MeasureAndCutTextByTheCellsItTakes) {
  // Without a UTF-8 locale wcwidth could not tell wide and combining characters, and the counts
  // below would not hold.
  ASSERT_NE(::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  struct Case {
    std::string text;
    int n;
    int cells;
    std::string first;
  };
  const Case cases[] = {
      {"ann", 2, 3, "an"},
      {"\xe6\x9d\x8e\xe9\x9b\xb7", 3, 4,
       "\xe6\x9d\x8e"},                   // 李雷: a wide glyph that does not fit is left out
      {"e\xcc\x81x", 1, 2, "e\xcc\x81"},  // a combining mark takes no cell
      {"ab", 5, 2, "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cells(c.text), c.cells) << c.text;
    EXPECT_EQ(FirstCells(c.text, c.n), c.first) << c.text;
  }
}

}  // namespace
}  // namespace board
