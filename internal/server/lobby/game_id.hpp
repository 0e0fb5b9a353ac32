#pragma once

#include <string>

#include "internal/support/error.hpp"

namespace lobby_server {

// A fresh game id: 128 bits from the kernel's CSPRNG as 32 lower-case hex digits, so nobody can
// guess another pair's game and join it on the game server.
support::Result<std::string> NewGameId();

}  // namespace lobby_server
