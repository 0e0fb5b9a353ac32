#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/server/lobby/conn_id.hpp"

namespace lobby_server {

// Games accepted and not started yet, each until its deadline: the inviter may start one within
// its lifetime, and one game at most is held for the same inviter and accepter, so repeated
// rounds of inviting and accepting cannot grow the table.
class AcceptedGames {
 public:
  using Clock = std::chrono::steady_clock;
  struct Game {
    std::string id;
    ConnId inviter;
    ConnId accepter;
    Clock::time_point deadline;
  };

  explicit AcceptedGames(Clock::duration lifetime) : lifetime_(lifetime) {}

  // Holds `game_id` until `now` and the lifetime; takes away the older game of the same two
  // players, which it replaces, and returns its id.
  std::optional<std::string> Add(const std::string& game_id, ConnId inviter, ConnId accepter,
                                 Clock::time_point now);
  const Game* Find(std::string_view game_id) const;
  // Takes the game away; none when it is not held.
  std::optional<Game> Take(std::string_view game_id);
  // Takes away every game `id` is a player of, by game id.
  std::vector<Game> TakeOf(ConnId id);
  // Takes away the games whose time is up at `now`, the oldest first.
  std::vector<Game> Expire(Clock::time_point now);
  // When the next one is due, if any is held.
  std::optional<Clock::time_point> NextDeadline() const;

  std::size_t size() const { return games_.size(); }
  auto begin() const { return games_.begin(); }
  auto end() const { return games_.end(); }

 private:
  const Clock::duration lifetime_;
  std::map<std::string, Game, std::less<>> games_;                 // by game id
  std::set<std::pair<Clock::time_point, std::string>> deadlines_;  // of games_
};

}  // namespace lobby_server
