#include "internal/server/game/games.hpp"

#include <utility>

#include "internal/program/log.hpp"
#include "internal/server/game/session.hpp"
#include "internal/server/game/waiting.hpp"

namespace game_server {

Games::Games(asio::io_context& io, const Options& options, OnReleased on_released)
    : options_(options),
      on_released_(std::move(on_released)),
      ticker_(io, std::chrono::nanoseconds(std::chrono::seconds(1)) / options.tick_rate),
      seeds_(std::random_device{}()) {}

void Games::Arrived(const std::string& game_id) {
  ++arrivals_[game_id];
}

void Games::Settle(const std::string& game_id) {
  if (!waiting_.contains(game_id) && !playing_.contains(game_id)) Release(game_id, std::nullopt);
}

Games::Joined Games::Join(const std::shared_ptr<Session>& session, const std::string& game_id,
                          const std::string& user_name) {
  if (playing_.contains(game_id)) return Joined::kRefused;
  auto found = waiting_.find(game_id);
  std::shared_ptr<Session> first = found == waiting_.end() ? nullptr : found->second.session.lock();
  if (!first) {
    waiting_[game_id] = {session, user_name};
    program::LogInfo("waiting", {{"game", game_id}, {"user", user_name}});
    const Match start(
        options_.points, [] { return 0.5f; }, options_.pace);
    for (const Record& record : WaitingRecords(start.State())) session->Deliver(record);
    return Joined::kWaiting;
  }
  MatchRoom::Seat player1{first, std::move(found->second.user_name)};
  waiting_.erase(found);
  auto room =
      std::make_shared<MatchRoom>(game_id, std::move(player1), MatchRoom::Seat{session, user_name},
                                  Match(options_.points, NewRandomSource(), options_.pace),
                                  1.0f / static_cast<float>(options_.tick_rate),
                                  static_cast<std::size_t>(options_.max_spectators),
                                  [this](MatchResult result) { Ended(std::move(result)); });
  playing_[game_id] = room;
  first->Seat(room, Side::Player1);
  session->Seat(room, Side::Player2);
  room->Start();
  ticker_.Add(std::move(room));
  return Joined::kPaired;
}

void Games::Unjoin(const std::string& game_id, const Session* session) {
  auto found = waiting_.find(game_id);
  if (found == waiting_.end() || found->second.session.lock().get() != session) return;
  waiting_.erase(found);
  Settle(game_id);
}

std::shared_ptr<MatchRoom> Games::RunningMatch(const std::string& game_id) const {
  const auto found = playing_.find(game_id);
  return found == playing_.end() ? nullptr : found->second.lock();
}

void Games::Ended(MatchResult result) {
  playing_.erase(result.game_id);
  const std::string game_id = result.game_id;
  Release(game_id, std::move(result));
}

void Games::Release(const std::string& game_id, std::optional<MatchResult> result) {
  Released released{game_id, 0, std::move(result)};
  if (const auto found = arrivals_.find(game_id); found != arrivals_.end()) {
    released.arrivals = found->second;
    arrivals_.erase(found);
  } else if (!released.result) {
    return;  // said already, and nothing came since
  }
  on_released_(std::move(released));
}

RandomSource Games::NewRandomSource() {
  return [engine = std::minstd_rand(static_cast<std::uint_fast32_t>(seeds_()))]() mutable {
    return std::uniform_real_distribution<float>(0, 1)(engine);
  };
}

}  // namespace game_server
