#include "internal/server/lobby/token_bucket.hpp"

#include <algorithm>

namespace lobby_server {

bool TokenBucket::Take(Clock::time_point now) {
  if (now > last_) {
    const double seconds = std::chrono::duration<double>(now - last_).count();
    // In doubles even the longest pause a clock can tell stays finite, and fills the bucket.
    tokens_ = std::min(rate_.burst, tokens_ + seconds * rate_.per_second);
    last_ = now;
  }
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

}  // namespace lobby_server
