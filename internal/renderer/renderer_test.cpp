#include "internal/renderer/renderer.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "internal/support/unique_fd.hpp"

namespace renderer {
namespace {

using namespace std::string_literals;

pong::GameState Paddles(pong::Vector one, pong::Vector two) {
  pong::GameState state;
  state.Player1.Pos = one;
  state.Player2.Pos = two;
  return state;
}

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

// A datagram socket in place of standard output keeps the boundary of every write.
TEST(Render, WritesEachPieceWithOneWrite) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
  support::UniqueFd reader(pair[0]);
  support::UniqueFd writer(pair[1]);

  std::fflush(stdout);
  support::UniqueFd saved(dup(STDOUT_FILENO));
  dup2(writer.get(), STDOUT_FILENO);
  Render(Paddles({-90, 0}, {90, 12.5f}));
  dup2(saved.get(), STDOUT_FILENO);
  writer.reset();

  std::vector<std::string> writes;
  char buf[256];
  for (ssize_t n; (n = recv(reader.get(), buf, sizeof buf, 0)) > 0;) writes.emplace_back(buf, n);
  EXPECT_EQ(writes,
            (std::vector<std::string>{"\x1b"s + "c", "Player 1 -90 0\n", "Player 2 90 12.5\n"}));
}

}  // namespace
}  // namespace renderer
