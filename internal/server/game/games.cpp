/*
 * Turns the decisions of Pairing into sessions and rooms. Pairing knows connections only as
 * numbers, so this code keeps the matching weak pointers by game id: to the waiting session until
 * its opponent comes, then to the running room. Join either leaves a player waiting or builds,
 * seats and starts a room, and whatever vacates a game ends in Say, which passes it to the owner's
 * callback.
 */
#include "internal/server/game/games.hpp"

#include <utility>

#include "internal/program/log.hpp"
#include "internal/server/game/session.hpp"
#include "internal/server/game/waiting.hpp"

namespace game_server {

// The tick's length is a whole number of nanoseconds: 30 ticks a second give 33,333,333 ns. The
// rate must not be zero.
Games::Games(asio::io_context& io, const Options& options, OnVacated on_vacated)
    : options_(options),
      on_vacated_(std::move(on_vacated)),
      ticker_(io, std::chrono::nanoseconds(std::chrono::seconds(1)) / options.tick_rate),
      seeds_(std::random_device{}()) {}

void Games::Arrived(const std::string& game_id) {
  pairing_.Arrived(game_id);
}

void Games::Settle(const std::string& game_id) {
  Say(pairing_.Settle(game_id));
}

// The address serves as an identity only; it is not turned back into a pointer here.
Pairing::Conn Games::ConnOf(const Session* session) {
  return reinterpret_cast<std::uintptr_t>(session);
}

Games::Joined Games::Join(const std::shared_ptr<Session>& session, const std::string& game_id,
                          const std::string& user_name, std::optional<pong::Side> seat) {
  // A waiter whose session is already destroyed is forgotten first, so that the newcomer is not
  // paired with a connection that is gone.
  if (pairing_.WaiterOf(game_id) && waiters_[game_id].expired()) pairing_.Forget(game_id);
  Pairing::Joined joined = pairing_.Join(ConnOf(session.get()), game_id, user_name, seat,
                                         std::chrono::system_clock::now());
  switch (joined.kind) {
    case Pairing::Joined::kRefused:
      return {Joined::kRefused, std::move(joined.refusal)};
    case Pairing::Joined::kWaiting: {
      // A weak pointer, so waiting here does not keep the session alive.
      waiters_[game_id] = session;
      program::LogInfo("waiting", {{"game", game_id}, {"user", user_name}});
      // This match is never played: it only supplies the state to show while waiting, so a
      // constant does for its random source.
      const pong::Match start(
          options_.points, [] { return 0.5f; }, options_.pace);
      for (const Record& record : WaitingRecords(start.State(), joined.side)) {
        session->Deliver(record);
      }
      return {Joined::kWaiting, {}};
    }
    case Pairing::Joined::kPaired:
      break;
  }
  // Taken before the entry is erased; from here on this pointer holds the waiting session.
  const std::shared_ptr<Session> first = waiters_[game_id].lock();
  waiters_.erase(game_id);
  const pong::Side first_side = joined.waited->side;
  MatchRoom::Seat waited{first, std::move(joined.waited->user_name)};
  MatchRoom::Seat came{session, user_name};
  const bool waited_is_player1 = first_side == pong::Side::Player1;
  // Both choices test the same flag, so each seat is moved from once: if the one who waited is
  // Player2, the newcomer goes first. The callback holds `this`, so the Games must outlive any
  // call to it.
  auto room =
      std::make_shared<MatchRoom>(game_id, waited_is_player1 ? std::move(waited) : std::move(came),
                                  waited_is_player1 ? std::move(came) : std::move(waited),
                                  pong::Match(options_.points, NewRandomSource(), options_.pace),
                                  1.0f / static_cast<float>(options_.tick_rate),
                                  static_cast<std::size_t>(options_.max_spectators),
                                  [this](match::MatchResult result) { Ended(std::move(result)); });
  // Kept as a weak pointer, and before the room is moved into the ticker below.
  rooms_[game_id] = room;
  first->Seat(room, first_side);
  session->Seat(room, joined.side);
  room->Start();
  ticker_.Add(std::move(room));
  return {Joined::kPaired, {}};
}

void Games::Unjoin(const std::string& game_id, const Session* session) {
  Gone(game_id, session, false);
}

void Games::TimedOut(const std::string& game_id, const Session* session) {
  Gone(game_id, session, true);
}

void Games::Gone(const std::string& game_id, const Session* session, bool timed_out) {
  std::optional<Vacated> vacated = pairing_.Gone(game_id, ConnOf(session), timed_out);
  // The waiter's entry goes only when the pairing reports the game vacated; otherwise it is left
  // alone.
  if (vacated) waiters_.erase(game_id);
  Say(std::move(vacated));
}

std::shared_ptr<MatchRoom> Games::RunningMatch(const std::string& game_id) const {
  const auto found = rooms_.find(game_id);
  return found == rooms_.end() ? nullptr : found->second.lock();
}

void Games::Ended(match::MatchResult result) {
  // Erased before the result, which holds the id, is moved away.
  rooms_.erase(result.game_id);
  Say(pairing_.Ended(std::move(result)));
}

void Games::Say(std::optional<Vacated> vacated) {
  if (vacated) on_vacated_(std::move(*vacated));
}

pong::RandomSource Games::NewRandomSource() {
  // Each source owns its engine, seeded from the shard's, so matches do not disturb each other's
  // draws. It is mutable because a draw advances the engine.
  return [engine = std::minstd_rand(static_cast<std::uint_fast32_t>(seeds_()))]() mutable {
    return std::uniform_real_distribution<float>(0, 1)(engine);
  };
}

}  // namespace game_server
