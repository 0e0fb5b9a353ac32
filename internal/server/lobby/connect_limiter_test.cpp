#include "internal/server/lobby/connect_limiter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lobby_server {
namespace {

using std::chrono::milliseconds;
using Clock = ConnectLimiter::Clock;

const Clock::time_point kStart{std::chrono::hours(1)};

TEST(ConnectLimiter, RefusesASourceThatEndsConnectionsTooFastAndNoOtherSource) {
  struct Step {
    milliseconds at;
    std::string source;
    int ends;       // connections of the source that end at `at`
    bool admitted;  // whether a new one is served after them
  };
  struct Case {
    std::string what;
    std::vector<Step> steps;
  };
  // A burst of 3 and 10 a second.
  const std::vector<Case> cases = {
      {"connections that stay cost nothing", {{milliseconds(0), "uid:1", 0, true}}},
      {"the burst, then refused",
       {{milliseconds(0), "uid:1", 2, true}, {milliseconds(0), "uid:1", 1, false}}},
      {"admitted again at the rate",
       {{milliseconds(0), "uid:1", 3, false},
        {milliseconds(90), "uid:1", 0, false},
        {milliseconds(110), "uid:1", 0, true},
        {milliseconds(110), "uid:1", 1, false}}},
      {"one source's storm leaves another alone",
       {{milliseconds(0), "uid:1", 50, false},
        {milliseconds(0), "uid:2", 0, true},
        {milliseconds(0), "127.0.0.1", 2, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectLimiter limiter(Rate{3, 10});
    for (const Step& step : c.steps) {
      for (int i = 0; i < step.ends; ++i) limiter.Ended(step.source, kStart + step.at);
      EXPECT_EQ(limiter.Admits(step.source, kStart + step.at), step.admitted)
          << step.source << " at " << step.at.count() << " ms";
    }
  }
}

TEST(ConnectLimiter, ForgetsQuietSourcesAndSharesABucketPastItsBound) {
  ConnectLimiter limiter(Rate{2, 10}, 1000);
  // Sources that each end one connection, a millisecond apart: by the time the table is
  // looked over, those that had their token back (after 100 ms) are gone.
  for (int i = 0; i < 5000; ++i) {
    limiter.Ended("10.0.0." + std::to_string(i), kStart + milliseconds(i));
  }
  EXPECT_LE(limiter.SourceCount(), 256u);

  // A table of busy sources, full: newcomers share one bucket.
  ConnectLimiter full(Rate{2, 10}, 3);
  for (const char* source : {"a", "b", "c"}) {
    full.Ended(source, kStart);
    full.Ended(source, kStart);
  }
  EXPECT_EQ(full.SourceCount(), 3u);
  EXPECT_TRUE(full.Admits("d", kStart));
  full.Ended("d", kStart);
  full.Ended("e", kStart);
  EXPECT_FALSE(full.Admits("d", kStart));
  EXPECT_FALSE(full.Admits("f", kStart));
  EXPECT_EQ(full.SourceCount(), 3u);
  // Once quiet, the table has room again.
  full.Ended("d", kStart + std::chrono::seconds(2));
  EXPECT_EQ(full.SourceCount(), 1u);
  EXPECT_TRUE(full.Admits("e", kStart + std::chrono::seconds(2)));
}

}  // namespace
}  // namespace lobby_server
