/*
 * Counts lines in windows of one second, each opened by the first line to arrive a second or more
 * after the last window began.
 */
#include "internal/program/log_throttle.hpp"

#include <utility>

namespace program {

void LogThrottle::Log(LogEntry entry, Clock::time_point now) {
  if (now - window_ >= std::chrono::seconds(1)) {
    window_ = now;
    written_ = 0;
  }
  if (written_ >= kLinesPerSecond) {
    ++unlogged_;
    return;
  }
  ++written_;
  if (unlogged_ > 0) entry.fields.emplace_back("unlogged", unlogged_);
  unlogged_ = 0;
  program::Log(entry);
}

}  // namespace program
