#pragma once

#include <cstdint>
#include <string>

#include "internal/client/client_utils.hpp"
#include "internal/support/channel.hpp"
#include "internal/support/unique_fd.hpp"

namespace quarbel {

// An interrupt, with the type of the lobby message it came from: Accepted and StartGame both
// make a "start_game" interrupt, but only StartGame lets an invited player into its game.
struct QueuedInterrupt {
  client::InterrupterMessage interrupt;
  std::uint8_t from_type;
};

// What main and the four lobby tasks share. It lives until the process ends: the tasks are
// never stopped, and the connection stays open through the game.
struct LobbySession {
  // Set once before any task starts, only read afterwards.
  std::string username;
  // Written only by writeLobbyMessages, read only by readLobbyConnection.
  support::UniqueFd conn;

  support::Channel<std::string> egress{0};   // encoded messages for the writer
  support::Channel<std::string> ingress{0};  // one received message each
  support::Channel<QueuedInterrupt> interrupter{100};
  support::Channel<std::string> exit{0};  // a game id, or empty when the player quits
};

}  // namespace quarbel
