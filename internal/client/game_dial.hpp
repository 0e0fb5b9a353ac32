#pragma once

#include <string>
#include <string_view>

#include "internal/support/error.hpp"
#include "internal/support/unique_fd.hpp"

namespace client {

// What a connection to the game server opens with: a player's "<gameID>:<username>", or a
// spectator's "<gameID>::watch", which no player's can be as names never hold ":".
std::string PlayerOpening(std::string_view gameID, std::string_view username);
std::string SpectatorOpening(std::string_view gameID);

// Dials the game server at `address` ("host:port") and sends `opening`. Errors are the dial's
// or the write's own.
support::Result<support::UniqueFd> DialGame(std::string_view address, std::string_view opening);

}  // namespace client
