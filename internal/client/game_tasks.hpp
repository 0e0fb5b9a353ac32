#pragma once

#include <unistd.h>

#include "internal/client/game_session.hpp"

namespace client {

// The game's three tasks. Each runs on its own thread for the rest of the process, except
// where it says it ends.

// Hands each record read from the game connection to stateUpdateHandler; a failed read ends
// the task and the game.
void readGameConnection(GameSession& session, int conn);

// Writes each record taken from egress to the game connection; never ends.
void writeGameUpdates(GameSession& session, int conn);

// Hands each read of the keyboard to handleGameInput; a failed read ends only this task.
void readKeyboard(GameSession& session, int in = STDIN_FILENO);

}  // namespace client
