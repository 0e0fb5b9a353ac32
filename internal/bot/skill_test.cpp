// The skill levels against a scripted player, on the game server's own match rules and on
// simulated time: the same seeded matches give the same points on every run.
#include "internal/bot/skill.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <random>
#include <string>

#include "internal/bot/paddle_pilot.hpp"
#include "internal/pong/match.hpp"
#include "internal/pong/pong.hpp"

namespace bot {
namespace {

using pong::Side;

constexpr float kTick = 1.0f / 30;  // seconds: the game server's default pace
// Seeds run from 1 to 20 and the sides alternate, so the bot plays ten matches on each side.
constexpr int kMatches = 20;
constexpr int kPointsToWin = 5;

// Follows the ball it saw 200 ms ago at 30 units/s, as a person holding a key might.
class Follower {
 public:
  // Sightings must be added in order of time, since Move drops them from the front as they age.
  void See(const pong::Ball& ball, float now) { seen_.push_back({now, ball.Pos.Y}); }

  // Where the paddle at `y` goes at `now`, one tick after its last move.
  float Move(float y, float now) {
    while (seen_.size() > 1 && seen_[1].first <= now - 0.2f) seen_.pop_front();
    // No sighting is old enough yet, as in roughly the first six ticks of a match, so the paddle
    // stays where it is.
    if (seen_.empty() || seen_.front().first > now - 0.2f) return y;
    // 30 units/s over a tick of 1/30 s is one unit, the furthest the paddle goes per call.
    const float reach = 30 * kTick;
    return y + std::clamp(seen_.front().second - y, -reach, reach);
  }

 private:
  std::deque<std::pair<float, float>> seen_;  // (time, ball Y)
};

// Builds the same kind of record as PaddlePilot::Move, a "Player1.Pos" or "Player2.Pos" path with
// an encoded vector, so both players' moves enter the match the same way.
pong::StateUpdate MoveTo(pong::Side side, float y) {
  return {std::string(pong::NameOf(side)) + ".Pos", pong::Encode(pong::Vector{0, y}).value};
}

struct Points {
  int follower = 0;
  int bot = 0;
  // For example, 5 points to the follower and 15 to the bot give 0.25. At least one point must
  // have been scored, or this divides zero by zero.
  double FollowerShare() const { return static_cast<double>(follower) / (follower + bot); }
};

// Adds up the points of all the matches at one skill level. In each tick the match steps first,
// then both players see the same new state, and only then do they move.
Points PlayMatches(const Skill& skill) {
  Points points;
  for (int seed = 1; seed <= kMatches; ++seed) {
    // Serves have a generator of their own, apart from the pilot's, so the pilot's aiming draws do
    // not use up numbers meant for serves.
    std::minstd_rand serves(static_cast<std::uint32_t>(seed));
    pong::Match match(kPointsToWin,
                      [&serves] { return std::uniform_real_distribution<float>(0, 1)(serves); });
    const pong::Side bot_side = seed % 2 ? pong::Side::Player1 : pong::Side::Player2;
    const pong::Side follower_side = pong::Other(bot_side);
    PaddlePilot pilot(skill, static_cast<std::uint32_t>(seed));
    // The value is one raw byte, 1 or 0, not text: the pilot tests value[0] != 0. Until it has
    // this record, its Move returns nothing.
    pilot.Take({"isPlayer1", std::string(1, bot_side == pong::Side::Player1 ? 1 : 0)}, 0);
    Follower follower;
    float now = 0;
    // The cap is 18000 ticks, ten simulated minutes, so a rally without end fails the expectation
    // below instead of hanging the test.
    for (int tick = 0; !match.Over() && tick < 30 * 60 * 10; ++tick) {
      now += kTick;
      match.Step(kTick);
      const pong::GameState& state = match.State();
      // A full state each tick also replaces the pilot's own idea of where its paddle is with the
      // position the match holds.
      pilot.Take({"All", pong::Encode(state).value}, now);
      follower.See(state.Ball, now);
      if (auto move = pilot.Move(now)) match.Apply(bot_side, *move);
      const pong::Player& own =
          follower_side == pong::Side::Player1 ? match.State().Player1 : match.State().Player2;
      match.Apply(follower_side, MoveTo(follower_side, follower.Move(own.Pos.Y, now)));
    }
    EXPECT_TRUE(match.Over()) << "match " << seed << " never ended";
    const auto& score = *match.State().Score;
    points.follower += static_cast<int>(score.at(std::string(pong::NameOf(follower_side))));
    points.bot += static_cast<int>(score.at(std::string(pong::NameOf(bot_side))));
  }
  return points;
}

TEST(SkillTest, AnEasyBotLosesOftenAndAHardOneRarely) {
  const Points easy = PlayMatches(kEasy);
  const Points normal = PlayMatches(kNormal);
  const Points hard = PlayMatches(kHard);
  RecordProperty("easy", std::to_string(easy.follower) + ":" + std::to_string(easy.bot));
  RecordProperty("normal", std::to_string(normal.follower) + ":" + std::to_string(normal.bot));
  RecordProperty("hard", std::to_string(hard.follower) + ":" + std::to_string(hard.bot));
  std::printf("follower's points against easy %d:%d, normal %d:%d, hard %d:%d\n", easy.follower,
              easy.bot, normal.follower, normal.bot, hard.follower, hard.bot);
  // The bounds are loose on purpose of comparison: the follower takes at least a third of the
  // points from easy and under a tenth from hard, with normal strictly between. Changing a level's
  // figures can move these shares.
  EXPECT_GE(easy.FollowerShare(), 1.0 / 3);
  EXPECT_LT(hard.FollowerShare(), 0.1);
  EXPECT_GT(normal.FollowerShare(), hard.FollowerShare());
  EXPECT_LT(normal.FollowerShare(), easy.FollowerShare());
}

TEST(SkillTest, LevelsAreFoundByNameAndListedWithTheirFigures) {
  EXPECT_EQ(SkillNamed("easy")->speed, kEasy.speed);
  EXPECT_EQ(SkillNamed("hard")->reaction_seconds, kHard.reaction_seconds);
  // Names are matched exactly, so a capital letter or an empty name finds no level.
  EXPECT_FALSE(SkillNamed("Easy"));
  EXPECT_FALSE(SkillNamed(""));
  // The table is compared to the character, padding included; seconds appear as milliseconds, so
  // 0.35 s reads 350 ms. A change to a level's figures has to be made here too.
  EXPECT_EQ(SkillTable(),
            "    easy    reaction 350 ms, aim off by up to 6.5 units, paddle  25 units/s\n"
            "    normal  reaction 250 ms, aim off by up to 5.0 units, paddle  30 units/s\n"
            "    hard    reaction  80 ms, aim off by up to 2.0 units, paddle  80 units/s\n");
}

}  // namespace
}  // namespace bot
