/*
 * Checks a Match by calling Step, Apply and Forfeit on it and comparing the state it then shows.
 * Ball tests start from a position laid out by InPlay, while tests of paddles, the first serve and
 * conceding build a fresh match. Draws replaces chance with a fixed list, so a serve can be
 * checked against exact numbers. Each table row gets its own Match, so no row depends on what an
 * earlier one did.
 */
#include "internal/pong/match.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "internal/pong/pong.hpp"

namespace pong {

// GoogleTest finds this by argument-dependent lookup, so it stands in pong itself and not in the
// unnamed namespace below. A failed comparison of verdicts then prints their descriptions.
void PrintTo(Verdict verdict, std::ostream* out) {
  *out << DescribeVerdict(verdict);
}

namespace {

// Hands out the given draws in turn, so a serve's direction and angle are known in advance.
RandomSource Draws(std::vector<float> draws) {
  return [draws = std::move(draws), next = std::size_t{0}]() mutable {
    // The index wraps round, so two draws repeat as first, second, first and a single draw serves
    // for every call. The list must hold at least one draw.
    return draws.at(next++ % draws.size());
  };
}

// Puts both paddles 90 units from the middle, 2 wide and 10 high: their inner faces are at X -89
// and 89, and a paddle at Y 0 covers -5 to 5. Score stays null, so tests that count points rely on
// Match to supply the table.
pong::GameState InPlay(pong::Vector ball_pos, pong::Vector ball_vel, float paddle1_y = 0,
                       float paddle2_y = 0) {
  pong::GameState state;
  state.Player1 = {{}, {-90, paddle1_y}, {2, 10}};
  state.Player2 = {{}, {90, paddle2_y}, {2, 10}};
  state.Ball = {ball_pos, ball_vel};
  return state;
}

// Needs a table to be present; at() throws for a missing name, so a lost entry fails the test and
// does not pass for zero points.
std::int64_t PointsOf(const pong::GameState& state, const std::string& name) {
  return state.Score->at(name);
}

TEST(MatchStep, MovesTheBall) {
  struct Case {
    const char* name;
    pong::GameState start;
    float dt;
    pong::Vector want_pos;
    pong::Vector want_vel;
  };
  // Each row is one step. At the top, 49 + 3 = 52 is 2 past the bound of 50, so the ball comes
  // back to 48. The fast ball uses 9 units to reach the face at -89 and the other 141 to come back
  // to 52. The ball that misses ends at -94, behind the paddle but still short of the bound at
  // -100.
  const Case cases[] = {
      {"flies freely", InPlay({0, 0}, {60, -30}), 0.1f, {6, -3}, {60, -30}},
      {"bounces off the top", InPlay({0, 49}, {0, 30}), 0.1f, {0, 48}, {0, -30}},
      {"bounces off the bottom", InPlay({0, -49}, {0, -30}), 0.1f, {0, -48}, {0, 30}},
      // Crosses Player1's face (X -89) after 1 of 6 units, comes back 1.05 times as fast.
      {"Player1's paddle returns it", InPlay({-88, 0}, {-60, 0}), 0.1f, {-83.8f, 0}, {63, 0}},
      {"Player2's paddle returns it", InPlay({88, 0}, {60, 0}), 0.1f, {83.8f, 0}, {-63, 0}},
      // 4 units above the paddle's centre: leaves 4 * 6 units/s steeper.
      {"an off-centre hit steepens it",
       InPlay({-88, 4}, {-60, 0}, 0),
       0.1f,
       {-83.8f, 5.6f},
       {63, 24}},
      // 150 units in one step: the paddle still stops it, and the speed stays capped.
      {"a fast ball cannot skip the paddle", InPlay({-80, 0}, {-150, 0}), 1, {52, 0}, {150, 0}},
      {"passes a paddle it misses", InPlay({-88, 20}, {-60, 0}), 0.1f, {-94, 20}, {-60, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Match match(5, Draws({0.5f}), c.start);
    match.Step(c.dt);
    const pong::Ball& ball = match.State().Ball;
    EXPECT_NEAR(ball.Pos.X, c.want_pos.X, 1e-3);
    EXPECT_NEAR(ball.Pos.Y, c.want_pos.Y, 1e-3);
    EXPECT_NEAR(ball.Vel.X, c.want_vel.X, 1e-3);
    EXPECT_NEAR(ball.Vel.Y, c.want_vel.Y, 1e-3);
    // None of these steps reaches an X bound, so neither side may have gained a point.
    EXPECT_EQ(PointsOf(match.State(), "Player1") + PointsOf(match.State(), "Player2"), 0);
  }
}

TEST(MatchStep, BallPastAnXBoundScoresForTheOtherSide) {
  struct Case {
    const char* name;
    pong::GameState start;
    int player1_points;
    int player2_points;
    const char* message;
    float next_serve_x;  // toward the player who lost the point
  };
  // One step carries the ball 6 units, from 95 to 101 and so past the bound of 100. Y 20 or -20
  // keeps it clear of the paddles, which cover only -5 to 5.
  const Case cases[] = {
      {"past Player1", InPlay({-95, 20}, {-60, 0}), 0, 1, "bob scores", -60},
      {"past Player2", InPlay({95, -20}, {60, 0}), 1, 0, "ann scores", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Match match(5, Draws({0.5f}), c.start);
    // The names must be set before the step, because the message is written when the point is
    // scored.
    match.Name("ann", "bob");
    match.Step(0.1f);
    EXPECT_EQ(PointsOf(match.State(), "Player1"), c.player1_points);
    EXPECT_EQ(PointsOf(match.State(), "Player2"), c.player2_points);
    EXPECT_EQ(match.State().Message, c.message);
    EXPECT_FALSE(match.Over());
    // The ball rests in the middle for a second, then goes.
    match.Step(0.5f);
    EXPECT_EQ(match.State().Ball.Pos.X, 0);
    EXPECT_EQ(match.State().Ball.Vel.X, 0);
    // 0.5 + 0.6 = 1.1 s is past the rest, so the serve falls inside this step.
    match.Step(0.6f);
    // Both rows use the same draw yet expect opposite directions: the loser of the point decides
    // the direction here, not chance.
    EXPECT_EQ(match.State().Ball.Vel.X, c.next_serve_x);
  }
}

TEST(MatchStep, FirstServeFollowsTheDraws) {
  // 0.25: toward Player1; 0.75: a quarter of the steepest angle upward.
  Match match(5, Draws({0.25f, 0.75f}));
  EXPECT_EQ(match.State().Message, "First to 5 points");
  EXPECT_EQ(match.State().Player1.Pos.X, -90);
  EXPECT_EQ(match.State().Player2.Pos.X, 90);
  match.Step(0.5f);
  EXPECT_EQ(match.State().Ball.Vel.X, 0);
  // 0.5 has an exact float form, so the two steps add up to exactly one second, and the serve must
  // come at that moment and not a step later.
  match.Step(0.5f);
  EXPECT_EQ(match.State().Ball.Vel.X, -60);
  EXPECT_EQ(match.State().Ball.Vel.Y, 15);
}

// Player2's paddle waits at Y 30, covering 25 to 35, so the ball at Y 0 runs from 95 to 101 and
// brings Player1 from 2 points to the target of 3.
TEST(MatchStep, TheTargetPointWinsAndFreezesTheMatch) {
  pong::GameState start = InPlay({95, 0}, {60, 0}, 0, 30);
  start.Score =
      std::make_shared<const pong::ScoreTable>(pong::ScoreTable{{"Player1", 2}, {"Player2", 1}});
  Match match(3, Draws({0.5f}), start);
  match.Step(0.1f);
  ASSERT_TRUE(match.Over());
  EXPECT_EQ(match.State().Winner, "Player1");
  EXPECT_EQ(match.State().Message, "Player1 wins 3-1");
  // Once named, the players' names.
  Match named(3, Draws({0.5f}), start);
  // Both matches start from the same shared score table. A second result of 3-1 also shows that
  // the first match left that table unchanged.
  named.Name("ann", "bob");
  named.Step(0.1f);
  EXPECT_EQ(named.State().Message, "ann wins 3-1");
  EXPECT_EQ(PointsOf(match.State(), "Player1"), 3);
  // A copy, since a reference would follow the state and the comparison below could not fail.
  const pong::Ball at_end = match.State().Ball;
  match.Step(5);
  EXPECT_EQ(match.State().Ball.Pos.X, at_end.Pos.X);
  EXPECT_EQ(match.State().Winner, "Player1");
}

// A player concedes by naming the other side as Winner; naming itself is refused. Rows that are
// refused expect both paddles at Y 0 and no winner, so a refusal must leave the state alone.
TEST(MatchApply, PlayersMoveOnlyTheirOwnPaddleAndCanOnlyConcede) {
  struct Case {
    const char* name;
    Side from;
    const char* path;
    std::optional<std::string> value;
    Verdict verdict;
    float player1_y;
    float player2_y;
    const char* winner;
  };
  // The clamped rows stop at 45 and -45 because a paddle 10 high reaches 5 units beyond its
  // centre, up to the bound at 50 or -50.
  const Case cases[] = {
      {"Player1 moves", Side::Player1, "Player1.Pos", R"({"X":5,"Y":12})", Verdict::kApplied, 12, 0,
       ""},
      {"Player2 moves", Side::Player2, "Player2.Pos", R"({"X":0,"Y":-7.5})", Verdict::kApplied, 0,
       -7.5f, ""},
      {"white space between the tokens", Side::Player1, "Player1.Pos",
       "{\"X\": 5,\r\n\t\"Y\" : 12 }\n", Verdict::kApplied, 12, 0, ""},
      {"clamped at the top", Side::Player1, "Player1.Pos", R"({"X":0,"Y":80})", Verdict::kApplied,
       45, 0, ""},
      {"clamped at the bottom", Side::Player2, "Player2.Pos", R"({"X":0,"Y":-51})",
       Verdict::kApplied, 0, -45, ""},
      {"a Vector without Y keeps the paddle", Side::Player1, "Player1.Pos", R"({"X":3})",
       Verdict::kApplied, 0, 0, ""},
      {"Player1 cannot move Player2", Side::Player1, "Player2.Pos", R"({"X":0,"Y":20})",
       Verdict::kNotYours, 0, 0, ""},
      {"Player2 cannot move Player1", Side::Player2, "Player1.Pos", R"({"X":0,"Y":20})",
       Verdict::kNotYours, 0, 0, ""},
      {"a value that is no position", Side::Player1, "Player1.Pos", "up", Verdict::kBadValue, 0, 0,
       ""},
      {"a position of the wrong kind", Side::Player1, "Player1.Pos", R"({"Y":"high"})",
       Verdict::kBadValue, 0, 0, ""},
      {"no value", Side::Player1, "Player1.Pos", std::nullopt, Verdict::kBadValue, 0, 0, ""},
      {"a path players never send", Side::Player1, "Ball", R"({})", Verdict::kUnknown, 0, 0, ""},
      {"Player1 concedes", Side::Player1, "Winner", "Player2", Verdict::kApplied, 0, 0, "Player2"},
      {"Player2 concedes", Side::Player2, "Winner", "Player1", Verdict::kApplied, 0, 0, "Player1"},
      {"no one declares itself winner", Side::Player1, "Winner", "Player1", Verdict::kNotYours, 0,
       0, ""},
      {"a winner no one is", Side::Player2, "Winner", "bob", Verdict::kBadValue, 0, 0, ""},
  };
  // Fast paddles, so that these moves are not cut short by the speed limit.
  const Pace fast{.paddle_speed = kMaxPaddleSpeed};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Match match(5, Draws({0.5f}), fast);
    EXPECT_EQ(match.Apply(c.from, {c.path, c.value}), c.verdict);
    EXPECT_EQ(match.State().Player1.Pos.Y, c.player1_y);
    EXPECT_EQ(match.State().Player2.Pos.Y, c.player2_y);
    // Some rows send an X of 0, 3 or 5; a paddle moves along Y only, so X must stay as it was.
    EXPECT_EQ(match.State().Player1.Pos.X, -90);
    EXPECT_EQ(match.State().Winner, c.winner);
  }
}

TEST(MatchApply, BothPaddlesMoveNoFasterThanThePaceAllows) {
  // 30 units/s at 10 ticks per second: 3 units saved up at first, 3 more each tick.
  Match match(5, Draws({0.5f}), Pace{.paddle_size = 20, .paddle_speed = 30});
  EXPECT_EQ(match.State().Player1.Size.Y, 20);
  // Encoding fails only for NaN or infinity, so the value can be taken without looking at the
  // error.
  const auto move = [](float y) { return pong::Encode(pong::Vector{0, y}).value; };
  EXPECT_EQ(match.Apply(Side::Player1, {"Player1.Pos", move(40)}), Verdict::kApplied);
  EXPECT_EQ(match.State().Player1.Pos.Y, 3);
  match.Apply(Side::Player2, {"Player2.Pos", move(-1)});
  // No tick lies between these two moves, so they share the 3 units: the first spends 1, and the
  // second gets only the 2 that are left.
  match.Apply(Side::Player2, {"Player2.Pos", move(-40)});
  EXPECT_EQ(match.State().Player2.Pos.Y, -3);
  match.Step(0.1f);
  match.Apply(Side::Player1, {"Player1.Pos", move(40)});
  EXPECT_FLOAT_EQ(match.State().Player1.Pos.Y, 6);
  // The field's edge for a paddle 20 high is 40; the limit then stops nothing.
  for (int i = 0; i < 20; ++i) {
    // From 6 to 40 is 34 units, or 12 ticks at 3 units each, so 20 ticks are more than enough.
    match.Step(0.1f);
    match.Apply(Side::Player1, {"Player1.Pos", move(80)});
  }
  EXPECT_EQ(match.State().Player1.Pos.Y, 40);
}

TEST(MatchApply, AConcessionEndsTheMatchAndNothingAppliesAfter) {
  Match match(5, Draws({0.5f}));
  ASSERT_EQ(match.Apply(Side::Player2, {"Winner", "Player1"}), Verdict::kApplied);
  EXPECT_TRUE(match.Over());
  EXPECT_EQ(match.State().Message, "Player2 concedes");
  EXPECT_EQ(match.Apply(Side::Player1, {"Player1.Pos", R"({"X":0,"Y":9})"}), Verdict::kMatchOver);
  EXPECT_EQ(match.State().Player1.Pos.Y, 0);
  // Player1 leaving an open match would make Player2 the winner; once the match is decided, the
  // result must stand.
  match.Forfeit(Side::Player1, "ann");
  EXPECT_EQ(match.State().Winner, "Player1");
}

TEST(MatchForfeit, TheOneWhoLeavesLoses) {
  Match match(5, Draws({0.5f}));
  // The match was never given names, so the one in the message comes from this call.
  match.Forfeit(Side::Player1, "ann");
  EXPECT_EQ(match.State().Winner, "Player2");
  EXPECT_EQ(match.State().Message, "ann left the game");
}

}  // namespace
}  // namespace pong
