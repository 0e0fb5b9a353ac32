#pragma once

#include "internal/support/unique_fd.hpp"

namespace client {

// Plays one game on the connected game connection, in raw mode, until the quit key or a failed
// read of the connection; returns at once when the terminal refuses raw mode. The terminal is
// given back on every way out. Once per process: the game's tasks run until it ends.
void Game(support::UniqueFd conn);

}  // namespace client
