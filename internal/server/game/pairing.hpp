#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "internal/pong/match.hpp"
#include "internal/server/game/vacated.hpp"

namespace game_server {

// Who plays which game on one shard, free of sockets and clocks: the first connection of a game
// id waits (as Player1, unless the lobby gave it its seat), the second makes the match, any
// further one is refused while the match runs. Events come in as calls, with the time where it
// matters; what the shard must do comes back (whom to seat, what to tell the main thread).
class Pairing {
 public:
  using Conn = std::uint64_t;  // a connection, as the shard names it
  using Time = std::chrono::system_clock::time_point;

  struct Waiter {
    Conn conn = 0;
    std::string user_name;
    pong::Side side = pong::Side::Player1;
    Time since;
  };

  struct Joined {
    enum Kind { kWaiting, kPaired, kRefused } kind;
    pong::Side side = pong::Side::Player1;  // the seat of the connection that came
    std::optional<Waiter> waited{};         // for kPaired: the one who waited, on the other seat
    std::string refusal{};                  // for kRefused, the reason the player is shown
  };

  // A connection of `game_id` has come to this shard.
  void Arrived(const std::string& game_id);
  // `seat` is the player's side when the lobby announced it; else the first to come is Player1.
  // A pairing starts the match: the game counts as played until Ended.
  Joined Join(Conn conn, const std::string& game_id, std::string user_name,
              std::optional<pong::Side> seat, Time now);
  // The waiter of `game_id` is no more (its connection is gone without a word): forgotten, and
  // the next to come waits in its place.
  void Forget(const std::string& game_id);
  // The waiting player `conn` of `game_id` has gone, or gave up when nobody came in time.
  std::optional<Vacated> Gone(const std::string& game_id, Conn conn, bool timed_out);
  // The match of the game has ended.
  std::optional<Vacated> Ended(match::MatchResult result);
  // After an arrival's connection has started: the game vacated when it holds nothing of it
  // (a refused spectator, say).
  std::optional<Vacated> Settle(const std::string& game_id);

  const Waiter* WaiterOf(const std::string& game_id) const;
  bool Playing(const std::string& game_id) const { return playing_.contains(game_id); }

 private:
  // The game vacated, unless nothing came since the last word on the game and nothing happened.
  std::optional<Vacated> Say(Vacated vacated);

  std::unordered_map<std::string, Waiter> waiting_;
  std::unordered_set<std::string> playing_;
  std::unordered_map<std::string, std::uint64_t> arrivals_;  // since the last word on the game
};

}  // namespace game_server
