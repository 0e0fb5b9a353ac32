/*
 * Checks the drawing at two levels: the pieces as strings, through Frames and LayOut, and the
 * writes that Render makes on standard output. Paddles builds the states from two positions, and a
 * test that needs more fields fills them in itself. The later tests compare with Frames, so they
 * lean on the exact texts pinned in the first.
 */
#include "internal/renderer/renderer.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/fd_capture.hpp"

namespace renderer {
namespace {

using namespace std::string_literals;

pong::GameState Paddles(pong::Vector one, pong::Vector two) {
  pong::GameState state;
  state.Player1.Pos = one;
  state.Player2.Pos = two;
  return state;
}

// The values sit on both sides of the switch to exponent form: 999999 and 0.0001 stay plain, while
// 1000000 and 0.00001 become 1e+06 and 1e-05. Negative zero keeps its sign.
TEST(Render, FramesShowBothPaddlesInShortestFloatForm) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    pong::Vector one, two;
    std::string line1, line2;
  } cases[] = {
      {{-90, 0}, {90, 12.5f}, "Player 1 -90 0\n", "Player 2 90 12.5\n"},
      {{0, 0}, {0, 0}, "Player 1 0 0\n", "Player 2 0 0\n"},
      {{1000000, 0.00001f},
       {999999, 0.0001f},
       "Player 1 1e+06 1e-05\n",
       "Player 2 999999 0.0001\n"},
      {{-0.0f, 0.1f},
       {123456789.0f, 1.5e-05f},
       "Player 1 -0 0.1\n",
       "Player 2 1.2345679e+08 1.5e-05\n"},
      {{std::nanf(""), kInf}, {-kInf, 123456}, "Player 1 NaN +Inf\n", "Player 2 -Inf 123456\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line1 + c.line2);
    const auto frames = Frames(Paddles(c.one, c.two));
    EXPECT_EQ(frames[0], "\x1b"s + "c");
    EXPECT_EQ(frames[1], c.line1);
    EXPECT_EQ(frames[2], c.line2);
  }
}

TEST(Render, DrawsNothingButThePaddlePositions) {
  const pong::GameState plain = Paddles({-90, 3}, {90, -4});
  // A copy of `plain`, so the positions agree and a difference could come only from the fields set
  // below.
  pong::GameState busy = plain;
  busy.Message = "goal";
  busy.Winner = "ann";
  busy.Score = std::make_shared<const pong::ScoreTable>(pong::ScoreTable{{"ann", 3}, {"bob", 1}});
  busy.Ball = {{1, 2}, {3, 4}};
  busy.Player1.Size = {5, 20};
  busy.Player2.Size = {5, 30};
  busy.Player1.client.Username = "ann";
  EXPECT_EQ(Frames(busy), Frames(plain));
}

TEST(Render, LayingOutAgainReplacesTheEarlierPieces) {
  std::array<std::string, 3> frames;
  // Longer texts than the second layout's, so a piece appended to or only partly overwritten would
  // show.
  LayOut(Paddles({123456789.0f, 1.5e-05f}, {-90, 0.1f}), frames);
  LayOut(Paddles({1, 2}, {3, 4}), frames);
  EXPECT_EQ(frames, Frames(Paddles({1, 2}, {3, 4})));
  EXPECT_EQ(frames[1], "Player 1 1 2\n");
}

TEST(Render, WritesEachPieceOfTheFramesWithOneWrite) {
  const pong::GameState state = Paddles({-90, 0}, {90, 12.5f});
  // Keeps the writes apart: pieces merged into one write would fail here although the bytes are
  // the same.
  test_support::FdCapture out(STDOUT_FILENO, test_support::FdCapture::Keep::kWrites);
  Render(state);
  const std::vector<std::string> writes = out.FinishWrites();
  EXPECT_EQ(writes,
            (std::vector<std::string>{"\x1b"s + "c", "Player 1 -90 0\n", "Player 2 90 12.5\n"}));
  const auto frames = Frames(state);
  EXPECT_EQ(writes, std::vector<std::string>(frames.begin(), frames.end()));
}

}  // namespace
}  // namespace renderer
