#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "internal/server/game/match_room.hpp"

namespace game_server {

// One clock for all matches, so a thousand matches cost a few timer wake-ups per tick, not a
// thousand. A crowd of matches is spread over several beats per tick, so no match waits for
// the whole crowd to be sent before its turn; a few matches share one beat, as each wake-up
// costs more than they do. It sleeps while no match runs.
class Ticker {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kBeatsPerTick = 8;
  // Matches a beat is given before the next beat is taken into use.
  static constexpr std::size_t kMatchesPerBeat = 32;
  static constexpr int kMaxBacklog = 10;  // ticks; a longer stall is given up, not caught up
  // At most one "late tick" line this often; it counts the late beats since the line before.
  static constexpr std::chrono::seconds kWarnEvery{1};

  Ticker(asio::io_context& io, Clock::duration period);

  // The match ticks once per period from its beat's next turn on, until its Tick reports the
  // end.
  void Add(std::shared_ptr<MatchRoom> room);

 private:
  void Arm();
  void Beat();

  asio::steady_timer timer_;
  const Clock::duration period_;
  Clock::time_point next_beat_;
  std::size_t next_group_ = 0;  // the group that the next beat ticks
  std::size_t rooms_ = 0;
  std::uint64_t late_beats_ = 0;  // more than a tick late, not yet logged
  Clock::time_point last_warned_{};
  std::array<std::vector<std::shared_ptr<MatchRoom>>, kBeatsPerTick> groups_;
};

}  // namespace game_server
