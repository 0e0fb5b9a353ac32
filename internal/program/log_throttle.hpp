#pragma once

#include <chrono>

#include "internal/program/log.hpp"

namespace program {

// Keeps a kind of line that a peer can cause, as a refusal, to a few a second: past them, the
// lines of that second are counted instead of written, and the next line written carries the
// count as "unlogged=N". A storm then costs the log a few lines a second, however fast it goes.
// One thread owns each.
class LogThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kLinesPerSecond = 5;

  // Writes `entry` unless this second has had its lines already.
  void Log(LogEntry entry, Clock::time_point now = Clock::now());

 private:
  Clock::time_point window_{};  // the start of the current second
  int written_ = 0;             // in the current second
  long unlogged_ = 0;           // since the last line written
};

}  // namespace program
