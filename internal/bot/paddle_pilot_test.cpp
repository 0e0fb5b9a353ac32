#include "internal/bot/paddle_pilot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/pong/pong.hpp"

namespace bot {
namespace {

pong::StateUpdate Side(bool player1) {
  return {"isPlayer1", std::string(1, player1 ? 1 : 0)};
}

pong::StateUpdate All(float own_y, pong::Ball ball) {
  pong::GameState state;
  state.Player1 = {{}, {-90, own_y}, {2, 10}};
  state.Player2 = {{}, {90, own_y}, {2, 10}};
  state.Ball = ball;
  return {"All", pong::Encode(state).value};
}

// The Y that a move carries, or nothing when the pilot stays put.
std::optional<float> MovedTo(const std::optional<pong::StateUpdate>& move, std::string_view path) {
  if (!move) return std::nullopt;
  EXPECT_EQ(move->FieldPath, path);
  pong::Vector at{};
  EXPECT_FALSE(pong::Decode(*move->Value, at));
  EXPECT_EQ(at.X, 0);
  return at.Y;
}

TEST(PaddlePilotTest, FollowsTheBallAtALimitedSpeedWithinTheField) {
  struct Case {
    const char* what;
    bool player1;
    float own_y;
    pong::Ball ball;
    float elapsed;
    std::optional<float> want;
  };
  const std::vector<Case> cases = {
      {"toward a ball coming at Player1", true, 0, {{0, 20}, {-60, 0}}, 0.1f, 4},
      {"step shorter than the gap", true, 18, {{0, 20}, {-60, 0}}, 0.1f, 20},
      {"a long pause moves no further", true, 0, {{0, -30}, {-60, 0}}, 5, -4},
      {"within the dead zone", true, 19.5f, {{0, 20}, {-60, 0}}, 0.1f, std::nullopt},
      {"also while the ball goes away", true, 10, {{0, 40}, {60, 0}}, 0.1f, 14},
      {"Player2 follows a ball going right", false, 0, {{0, -20}, {60, 0}}, 0.05f, -2},
      {"never past the field's edge", false, 44, {{0, 49}, {60, 0}}, 0.1f, 45},
      {"already at the edge", false, 45, {{0, 49}, {60, 0}}, 0.1f, std::nullopt},
  };
  for (const Case& c : cases) {
    PaddlePilot pilot;
    pilot.Take(Side(c.player1));
    pilot.Take(All(c.own_y, c.ball));
    EXPECT_EQ(MovedTo(pilot.Move(c.elapsed), c.player1 ? "Player1.Pos" : "Player2.Pos"), c.want)
        << c.what;
  }
}

TEST(PaddlePilotTest, WaitsForItsSideAndTheStateAndStopsAtTheEnd) {
  const pong::Ball coming{{0, 20}, {-60, 0}};
  PaddlePilot pilot;
  pilot.Take(All(0, coming));
  EXPECT_FALSE(pilot.Move(0.1f)) << "side not known yet";
  pilot.Take(Side(true));
  EXPECT_EQ(MovedTo(pilot.Move(0.1f), "Player1.Pos"), 4);
  EXPECT_EQ(MovedTo(pilot.Move(0.1f), "Player1.Pos"), 8) << "moves add up before the echo";
  pilot.Take({"Winner", "Player2"});
  EXPECT_FALSE(pilot.Move(0.1f));
  EXPECT_EQ(pilot.Winner(), "Player2");
}

}  // namespace
}  // namespace bot
