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
  using enum ConnectLimiter::Admission;
  struct Step {
    milliseconds at;
    std::string source;
    int ends;                                         // connections of the source that end at `at`
    std::vector<ConnectLimiter::Admission> arrivals;  // of new ones after them, in turn
  };
  struct Case {
    std::string what;
    std::vector<Step> steps;
  };
  // A burst of 3 and 10 a second.
  const std::vector<Case> cases = {
      {"connections that stay cost nothing",
       {{milliseconds(0), "uid:1", 0, {kPaysOnEnd, kPaysOnEnd, kPaysOnEnd, kPaysOnEnd}}}},
      {"the burst, then refused", {{milliseconds(0), "uid:1", 2, {kPaid, kRefused}}}},
      {"admitted again at the rate",
       {{milliseconds(0), "uid:1", 3, {kRefused}},
        {milliseconds(90), "uid:1", 0, {kRefused}},
        {milliseconds(110), "uid:1", 0, {kPaid, kRefused}}}},
      {"a crowd taken at once after churn gets only what is left",
       {{milliseconds(0), "uid:1", 1, {kPaid, kPaid, kRefused, kRefused}}}},
      {"a source whose bucket filled again pays on its end once more",
       {{milliseconds(0), "uid:1", 3, {}}, {milliseconds(300), "uid:1", 0, {kPaysOnEnd}}}},
      {"one source's storm leaves another alone",
       {{milliseconds(0), "uid:1", 50, {kRefused}},
        {milliseconds(0), "uid:2", 0, {kPaysOnEnd}},
        {milliseconds(0), "127.0.0.1", 2, {kPaid}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConnectLimiter limiter(Rate{3, 10});
    for (const Step& step : c.steps) {
      for (int i = 0; i < step.ends; ++i) limiter.Ended(step.source, kStart + step.at);
      for (std::size_t i = 0; i < step.arrivals.size(); ++i) {
        EXPECT_EQ(limiter.Admit(step.source, kStart + step.at), step.arrivals[i])
            << step.source << " at " << step.at.count() << " ms, arrival " << i;
      }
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
  EXPECT_EQ(full.Admit("d", kStart), ConnectLimiter::Admission::kPaysOnEnd);
  full.Ended("d", kStart);
  full.Ended("e", kStart);
  EXPECT_EQ(full.Admit("d", kStart), ConnectLimiter::Admission::kRefused);
  EXPECT_EQ(full.Admit("f", kStart), ConnectLimiter::Admission::kRefused);
  EXPECT_EQ(full.SourceCount(), 3u);
  // Once quiet, the table has room again.
  full.Ended("d", kStart + std::chrono::seconds(2));
  EXPECT_EQ(full.SourceCount(), 1u);
  EXPECT_EQ(full.Admit("e", kStart + std::chrono::seconds(2)),
            ConnectLimiter::Admission::kPaysOnEnd);
}

}  // namespace
}  // namespace lobby_server
