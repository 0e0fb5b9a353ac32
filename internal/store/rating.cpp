/*
 * Turns a rating gap into points: 1516 beating 1484 expects 0.546, and 32 * 0.454 rounds to 15.
 */
#include "internal/store/rating.hpp"

#include <cmath>

namespace store {

int EloGain(int winner, int loser) {
  const double expected = 1.0 / (1.0 + std::pow(10.0, (loser - winner) / 400.0));
  return static_cast<int>(std::lround(kRatingK * (1.0 - expected)));
}

}  // namespace store
