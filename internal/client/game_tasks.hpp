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

// Queues each read of the keyboard on keys for handleKeys; a failed read ends only this task.
// After the quit key it waits for handleGameInput to begin the quit; when a move that waits
// for a stalled connection holds it up past kQuitHandOver, this task ends the game itself.
void readKeyboard(GameSession& session, int in = STDIN_FILENO);

// Hands each keyboard read taken from keys to handleGameInput, in order; never ends.
void handleKeys(GameSession& session);

}  // namespace client
