#include "internal/server/lobby/token_bucket.hpp"

#include <algorithm>

namespace lobby_server {

bool TokenBucket::Take(Clock::time_point now) {
  if (!Ready(now)) return false;
  tokens_ -= 1;
  return true;
}

bool TokenBucket::Ready(Clock::time_point now) {
  Refill(now);
  return tokens_ >= 1;
}

bool TokenBucket::Full(Clock::time_point now) {
  Refill(now);
  return tokens_ >= rate_.burst;
}

void TokenBucket::Refill(Clock::time_point now) {
  if (now > last_) {
    const double seconds = std::chrono::duration<double>(now - last_).count();
    // In doubles even the longest pause a clock can tell stays finite, and fills the bucket.
    tokens_ = std::min(rate_.burst, tokens_ + seconds * rate_.per_second);
    last_ = now;
  }
}

}  // namespace lobby_server
