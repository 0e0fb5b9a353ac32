/*
 * Keeps a distance budget that starts full: Refill adds to it and then caps it, and Move spends
 * the clamped distance, whichever way it goes.
 */
#include "internal/pong/paddle_limit.hpp"

#include <algorithm>
#include <cmath>

namespace pong {

PaddleLimit::PaddleLimit(float speed) : speed_(speed), budget_(speed * kBurstSeconds) {}

void PaddleLimit::Refill(float dt) {
  budget_ = std::min(budget_ + speed_ * dt, speed_ * std::max(dt, kBurstSeconds));
}

float PaddleLimit::Move(float from, float to) {
  const float moved = std::clamp(to - from, -budget_, budget_);
  budget_ -= std::fabs(moved);
  return from + moved;
}

}  // namespace pong
