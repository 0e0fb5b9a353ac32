#pragma once

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "internal/pong/match.hpp"
#include "internal/server/link/messages.hpp"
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

// A shard's word to the main thread that it holds nothing more of a game: no waiting player,
// no match.
struct Released {
  // The player who waited for the game and went, or gave up after the pairing timeout.
  struct Waiter {
    pong::Side side = pong::Side::Player1;
    bool timed_out = false;
    std::chrono::system_clock::time_point since;  // when it began to wait
  };

  std::string game_id;
  std::uint64_t arrivals = 0;  // connections of the game the shard took since its last word
  std::optional<server_link::MatchResult> result{};  // when a match of the game has just ended
  std::optional<Waiter> waiter{};                    // when a waiting player has just gone
};

}  // namespace game_server
