#include "internal/server/game/ticker.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "internal/server/game/event_log.hpp"

namespace game_server {

Ticker::Ticker(asio::io_context& io, Clock::duration period) : timer_(io), period_(period) {}

void Ticker::Add(std::shared_ptr<MatchRoom> room) {
  rooms_.push_back(std::move(room));
  if (running_) return;
  running_ = true;
  next_beat_ = Clock::now() + period_;
  Arm();
}

void Ticker::Arm() {
  timer_.expires_at(next_beat_);
  timer_.async_wait([this](const asio::error_code& error) {
    if (!error) Beat();
  });
}

void Ticker::Beat() {
  std::erase_if(rooms_, [](const std::shared_ptr<MatchRoom>& room) { return !room->Tick(); });
  const Clock::time_point done = Clock::now();
  const Clock::duration late = done - next_beat_;
  if (late > period_) {
    // Every match of this beat was sent late; skip the beats already missed.
    const auto late_ms = std::chrono::duration_cast<std::chrono::milliseconds>(late).count();
    LogEvent("late tick", {Text("late_ms", std::to_string(late_ms)),
                           Text("matches", std::to_string(rooms_.size()))});
    next_beat_ = done;
  }
  if (rooms_.empty()) {
    running_ = false;
    return;
  }
  next_beat_ += period_;
  Arm();
}

}  // namespace game_server
