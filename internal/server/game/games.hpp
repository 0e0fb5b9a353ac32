#pragma once

#include <asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>

#include "internal/program/log_throttle.hpp"
#include "internal/server/game/handover.hpp"
#include "internal/server/game/match_room.hpp"
#include "internal/server/game/options.hpp"
#include "internal/server/game/pairing.hpp"
#include "internal/server/game/ticker.hpp"

namespace game_server {

class Session;

// The games of one shard, on its thread: seats the players as its Pairing says, runs the
// matches on the shard's ticker, and finds a running match for its spectators. Once it holds
// nothing more of a game it says so, with the result when a match has ended, or the seat of the
// player who waited and went.
class Games {
 public:
  using OnVacated = std::function<void(Vacated)>;

  Games(asio::io_context& io, const Options& options, OnVacated on_vacated);

  // A connection of `game_id` has come to this shard. After its session has started, Settle
  // says the game vacated if the session holds nothing of it (a refused spectator, say).
  void Arrived(const std::string& game_id);
  void Settle(const std::string& game_id);

  struct Joined {
    enum Kind { kWaiting, kPaired, kRefused } kind;
    std::string refusal;  // for kRefused, the reason the player is shown
  };
  // `seat` is the player's side when the lobby announced it; else the first to come is Player1.
  Joined Join(const std::shared_ptr<Session>& session, const std::string& game_id,
              const std::string& user_name, std::optional<pong::Side> seat);
  // A waiting player has gone before its opponent came.
  void Unjoin(const std::string& game_id, const Session* session);
  // Nobody came for a waiting player within the pairing timeout.
  void TimedOut(const std::string& game_id, const Session* session);

  // The match running for `game_id`, or null when there is none.
  std::shared_ptr<MatchRoom> RunningMatch(const std::string& game_id) const;
  // The shard's refusal lines, a few a second: a peer can cause as many refusals as it likes.
  program::LogThrottle& Refusals() { return refusals_; }
  // How long a player waits for the other player of its game.
  std::chrono::seconds PairingTimeout() const {
    return std::chrono::seconds(options_.pairing_timeout);
  }

 private:
  static Pairing::Conn ConnOf(const Session* session);
  void Ended(match::MatchResult result);
  // The waiting player of `game_id`, `session`, has gone; timed out or not.
  void Gone(const std::string& game_id, const Session* session, bool timed_out);
  void Say(std::optional<Vacated> vacated);
  pong::RandomSource NewRandomSource();

  const Options options_;
  OnVacated on_vacated_;
  Ticker ticker_;
  Pairing pairing_;
  // The connections and matches the pairing names, by game id.
  std::unordered_map<std::string, std::weak_ptr<Session>> waiters_;
  std::unordered_map<std::string, std::weak_ptr<MatchRoom>> rooms_;
  std::mt19937_64 seeds_;
  program::LogThrottle refusals_;
};

}  // namespace game_server
