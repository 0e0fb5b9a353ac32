/*
 * Runs short scripts of refills and moves against a PaddleLimit of 100 units/s and checks where
 * each move ends.
 */
#include "internal/pong/paddle_limit.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pong {
namespace {

TEST(PaddleLimit, AMoveGoesAsFarAsTheBudgetAllows) {
  struct Step {
    float dt;  // refill first, when positive
    float from;
    float to;
    float want;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // 100 units/s: 10 units saved up at most, 3 1/3 units per tick at 30 ticks per second.
  const float tick = 1.0f / 30;
  // In the burst row, five refills of 3 1/3 units would make 16 2/3, but the cap of 10 lets the
  // paddle go only from 10 to 20. A step of 1 s raises the cap to 100, hence 10 to 110.
  const std::vector<Case> cases = {
      {"within the limit", {{0, 0, 4, 4}, {0, 4, 1, 1}}},
      {"beyond it, cut short", {{0, 0, 30, 10}, {0, 10, 30, 10}}},
      {"downwards too", {{0, 5, -45, -5}}},
      {"moves within one tick share it", {{0, 0, 6, 6}, {0, 6, 12, 10}, {0, 10, 0, 10}}},
      {"across a tick: the next tick refills", {{0, 0, 10, 10}, {tick, 10, 20, 10 + 100 * tick}}},
      {"ticks of standing still save up no more than the burst",
       {{0, 0, 10, 10},
        {tick, 10, 10, 10},
        {tick, 10, 10, 10},
        {tick, 10, 10, 10},
        {tick, 10, 10, 10},
        {tick, 10, 40, 20}}},
      {"one long step gives that step's worth", {{0, 0, 10, 10}, {1, 10, 200, 110}}},
      {"standing still spends nothing", {{0, 3, 3, 3}, {0, 3, 13, 13}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One limit serves all steps of a case, because what a move spends must still be missing at
    // the next.
    PaddleLimit limit(100);
    for (const Step& step : c.steps) {
      if (step.dt > 0) limit.Refill(step.dt);
      EXPECT_FLOAT_EQ(limit.Move(step.from, step.to), step.want);
    }
  }
}

}  // namespace
}  // namespace pong
