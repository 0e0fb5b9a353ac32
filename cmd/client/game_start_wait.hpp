#pragma once

#include <chrono>
#include <string_view>

#include "cmd/client/lobby_session.hpp"

namespace quarbel {

// How long the invited player waits for the lobby's StartGame after accepting.
inline constexpr std::chrono::seconds kGameStartTimeout{30};

// Whether a lobby message ends the invited player's wait for `inviter`'s game: an Error (the
// lobby's answer to the acceptance) or `inviter`'s Disconnect.
bool EndsGameStartWait(std::string_view message, std::string_view inviter);

// Tells the dispatcher that the invited player now waits for `inviter`'s game; call it before
// the acceptance is sent, so that no answer to it can come first.
void BeginGameStartWait(LobbySession& session, std::string_view inviter);

// The invited player's wait after accepting. True once the game id of the lobby's StartGame is
// on `exit`; false when the lobby says the game will not start or `timeout` passes, after
// telling the player, who then types lobby lines again.
bool AwaitGameStart(LobbySession& session, std::chrono::milliseconds timeout);

}  // namespace quarbel
