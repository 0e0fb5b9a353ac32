/*
 * Keeps a table of games by id, in which each seat has an announced name and a taken flag.
 * Announce and ForgetUnheard bring the table in line with what the lobby holds, round by round,
 * while Admit and Unseat set and clear the flags. A taken seat keeps its entry through Void and
 * ForgetUnheard, but not through Forget.
 */
#include "internal/server/game/announced_games.hpp"

namespace game_server {
namespace {

std::size_t IndexOf(pong::Side side) {
  return side == pong::Side::Player1 ? 0 : 1;
}

// The side in a refusal is only a filler, so a caller has to look at the error first.
support::Result<pong::Side> Refuse(std::string text) {
  return {pong::Side::Player1, support::Error::New(std::move(text))};
}

}  // namespace

bool AnnouncedGames::Announce(const server_link::Announcement& game, std::uint64_t round) {
  const auto found = games_.find(game.game_id);
  if (found == games_.end()) {
    // Only a new id meets the bound; a known game is refreshed even when the table is full.
    if (games_.size() >= kMaxGames) return false;
    games_.emplace(game.game_id, Game{game, {}, round});
    return true;
  }
  Game& known = found->second;
  // The same names again keep who is seated; other names start the game afresh.
  if (known.announced.seats[0].name != game.seats[0].name ||
      known.announced.seats[1].name != game.seats[1].name) {
    known.seated = {};
  }
  known.announced = game;
  known.round = round;
  known.voided = false;  // the lobby holds it again
  return true;
}

void AnnouncedGames::Forget(std::string_view game_id) {
  games_.erase(std::string(game_id));
}

void AnnouncedGames::Void(std::string_view game_id) {
  const auto found = games_.find(std::string(game_id));
  if (found == games_.end()) return;
  if (!found->second.seated[0] && !found->second.seated[1]) {
    games_.erase(found);
    return;
  }
  found->second.voided = true;
}

void AnnouncedGames::ForgetUnheard(std::uint64_t round) {
  std::erase_if(games_, [round](const auto& entry) {
    const Game& game = entry.second;
    // With `round` 2, a game last announced in round 1 goes if both its seats are free.
    return game.round < round && !game.seated[0] && !game.seated[1];
  });
}

support::Result<pong::Side> AnnouncedGames::Admit(std::string_view game_id, std::string_view name,
                                                  support::Owner peer) {
  const auto found = games_.find(std::string(game_id));
  if (found == games_.end() || found->second.voided) {
    return Refuse("no game with that id was agreed in the lobby");
  }
  Game& game = found->second;
  for (const pong::Side side : {pong::Side::Player1, pong::Side::Player2}) {
    const server_link::Seat& seat = game.announced.seats[IndexOf(side)];
    if (seat.name != name) continue;
    // A peer without an account is refused on an owned seat too, since an empty owner differs from
    // a set one. This comes before the taken check, so another account gets the same answer
    // whether or not the seat is taken.
    if (seat.owner_uid && peer != seat.owner_uid) {
      return Refuse("the name " + std::string(name) + " belongs to another account on this host");
    }
    if (game.seated[IndexOf(side)]) return Refuse(std::string(name) + " is in this game already");
    game.seated[IndexOf(side)] = true;
    return {side, {}};
  }
  return Refuse(std::string(name) + " is not a player of this game");
}

void AnnouncedGames::Unseat(std::string_view game_id, pong::Side side) {
  const auto found = games_.find(std::string(game_id));
  if (found != games_.end()) found->second.seated[IndexOf(side)] = false;
}

const server_link::Announcement* AnnouncedGames::Find(std::string_view game_id) const {
  const auto found = games_.find(std::string(game_id));
  return found == games_.end() ? nullptr : &found->second.announced;
}

}  // namespace game_server
