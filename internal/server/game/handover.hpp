#pragma once

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "internal/pong/match.hpp"
#include "internal/server/game/vacated.hpp"
#include "internal/support/socket_owners.hpp"
#include "internal/support/unique_fd.hpp"

namespace game_server {

// A connection whose opening text the main thread has read, on its way to the shard of its
// game. Nothing has been written to it yet.
struct Arrival {
  support::UniqueFd fd;
  asio::ip::tcp protocol;
  std::string peer;        // "127.0.0.1:5555", for the log
  support::Owner owner{};  // the local account of the peer, when the kernel named one
  std::string game_id;
  std::string user_name;  // empty for a spectator
  bool spectator = false;
  std::string rest;                  // what came after the opening text
  std::optional<pong::Side> seat{};  // the seat the lobby announced for the player, with the link
  std::string refusal{};             // when the player may not join: why, to tell it
  // Carried here from another host: `user_name` is its network name, "bob@tilde".
  bool relayed = false;
};

}  // namespace game_server
