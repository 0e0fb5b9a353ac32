#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal/pong/match.hpp"
#include "internal/server/link/messages.hpp"
#include "internal/support/error.hpp"
#include "internal/support/socket_owners.hpp"

namespace game_server {

// The games the lobby has announced, when the game server has a link to it: only their players
// are seated, each on the seat the announcement gives it (the inviter plays Player1) and each
// once. A game is forgotten when the lobby voids it or its match is over. Free of sockets.
//
//   games.Announce({"g1", {{"ann"}, {"bob"}}}, 1);
//   games.Admit("g1", "bob");   // Player2
//   games.Admit("g1", "bob");   // refused: "bob is in this game already"
class AnnouncedGames {
 public:
  // More than a lobby of 10,000 players agrees on at once; past it an announcement is dropped.
  static constexpr std::size_t kMaxGames = 1 << 17;

  // Records the game, or refreshes it when the lobby announces it again. `round` counts the
  // lobby's links: see ForgetUnheard. False, and the game unknown, when the table is full.
  bool Announce(const server_link::Announcement& game, std::uint64_t round);
  // The match is over: nobody more is seated on it; who sits on it already stays until they go.
  void Forget(std::string_view game_id);
  // The lobby voided the game: nobody more is seated on it. A match that has players keeps
  // its seats, which its record needs, until it is over (Forget): both players may well be
  // back in the lobby before their match's end is recorded.
  void Void(std::string_view game_id);
  // The lobby has announced all it holds in `round`: a game it did not announce again is gone,
  // unless a player sits on it.
  void ForgetUnheard(std::uint64_t round);

  // Seats `name` on the game, for the local account `peer` when the kernel named one: its
  // side, or the refusal to show the player. A seat whose name an account owns is that
  // account's alone.
  support::Result<pong::Side> Admit(std::string_view game_id, std::string_view name,
                                    support::Owner peer = std::nullopt);
  // The player on `side` left before its match began: its seat is free again.
  void Unseat(std::string_view game_id, pong::Side side);
  // Both seats of the game, names and owners, when it is known.
  const server_link::Announcement* Find(std::string_view game_id) const;
  std::size_t Size() const { return games_.size(); }

 private:
  struct Game {
    server_link::Announcement announced;
    std::array<bool, 2> seated{};
    std::uint64_t round = 0;
    bool voided = false;
  };

  std::unordered_map<std::string, Game> games_;
};

}  // namespace game_server
