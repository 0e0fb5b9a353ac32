#pragma once

#include "cmd/client/lobby_session.hpp"

namespace quarbel {

// The four lobby tasks. Each runs on its own thread and ends only as its algorithm says,
// or with the process.
void readLobbyInput(LobbySession& session);
void dispatchLobbyMessages(LobbySession& session);
void writeLobbyMessages(LobbySession& session);
void readLobbyConnection(LobbySession& session);

// Starts the four tasks, in this order, on detached threads.
void StartLobbyTasks(LobbySession& session);

}  // namespace quarbel
