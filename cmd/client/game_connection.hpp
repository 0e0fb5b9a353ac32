#pragma once

#include <string_view>

#include "internal/support/error.hpp"
#include "internal/support/unique_fd.hpp"

namespace quarbel {

// Dials the game server and sends the opening text "<gameID>:<username>". Errors are the
// dial's or the write's own.
support::Result<support::UniqueFd> ConnectToGame(std::string_view username,
                                                 std::string_view gameID);

}  // namespace quarbel
