#pragma once

#include <optional>
#include <string>

#include "internal/server/lobby/room.hpp"
#include "internal/support/error.hpp"

namespace lobby_main {

// The house's bot from --house-name and --house-account (a user name or a uid): both or
// neither. An unknown account, a name the lobby would refuse, or one flag alone is an error.
support::Result<std::optional<lobby_server::HouseBot>> HouseFrom(const std::string& name,
                                                                 const std::string& account);

}  // namespace lobby_main
