/*
 * Checks LogThrottle through what really reaches standard error. The test passes in its own time
 * points, so no second has to elapse, and Lines strips the varying timestamps before the
 * comparison.
 */
#include "internal/program/log_throttle.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/fd_capture.hpp"

namespace program {
namespace {

using std::chrono::milliseconds;

// Each line's text after its time: "level=warn msg=refused n=3 unlogged=2".
std::vector<std::string> Lines(const std::string& written) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < written.size();) {
    const std::size_t end = written.find('\n', at);
    const std::string line = written.substr(at, end - at);
    // The timestamp holds no space, so the first space in the line ends it.
    lines.push_back(line.substr(line.find(' ') + 1));
    at = end + 1;
  }
  return lines;
}

TEST(LogThrottle, WritesAFewLinesASecondAndCountsTheRestOnTheNextLine) {
  LogThrottle throttle;
  // Well past the clock's zero, so the first line opens a window exactly at start.
  const LogThrottle::Clock::time_point start{std::chrono::hours(1)};
  const std::string written = test_support::Captured(STDERR_FILENO, [&] {
    for (int i = 0; i < 8; ++i) throttle.Log({LogLevel::kWarn, "refused", {{"n", i}}}, start);
    throttle.Log({LogLevel::kWarn, "refused", {{"n", 8}}}, start + milliseconds(999));
    throttle.Log({LogLevel::kWarn, "refused", {{"n", 9}}}, start + milliseconds(1000));
    throttle.Log({LogLevel::kWarn, "refused", {{"n", 10}}}, start + milliseconds(1001));
  });
  EXPECT_EQ(Lines(written), (std::vector<std::string>{
                                "level=warn msg=refused n=0",
                                "level=warn msg=refused n=1",
                                "level=warn msg=refused n=2",
                                "level=warn msg=refused n=3",
                                "level=warn msg=refused n=4",
                                "level=warn msg=refused n=9 unlogged=4",
                                "level=warn msg=refused n=10",
                            }));
}

}  // namespace
}  // namespace program
