/*
 * Runs a token bucket through tables of timed steps and counts the tokens granted at each. Time is
 * passed in as an argument, so an hours-long pause is tested without waiting.
 */
#include "internal/server/lobby/token_bucket.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lobby_server {
namespace {

using std::chrono::milliseconds;

TEST(TokenBucket, GrantsTheBurstThenTheRateAndNeverMore) {
  struct Step {
    milliseconds at;  // since the bucket was made
    int tries;
    int granted;
  };
  struct Case {
    std::string what;
    Rate rate;
    std::vector<Step> steps;
  };
  // In "refill at the rate" the burst is spent at 0 ms. At 199 ms the bucket holds 0.995 tokens
  // and grants none; at 210 ms it holds 1.05, grants one and keeps 0.05; by 610 ms it holds 2.05
  // and grants two of three.
  const std::vector<Case> cases = {
      {"burst at once", {3, 1}, {{milliseconds(0), 5, 3}}},
      {"refill at the rate",
       {3, 5},
       {{milliseconds(0), 3, 3},
        {milliseconds(199), 1, 0},
        {milliseconds(210), 2, 1},
        {milliseconds(610), 3, 2}}},
      {"a part token waits",
       {2, 2},
       {{milliseconds(0), 2, 2}, {milliseconds(250), 1, 0}, {milliseconds(510), 1, 1}}},
      {"a long pause fills only the burst",
       {4, 5},
       {{milliseconds(0), 4, 4}, {milliseconds(3'600'000'000LL), 10, 4}}},
      {"time going backwards grants nothing",
       {2, 10},
       {{milliseconds(1000), 2, 2},
        {milliseconds(0), 2, 0},
        {milliseconds(900), 1, 0},
        {milliseconds(1100), 1, 1}}},
      {"no burst, no tokens", {0, 0}, {{milliseconds(0), 1, 0}, {milliseconds(10'000), 1, 0}}},
  };
  const TokenBucket::Clock::time_point start{std::chrono::hours(1)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One bucket serves all steps of a case, so what a step leaves over counts in the next.
    TokenBucket bucket(c.rate, start);
    for (const Step& step : c.steps) {
      int granted = 0;
      for (int i = 0; i < step.tries; ++i) granted += bucket.Take(start + step.at) ? 1 : 0;
      EXPECT_EQ(granted, step.granted) << "at " << step.at.count() << " ms";
    }
  }
}

}  // namespace
}  // namespace lobby_server
