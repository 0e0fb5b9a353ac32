/*
 * Tests the table of accepted games with made-up times counted from kStart, so nothing waits on a
 * real clock. The first test covers replacement and expiry, the second a player's departure.
 */
#include "internal/server/lobby/accepted_games.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lobby_server {
namespace {

using Clock = AcceptedGames::Clock;
using std::chrono::seconds;

const Clock::time_point kStart{};

std::vector<std::string> Ids(const std::vector<AcceptedGames::Game>& games) {
  std::vector<std::string> ids;
  for (const AcceptedGames::Game& game : games) ids.push_back(game.id);
  return ids;
}

TEST(AcceptedGames, OneGamePerPairEachUntilItsDeadline) {
  AcceptedGames games(seconds(30));
  EXPECT_EQ(games.Add("g1", 1, 2, kStart), std::nullopt);
  EXPECT_EQ(games.Add("g2", 2, 1, kStart + seconds(1)), std::nullopt) << "the other way round";
  EXPECT_EQ(games.Add("g3", 1, 3, kStart + seconds(2)), std::nullopt);
  EXPECT_EQ(games.Add("g4", 1, 2, kStart + seconds(3)), "g1") << "the newer replaces the older";
  EXPECT_EQ(games.Find("g1"), nullptr);
  ASSERT_NE(games.Find("g4"), nullptr);
  // Added at 3 s with a lifetime of 30 s, so due at 33 s.
  EXPECT_EQ(games.Find("g4")->deadline, kStart + seconds(33));
  // The replaced g1 was due at 30 s; its deadline went with it, which leaves g2's, 1 + 30.
  EXPECT_EQ(games.NextDeadline(), kStart + seconds(31));

  EXPECT_TRUE(games.Expire(kStart + seconds(30)).empty());
  // g2 was due at 31 s and g3 at exactly 32 s, which already counts.
  EXPECT_EQ(Ids(games.Expire(kStart + seconds(32))), (std::vector<std::string>{"g2", "g3"}));
  EXPECT_EQ(games.NextDeadline(), kStart + seconds(33));
  EXPECT_EQ(games.Take("g4")->inviter, 1);
  EXPECT_EQ(games.Take("g4"), std::nullopt);
  EXPECT_EQ(games.NextDeadline(), std::nullopt);
}

TEST(AcceptedGames, APlayerGoneTakesAwayTheGamesOnEitherSide) {
  AcceptedGames games(seconds(30));
  // Added out of id order, so the result below shows that TakeOf sorts by id.
  EXPECT_EQ(games.Add("g2", 1, 2, kStart), std::nullopt);
  EXPECT_EQ(games.Add("g1", 3, 1, kStart), std::nullopt);
  EXPECT_EQ(games.Add("g3", 2, 3, kStart), std::nullopt);
  EXPECT_EQ(Ids(games.TakeOf(1)), (std::vector<std::string>{"g1", "g2"}));
  EXPECT_EQ(games.size(), 1u);
  EXPECT_TRUE(games.TakeOf(1).empty());
  EXPECT_EQ(Ids(games.Expire(kStart + seconds(30))), (std::vector<std::string>{"g3"}));
}

}  // namespace
}  // namespace lobby_server
