/*
 * Plays the pilot against hand-made server records and a made-up clock, so each expected position
 * can be worked out by hand. Tests first feed it a side and a full state with Take, then call Move
 * once to start its clock, because a first move has no elapsed time and so no reach. Later calls
 * to Move are checked for the position they send, or for sending nothing.
 */
#include "internal/bot/paddle_pilot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/pong/pong.hpp"

namespace bot {
namespace {

// Sees at once, aims true, moves 40 units/s: what is left is where the pilot steers.
constexpr Skill kSteady{"steady", 0, 0, 40};

// The side travels as one raw byte, 1 or 0, not as the digit's character.
pong::StateUpdate Side(bool player1) {
  return {"isPlayer1", std::string(1, player1 ? 1 : 0)};
}

// Both paddles get the same height, so a case can take either side. At 10 units tall, a paddle's
// middle stops 5 units short of the field's edge.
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

TEST(PaddlePilotTest, MeetsTheBallWhereItArrivesAtALimitedSpeedWithinTheField) {
  struct Case {
    const char* what;
    bool player1;
    float own_y;
    pong::Ball ball;
    float elapsed;
    std::optional<float> want;
  };
  // At 40 units/s a step of 0.1 s reaches 4 units and one of 0.05 s reaches 2. The 5 s pause is
  // cut to kMaxStepTime, so it also gives 4. From 44 a full step would reach 48, but the edge
  // holds the middle at 45.
  const std::vector<Case> cases = {
      {"toward a ball coming at Player1", true, 0, {{0, 20}, {-60, 0}}, 0.1f, 4},
      {"step shorter than the gap", true, 18, {{0, 20}, {-60, 0}}, 0.1f, 20},
      {"a long pause moves no further", true, 0, {{0, -30}, {-60, 0}}, 5, -4},
      {"within the dead zone", true, 19.5f, {{0, 20}, {-60, 0}}, 0.1f, std::nullopt},
      {"level with a ball that goes away", true, 10, {{0, 40}, {60, 0}}, 0.1f, 14},
      {"Player2 meets a ball going right", false, 0, {{0, -20}, {60, 0}}, 0.05f, -2},
      {"never past the field's edge", false, 44, {{0, 49}, {60, 0}}, 0.1f, 45},
      {"already at the edge", false, 45, {{0, 49}, {60, 0}}, 0.1f, std::nullopt},
      // 1.48 s to Player1's face: 44.5 units up from 40, so 34.5 back down from the top.
      {"where a climbing ball comes down", true, 12, {{0, 40}, {-60, 30}}, 0.1f, 15.5f},
  };
  for (const Case& c : cases) {
    PaddlePilot pilot(kSteady, 1);
    pilot.Take(Side(c.player1), 0);
    pilot.Take(All(c.own_y, c.ball), 0);
    pilot.Move(0);
    EXPECT_EQ(MovedTo(pilot.Move(c.elapsed), c.player1 ? "Player1.Pos" : "Player2.Pos"), c.want)
        << c.what;
  }
}

TEST(PaddlePilotTest, ActsOnlyOnWhatItSawAReactionTimeAgo) {
  PaddlePilot pilot(Skill{"slow", 0.2f, 0, 40}, 1);
  pilot.Take(Side(true), 0);
  pilot.Take(All(0, {{0, 20}, {-60, 0}}), 0);
  // This call sends nothing but still records its time, which gives the next one 0.1 s of
  // movement.
  EXPECT_FALSE(pilot.Move(0.1f)) << "seen too recently";
  EXPECT_EQ(MovedTo(pilot.Move(0.2f), "Player1.Pos"), 4);
  // The ball turns at 0.25 s: until 0.45 s the pilot still heads for where it was.
  pilot.Take(All(4, {{0, -20}, {-60, 0}}), 0.25f);
  EXPECT_EQ(MovedTo(pilot.Move(0.3f), "Player1.Pos"), 8);
  // By now the sighting from 0.25 s is old enough, so the paddle turns toward -20. The 0.2 s since
  // the last move counts as 0.1 s, giving 8 - 4 = 4.
  EXPECT_EQ(MovedTo(pilot.Move(0.5f), "Player1.Pos"), 4);
}

TEST(PaddlePilotTest, AimsOffByNoMoreThanItsError) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    // At this speed one step reaches 100 units, so the paddle lands right on its target and the
    // distance from 10 is the aiming error alone.
    PaddlePilot pilot(Skill{"wild", 0, 3, 1000}, seed);
    pilot.Take(Side(false), 0);
    pilot.Take(All(0, {{0, 10}, {60, 0}}), 0);
    pilot.Move(0);
    const std::optional<float> y = MovedTo(pilot.Move(0.1f), "Player2.Pos");
    ASSERT_TRUE(y) << seed;
    EXPECT_NEAR(*y, 10, 3) << seed;
  }
}

TEST(PaddlePilotTest, WaitsForItsSideAndTheStateAndStopsAtTheEnd) {
  const pong::Ball coming{{0, 20}, {-60, 0}};
  PaddlePilot pilot(kSteady, 1);
  pilot.Take(All(0, coming), 0);
  pilot.Move(0);
  EXPECT_FALSE(pilot.Move(0.1f)) << "side not known yet";
  pilot.Take(Side(true), 0.1f);
  EXPECT_EQ(MovedTo(pilot.Move(0.2f), "Player1.Pos"), 4);
  // The pilot moves its own copy of the paddle when it sends a move, so the second step starts
  // from 4 without a record from the server.
  EXPECT_EQ(MovedTo(pilot.Move(0.3f), "Player1.Pos"), 8) << "moves add up before the echo";
  pilot.Take({"Winner", "Player2"}, 0.3f);
  EXPECT_FALSE(pilot.Move(0.4f));
  EXPECT_EQ(pilot.Winner(), "Player2");
}

}  // namespace
}  // namespace bot
