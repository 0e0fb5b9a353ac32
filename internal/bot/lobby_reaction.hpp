#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/program/log.hpp"

namespace bot {

// What the bot does about one message from the lobby.
struct LobbyReaction {
  std::string reply;                      // a lobby message to send, or empty
  std::string game_id;                    // not empty when a game starts: play it
  std::optional<program::LogEntry> note;  // for the log
};

// Accepts every invitation while the bot has room for another game, and declines it, as a
// person would, when it has none; follows the lobby's StartGame; everything else is only
// noted. `name` is the bot's own name.
LobbyReaction ReactToLobby(std::string_view message, std::string_view name, bool has_room);

}  // namespace bot
