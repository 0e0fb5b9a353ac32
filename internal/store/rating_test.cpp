#include "internal/store/rating.hpp"

#include <gtest/gtest.h>

namespace store {
namespace {

TEST(EloGain, MovesByTheSurpriseOfTheResult) {
  struct Case {
    int winner, loser, gain;
  };
  const Case cases[] = {
      {1500, 1500, 16},                   // equals: half of K
      {1600, 1400, 8},                    // the favourite wins: little news
      {1400, 1600, 24},                   // the outsider wins: much
      {1516, 1484, 15}, {2400, 1000, 0},  // certain: nothing moves
      {1000, 2400, 32},                   // the most a match can move
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EloGain(c.winner, c.loser), c.gain) << c.winner << " beat " << c.loser;
  }
}

}  // namespace
}  // namespace store
