#pragma once

#include <string_view>

#include "internal/support/error.hpp"
#include "internal/support/unique_fd.hpp"

namespace quarbel {

// Dials the lobby and introduces the player with a Name message. The errors are the texts
// to show the player; the causes are dropped.
support::Result<support::UniqueFd> ConnectToLobby(std::string_view username);

}  // namespace quarbel
