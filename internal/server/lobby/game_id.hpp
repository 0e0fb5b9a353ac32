#pragma once

#include <string>
#include <string_view>

#include "internal/support/error.hpp"

namespace lobby_server {

// A fresh game id: 128 bits from the kernel's CSPRNG as 32 lower-case hex digits, so nobody can
// guess another pair's game and join it on the game server.
support::Result<std::string> NewGameId();
// Whether `id` has the form NewGameId gives, as another host's lobby must send it.
bool IsGameId(std::string_view id);

}  // namespace lobby_server
