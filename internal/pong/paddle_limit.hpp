#pragma once

namespace pong {

// How far one paddle may still move. The budget refills at `speed` units per second of match
// time, up to what one step or kBurstSeconds gives, whichever is longer: a paddle never moves
// faster than `speed` on average, however its moves fall between the ticks, and a move longer
// than the budget goes only as far as the budget.
class PaddleLimit {
 public:
  // Seconds of movement a paddle can save up; covers moves that arrive bunched in one tick.
  static constexpr float kBurstSeconds = 0.1f;

  explicit PaddleLimit(float speed);

  // `dt` seconds of match time have passed.
  void Refill(float dt);

  // Where a paddle at `from` that asks for `to` ends up; spends the distance it moves.
  float Move(float from, float to);

 private:
  float speed_;
  float budget_;  // units
};

}  // namespace pong
