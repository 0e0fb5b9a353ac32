#pragma once

#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "internal/server/game/match_room.hpp"
#include "internal/support/unique_fd.hpp"

namespace game_server {

// A connection whose opening text the main thread has read, on its way to the shard of its
// game. Nothing has been written to it yet.
struct Arrival {
  support::UniqueFd fd;
  asio::ip::tcp protocol;
  std::string peer;  // "127.0.0.1:5555", for the log
  std::string game_id;
  std::string user_name;  // empty for a spectator
  bool spectator = false;
  std::string rest;  // what came after the opening text
};

// A shard's word to the main thread that it holds nothing more of a game: no waiting player,
// no match.
struct Released {
  std::string game_id;
  std::uint64_t arrivals = 0;         // connections of the game the shard took since its last word
  std::optional<MatchResult> result;  // when a match of the game has just ended
};

}  // namespace game_server
