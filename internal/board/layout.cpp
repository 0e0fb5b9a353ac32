/*
 * Draws the game screen into a fresh Frame from a GameView. LayoutGame first turns away terminals
 * below the minimum, which leaves the field code room to work in, then paints in layers: border,
 * centre line, paddles, ball and banner, a later one overwriting an earlier one where they meet.
 * Field turns model coordinates into cells through CellOf, while the two rows below it belong to
 * the status line and the key line. Names and the message pass through support::Visible before
 * they are measured, so widths are those of the text shown.
 */
#include "internal/board/layout.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "internal/board/chat_log.hpp"
#include "internal/support/visible.hpp"

namespace board {
namespace {

// Maps one coordinate onto `cells` cells, first cell at `from` and last cell at `to`
// (from > to flips the axis, as Y grows upwards). NaN has no cell.
std::optional<int> CellOf(double value, double from, double to, int cells) {
  // NaN would come through clamp unchanged, and lround has no defined result for it.
  if (std::isnan(value)) return std::nullopt;
  // Both differences change sign on a flipped axis, so the share still runs from 0 to 1; an
  // infinite value ends up at an edge.
  const double share = std::clamp((value - from) / (to - from), 0.0, 1.0);
  // The last index is cells - 1: the middle of 78 cells is 0.5 * 77 = 38.5, rounded away from zero
  // to 39.
  return static_cast<int>(std::lround(share * (cells - 1)));
}

// Holds a reference, so the frame must outlive it. Its rows count the field with its border, not
// the whole frame, and inner cells start at row 1, column 1.
class Field {
 public:
  Field(Frame& frame, int rows) : frame_(frame), rows_(rows) {}

  int width() const { return frame_.cols() - 2; }
  int height() const { return rows_ - 2; }

  std::optional<int> Col(double x) const {
    auto cell = CellOf(x, pong::negXBound, pong::posXBound, width());
    if (cell) *cell += 1;
    return cell;
  }
  std::optional<int> Row(double y) const {
    // The upper bound goes first, so that a larger y lands nearer the top.
    auto cell = CellOf(y, pong::posYBound, pong::negYBound, height());
    if (cell) *cell += 1;
    return cell;
  }

  void Border() {
    const int right = frame_.cols() - 1;
    const int bottom = rows_ - 1;
    for (int col = 1; col < right; ++col) {
      frame_.Put(0, col, U'─', Look::kDim);
      frame_.Put(bottom, col, U'─', Look::kDim);
    }
    for (int row = 1; row < bottom; ++row) {
      frame_.Put(row, 0, U'│', Look::kDim);
      frame_.Put(row, right, U'│', Look::kDim);
    }
    frame_.Put(0, 0, U'┌', Look::kDim);
    frame_.Put(0, right, U'┐', Look::kDim);
    frame_.Put(bottom, 0, U'└', Look::kDim);
    frame_.Put(bottom, right, U'┘', Look::kDim);
  }

  void CentreLine() {
    // 0 is not NaN, so there is a cell to dereference.
    const int col = *Col(0);
    for (int row = 1; row <= height(); ++row) frame_.Put(row, col, kCentreGlyph, Look::kDim);
  }

  // A paddle covers its Size around its Pos, and at least the cell of its Pos.
  void Paddle(const pong::Player& player, char32_t glyph, Look look) {
    const double x = player.Pos.X, y = player.Pos.Y;
    // A negative size counts by its magnitude; otherwise left could pass right and nothing would
    // be drawn.
    const double half_w = std::fabs(static_cast<double>(player.Size.X)) / 2;
    const double half_h = std::fabs(static_cast<double>(player.Size.Y)) / 2;
    const auto centre_col = Col(x), centre_row = Row(y);
    if (!centre_col || !centre_row) return;
    // An infinite Pos with an infinite Size can give inf - inf, which is NaN; that edge then falls
    // back to the cell of Pos.
    const int left = Col(x - half_w).value_or(*centre_col);
    const int right = Col(x + half_w).value_or(*centre_col);
    const int top = Row(y + half_h).value_or(*centre_row);
    const int bottom = Row(y - half_h).value_or(*centre_row);
    for (int row = top; row <= bottom; ++row) {
      for (int col = left; col <= right; ++col) frame_.Put(row, col, glyph, look);
    }
  }

  void Ball(const pong::Ball& ball) {
    const auto col = Col(ball.Pos.X), row = Row(ball.Pos.Y);
    if (col && row) frame_.Put(*row, *col, kBallGlyph, Look::kBall);
  }

  // One line in the middle of the field, centred.
  void Banner(std::string_view text) {
    const std::string shown = FirstCells(text, width() - 2);
    const int length = Cells(shown) + 2;  // a blank on each side
    const int col = 1 + (width() - length) / 2;
    const int row = 1 + (height() - 1) / 2;
    // The blanks hide the field on both sides of the text. At 80 columns a banner of 12 cells
    // takes 14, from column 33.
    for (int c = col; c < col + length; ++c) frame_.Put(row, c, U' ', Look::kBold);
    frame_.Text(row, col + 1, shown, Look::kBold);
  }

 private:
  Frame& frame_;
  int rows_;
};

void StatusLine(Frame& frame, const GameView& view, int row) {
  const bool own1 = !view.spectator && view.isPlayer1;
  const bool own2 = !view.spectator && !view.isPlayer1;
  const std::string left = support::Visible(view.names.Player1) + (own1 ? " (you)" : "") + " " +
                           std::to_string(ScoreOf(view.state, "Player1"));
  const std::string right = std::to_string(ScoreOf(view.state, "Player2")) + " " +
                            support::Visible(view.names.Player2) + (own2 ? " (you)" : "");
  const int left_end = frame.Text(row, 1, left, own1 ? Look::kOwn : Look::kBold);
  // The last column stays blank, like the first one on the left.
  const int right_start = frame.cols() - 1 - Cells(right);
  // At least one blank must part the two sides. Otherwise the right one is left out, and room
  // below comes out negative, so the message goes too.
  if (right_start > left_end) frame.Text(row, right_start, right, own2 ? Look::kOwn : Look::kBold);
  const std::string message = support::Visible(view.state.Message);
  const int room = right_start - left_end - 2;  // a blank on each side
  if (room <= 0 || message.empty()) return;
  const std::string shown = FirstCells(message, room);
  frame.Text(row, left_end + 1 + (room - Cells(shown)) / 2, shown);
}

// Wrapped to the width, so that all of it shows on any terminal but the tiniest.
void TooSmall(Frame& frame) {
  const std::string text = "terminal too small: " + std::to_string(kMinCols) + "x" +
                           std::to_string(kMinRows) + " needed";
  const std::vector<std::string> lines = Wrap(text, frame.cols());
  // When the lines outnumber the rows they start at the top, and Put drops those that run past the
  // bottom.
  const int top = std::max(0, (frame.rows() - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int col = std::max(0, (frame.cols() - Cells(lines[i])) / 2);
    frame.Text(top + static_cast<int>(i), col, lines[i], Look::kAlert);
  }
}

}  // namespace

Frame LayoutGame(const GameView& view, int rows, int cols) {
  Frame frame(rows, cols);
  if (rows < kMinRows || cols < kMinCols) {
    TooSmall(frame);
    return frame;
  }
  Field field(frame, rows - 2);
  field.Border();
  field.CentreLine();
  const bool own1 = !view.spectator && view.isPlayer1;
  const bool own2 = !view.spectator && !view.isPlayer1;
  field.Paddle(view.state.Player1, own1 ? kOwnPaddleGlyph : kPaddleGlyph,
               own1 ? Look::kOwn : Look::kPlain);
  field.Paddle(view.state.Player2, own2 ? kOwnPaddleGlyph : kPaddleGlyph,
               own2 ? Look::kOwn : Look::kPlain);
  field.Ball(view.state.Ball);
  if (!view.banner.empty()) field.Banner(view.banner);
  StatusLine(frame, view, rows - 2);
  // Once the match is over, any key goes on (and 5 s do too): moving means nothing then.
  const char* keys = !view.banner.empty() ? "any key goes on"
                     : view.spectator     ? "watching   q leaves"
                                          : "w/s or up/down move   q concedes";
  frame.Text(rows - 1, 1, keys, Look::kDim);
  return frame;
}

}  // namespace board
