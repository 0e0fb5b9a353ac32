#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/client/client_utils.hpp"
#include "internal/support/channel.hpp"
#include "internal/support/unique_fd.hpp"

namespace quarbel {

// An interrupt, with the type of the lobby message it came from: Accepted and StartGame both
// make a "start_game" interrupt, but only StartGame lets an invited player into its game.
// While the invited player waits for its game, an entry with no interrupt is the lobby's word
// that the game will not start: an Error, or the inviting player's Disconnect (from_type).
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
  // From readLobbyInput to the dispatcher: the inviting player while the invited player waits
  // for its game, nothing once the wait is over. The dispatcher only takes without waiting.
  support::Channel<std::optional<std::string>> awaited_inviter{1};
  support::Channel<std::string> exit{0};  // a game id, or empty when the player quits
};

}  // namespace quarbel
