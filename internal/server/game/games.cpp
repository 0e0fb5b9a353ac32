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
  if (!waiting_.contains(game_id) && !playing_.contains(game_id)) Say({.game_id = game_id});
}

Games::Joined Games::Join(const std::shared_ptr<Session>& session, const std::string& game_id,
                          const std::string& user_name, std::optional<pong::Side> seat) {
  if (playing_.contains(game_id)) return {Joined::kRefused, "this game has two players already"};
  auto found = waiting_.find(game_id);
  std::shared_ptr<Session> first = found == waiting_.end() ? nullptr : found->second.session.lock();
  const pong::Side side = seat.value_or(first ? pong::Side::Player2 : pong::Side::Player1);
  if (!first) {
    waiting_[game_id] = {session, user_name, side, std::chrono::system_clock::now()};
    program::LogInfo("waiting", {{"game", game_id}, {"user", user_name}});
    const pong::Match start(
        options_.points, [] { return 0.5f; }, options_.pace);
    for (const Record& record : WaitingRecords(start.State(), side)) session->Deliver(record);
    return {Joined::kWaiting, {}};
  }
  const pong::Side first_side = found->second.side;
  MatchRoom::Seat waited{first, std::move(found->second.user_name)};
  MatchRoom::Seat came{session, user_name};
  waiting_.erase(found);
  const bool waited_is_player1 = first_side == pong::Side::Player1;
  auto room = std::make_shared<MatchRoom>(
      game_id, waited_is_player1 ? std::move(waited) : std::move(came),
      waited_is_player1 ? std::move(came) : std::move(waited),
      pong::Match(options_.points, NewRandomSource(), options_.pace),
      1.0f / static_cast<float>(options_.tick_rate),
      static_cast<std::size_t>(options_.max_spectators),
      [this](server_link::MatchResult result) { Ended(std::move(result)); });
  playing_[game_id] = room;
  first->Seat(room, first_side);
  session->Seat(room, side);
  room->Start();
  ticker_.Add(std::move(room));
  return {Joined::kPaired, {}};
}

void Games::Unjoin(const std::string& game_id, const Session* session) {
  Gone(game_id, session, false);
}

void Games::Release(const std::string& game_id, const Session* session) {
  Gone(game_id, session, true);
}

void Games::Gone(const std::string& game_id, const Session* session, bool timed_out) {
  auto found = waiting_.find(game_id);
  if (found == waiting_.end() || found->second.session.lock().get() != session) return;
  const Released::Waiter waiter{found->second.side, timed_out, found->second.since};
  waiting_.erase(found);
  Say({.game_id = game_id, .waiter = waiter});
}

std::shared_ptr<MatchRoom> Games::RunningMatch(const std::string& game_id) const {
  const auto found = playing_.find(game_id);
  return found == playing_.end() ? nullptr : found->second.lock();
}

void Games::Ended(server_link::MatchResult result) {
  playing_.erase(result.game_id);
  const std::string game_id = result.game_id;
  Say({.game_id = game_id, .result = std::move(result)});
}

void Games::Say(Released released) {
  const auto found = arrivals_.find(released.game_id);
  if (found != arrivals_.end()) {
    released.arrivals = found->second;
    arrivals_.erase(found);
  } else if (!released.result && !released.waiter) {
    return;  // said already, and nothing came since
  }
  on_released_(std::move(released));
}

pong::RandomSource Games::NewRandomSource() {
  return [engine = std::minstd_rand(static_cast<std::uint_fast32_t>(seeds_()))]() mutable {
    return std::uniform_real_distribution<float>(0, 1)(engine);
  };
}

}  // namespace game_server
