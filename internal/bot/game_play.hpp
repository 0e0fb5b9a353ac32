#pragma once

#include <functional>
#include <string>

#include "internal/bot/skill.hpp"
#include "internal/program/host_port.hpp"

namespace bot {

// Plays one game on a connection of its own, from the opening text to the game server's close,
// so that several games run at once, each on its own thread. `paired` is called once, when the
// game server seats the opponent (the Names record comes only with the pairing): until then the
// bot only waits, and a game whose opponent never comes is over at the server's pairing timeout.
void PlayGame(const program::HostPort& game_server, const std::string& name, const Skill& skill,
              const std::string& game_id, const std::function<void()>& paired);

}  // namespace bot
