/*
 * Moves a game id from waiting_ to playing_ as its players join, and out again when the waiter
 * goes or the match ends. arrivals_ counts connections beside this, whatever became of them; Say
 * hands the count over and clears it, so each connection is reported once.
 */
#include "internal/server/game/pairing.hpp"

#include <utility>

namespace game_server {

void Pairing::Arrived(const std::string& game_id) {
  ++arrivals_[game_id];
}

Pairing::Joined Pairing::Join(Conn conn, const std::string& game_id, std::string user_name,
                              std::optional<pong::Side> seat, Time now) {
  if (playing_.contains(game_id)) {
    return {Joined::kRefused, pong::Side::Player1, {}, "this game has two players already"};
  }
  const auto found = waiting_.find(game_id);
  if (found == waiting_.end()) {
    const pong::Side side = seat.value_or(pong::Side::Player1);
    waiting_[game_id] = {conn, std::move(user_name), side, now};
    return {Joined::kWaiting, side};
  }
  Waiter waited = std::move(found->second);
  waiting_.erase(found);
  playing_.insert(game_id);
  return {Joined::kPaired, seat.value_or(pong::Side::Player2), std::move(waited)};
}

// Says nothing itself, so the arrivals stay counted for the next Settle, Gone or Ended.
void Pairing::Forget(const std::string& game_id) {
  waiting_.erase(game_id);
}

std::optional<Vacated> Pairing::Gone(const std::string& game_id, Conn conn, bool timed_out) {
  const auto found = waiting_.find(game_id);
  // The connection is compared because another player may be the one waiting by now, and must keep
  // its place.
  if (found == waiting_.end() || found->second.conn != conn) return std::nullopt;
  const Vacated::Waiter waiter{found->second.side, timed_out, found->second.since};
  waiting_.erase(found);
  return Say({.game_id = game_id, .waiter = waiter});
}

std::optional<Vacated> Pairing::Ended(match::MatchResult result) {
  playing_.erase(result.game_id);
  const std::string game_id = result.game_id;
  return Say({.game_id = game_id, .result = std::move(result)});
}

std::optional<Vacated> Pairing::Settle(const std::string& game_id) {
  if (waiting_.contains(game_id) || playing_.contains(game_id)) return std::nullopt;
  return Say({.game_id = game_id});
}

const Pairing::Waiter* Pairing::WaiterOf(const std::string& game_id) const {
  const auto found = waiting_.find(game_id);
  return found == waiting_.end() ? nullptr : &found->second;
}

// After three arrivals the first word carries 3 and drops the count. A second with neither result
// nor waiter is then held back, while one with either is passed on even with nothing counted.
std::optional<Vacated> Pairing::Say(Vacated vacated) {
  const auto found = arrivals_.find(vacated.game_id);
  if (found != arrivals_.end()) {
    vacated.arrivals = found->second;
    arrivals_.erase(found);
  } else if (!vacated.result && !vacated.waiter) {
    return std::nullopt;  // said already, and nothing came since
  }
  return vacated;
}

}  // namespace game_server
