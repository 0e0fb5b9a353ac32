/*
 * Keeps accepted games in two containers that must agree: a map by game id and a set ordered by
 * deadline. Add enters a game in both, and removals go through Take, which erases from both. That
 * lets Expire and NextDeadline read just the front of the set.
 */
#include "internal/server/lobby/accepted_games.hpp"

namespace lobby_server {

std::optional<std::string> AcceptedGames::Add(const std::string& game_id, ConnId inviter,
                                              ConnId accepter, Clock::time_point now) {
  std::optional<std::string> replaced;
  for (const auto& [id, game] : games_) {
    // The order counts: 1 inviting 2 and 2 inviting 1 are separate games.
    if (game.inviter == inviter && game.accepter == accepter) {
      replaced = id;
      break;
    }
  }
  if (replaced) Take(*replaced);
  const Clock::time_point deadline = now + lifetime_;
  games_[game_id] = {game_id, inviter, accepter, deadline};
  deadlines_.emplace(deadline, game_id);
  return replaced;
}

const AcceptedGames::Game* AcceptedGames::Find(std::string_view game_id) const {
  const auto found = games_.find(game_id);
  return found == games_.end() ? nullptr : &found->second;
}

std::optional<AcceptedGames::Game> AcceptedGames::Take(std::string_view game_id) {
  const auto found = games_.find(game_id);
  if (found == games_.end()) return std::nullopt;
  // Moved out before the erase, since the deadline and id are still needed to find the set entry.
  Game game = std::move(found->second);
  games_.erase(found);
  deadlines_.erase({game.deadline, game.id});
  return game;
}

std::vector<AcceptedGames::Game> AcceptedGames::TakeOf(ConnId id) {
  // The ids are collected first because Take erases from the map being walked.
  std::vector<std::string> ids;
  for (const auto& [game_id, game] : games_) {
    if (game.inviter == id || game.accepter == id) ids.push_back(game_id);
  }
  std::vector<Game> taken;
  for (const std::string& game_id : ids) taken.push_back(*Take(game_id));
  return taken;
}

std::vector<AcceptedGames::Game> AcceptedGames::Expire(Clock::time_point now) {
  std::vector<Game> expired;
  // A game is due at its deadline itself, not only after it.
  while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
    expired.push_back(*Take(std::string(deadlines_.begin()->second)));
  }
  return expired;
}

std::optional<AcceptedGames::Clock::time_point> AcceptedGames::NextDeadline() const {
  if (deadlines_.empty()) return std::nullopt;
  return deadlines_.begin()->first;
}

}  // namespace lobby_server
