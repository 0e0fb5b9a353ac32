#pragma once

namespace store {

inline constexpr int kStartRating = 1500;  // every owned name's first rating
inline constexpr int kRatingK = 32;        // the most points one match can move

// Elo: what the winner gains and the loser loses, rounded to a whole point, for ratings
// `winner` and `loser` before the match. 16 between equals; less the more the winner was
// expected to win; never below 0 or above kRatingK.
int EloGain(int winner, int loser);

}  // namespace store
