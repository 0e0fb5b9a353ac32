#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "internal/pong/match.hpp"
#include "internal/server/link/messages.hpp"

namespace game_server {

// A shard's word to the main thread that it holds nothing more of a game: no waiting player,
// no match.
struct Vacated {
  // The player who waited for the game and went, or gave up after the pairing timeout.
  struct Waiter {
    pong::Side side = pong::Side::Player1;
    bool timed_out = false;
    std::chrono::system_clock::time_point since;  // when it began to wait
  };

  std::string game_id;
  std::uint64_t arrivals = 0;  // connections of the game the shard took since its last word
  std::optional<match::MatchResult> result{};  // when a match of the game has just ended
  std::optional<Waiter> waiter{};              // when a waiting player has just gone
};

}  // namespace game_server
