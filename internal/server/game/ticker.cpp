#include "internal/server/game/ticker.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "internal/program/log.hpp"

namespace game_server {

Ticker::Ticker(asio::io_context& io, Clock::duration period) : timer_(io), period_(period) {}

void Ticker::Add(std::shared_ptr<MatchRoom> room) {
  const std::size_t in_use = std::min(kBeatsPerTick, rooms_ / kMatchesPerBeat + 1);
  const auto smallest =
      std::min_element(groups_.begin(), groups_.begin() + static_cast<std::ptrdiff_t>(in_use),
                       [](const auto& a, const auto& b) { return a.size() < b.size(); });
  smallest->push_back(std::move(room));
  if (rooms_++ > 0) return;
  next_group_ = static_cast<std::size_t>(smallest - groups_.begin());
  next_beat_ = Clock::now() + period_ / kBeatsPerTick;
  Arm();
}

void Ticker::Arm() {
  timer_.expires_at(next_beat_);
  timer_.async_wait([this](const asio::error_code& error) {
    if (!error) Beat();
  });
}

void Ticker::Beat() {
  std::vector<std::shared_ptr<MatchRoom>>& group = groups_[next_group_];
  rooms_ -= std::erase_if(group, [](const auto& room) { return !room->Tick(); });
  const Clock::time_point done = Clock::now();
  const Clock::duration late = done - next_beat_;
  if (late > period_) ++late_beats_;
  // A stall is caught up beat after late beat; a line for each would flood the log, and stop
  // every shard while standard error is a pipe that nobody drains.
  if (late > period_ && done - last_warned_ >= kWarnEvery) {
    const auto late_ms = std::chrono::duration_cast<std::chrono::milliseconds>(late).count();
    program::LogWarn("late tick", {{"late_ms", late_ms},
                                   {"matches", group.size()},
                                   {"beats", std::exchange(late_beats_, 0)}});
    last_warned_ = done;
  }
  if (rooms_ == 0) return;
  // Missed beats follow at once, so the matches keep time with the clock; only after a long
  // stall do they give the lost time up.
  // The beats of groups without matches pass without a wake-up.
  do {
    next_group_ = (next_group_ + 1) % kBeatsPerTick;
    next_beat_ += period_ / kBeatsPerTick;
  } while (groups_[next_group_].empty());
  if (done - next_beat_ > kMaxBacklog * period_) next_beat_ = done;
  Arm();
}

}  // namespace game_server
