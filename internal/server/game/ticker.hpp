#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <vector>

#include "internal/server/game/match_room.hpp"

namespace game_server {

// One clock for all matches: every period it ticks each running match in turn, so a thousand
// matches cost one timer wake-up, not a thousand. It sleeps while no match runs.
class Ticker {
 public:
  using Clock = std::chrono::steady_clock;

  Ticker(asio::io_context& io, Clock::duration period);

  // The match ticks from the next beat on, until its Tick reports the end.
  void Add(std::shared_ptr<MatchRoom> room);

 private:
  void Arm();
  void Beat();

  asio::steady_timer timer_;
  const Clock::duration period_;
  Clock::time_point next_beat_;
  bool running_ = false;
  std::vector<std::shared_ptr<MatchRoom>> rooms_;
};

}  // namespace game_server
