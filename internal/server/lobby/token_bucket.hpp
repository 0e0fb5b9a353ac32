#pragma once

#include <chrono>

namespace lobby_server {

// How fast a sender may go: `burst` at once, then `per_second` on average.
struct Rate {
  double burst = 0;
  double per_second = 0;
};

// A token bucket: it holds up to `burst` tokens, gains `per_second` of them as time passes and
// each action takes one. It starts full. Time that goes backwards grants nothing, and tokens
// come again only once the clock has passed the latest time seen.
class TokenBucket {
 public:
  using Clock = std::chrono::steady_clock;

  TokenBucket(Rate rate, Clock::time_point now) : rate_(rate), tokens_(rate.burst), last_(now) {}

  // Takes a token if one is there at `now`.
  bool Take(Clock::time_point now);
  // Whether a token is there at `now`, taking none.
  bool Ready(Clock::time_point now);
  // Whether the bucket has filled up again by `now`: it then holds no trace of its past.
  bool Full(Clock::time_point now);

 private:
  void Refill(Clock::time_point now);

  Rate rate_;
  double tokens_;
  Clock::time_point last_;
};

}  // namespace lobby_server
