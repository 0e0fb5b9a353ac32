#include "internal/server/game/placement.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace game_server {
namespace {

using Load = std::vector<std::size_t>;

TEST(Placements, ANewGameGoesToTheLeastLoadedShardAndItsOtherConnectionsFollow) {
  Placements placements(3);
  EXPECT_EQ(placements.Place("g1"), 0u);
  EXPECT_EQ(placements.Place("g2"), 1u);
  EXPECT_EQ(placements.Place("g1"), 0u);  // the second player
  EXPECT_EQ(placements.Place("g3"), 2u);
  EXPECT_EQ(placements.Place("g1"), 0u);  // a spectator
  EXPECT_EQ(placements.Load(), (Load{1, 1, 1}));

  placements.Vacate("g2", 1);  // its player went before an opponent came
  EXPECT_EQ(placements.Load(), (Load{1, 0, 1}));
  EXPECT_EQ(placements.Place("g4"), 1u);
  EXPECT_EQ(placements.Place("g2"), 0u) << "a vacated id is placed afresh";
}

TEST(Placements, AVacatedGameIsKeptWhileItsConnectionsAreStillOnTheirWay) {
  Placements placements(2);
  ASSERT_EQ(placements.Place("g1"), 0u);
  ASSERT_EQ(placements.Place("g2"), 1u);
  ASSERT_EQ(placements.Place("g1"), 0u);
  // The shard took only the first connection when its player gave up; the second comes to
  // the shard after the report, waits there, and its opponent must find it there.
  placements.Vacate("g1", 1);
  EXPECT_EQ(placements.Load(), (Load{1, 1}));
  placements.Vacate("g2", 1);
  EXPECT_EQ(placements.Place("g1"), 0u);
  placements.Vacate("g1", 2);
  EXPECT_EQ(placements.Load(), (Load{0, 0}));
}

}  // namespace
}  // namespace game_server
