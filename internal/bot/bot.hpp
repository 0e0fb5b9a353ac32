#pragma once

#include <string>

#include "internal/bot/skill.hpp"
#include "internal/program/host_port.hpp"

namespace bot {

struct BotOptions {
  program::HostPort lobby{"127.0.0.1", 12345};
  program::HostPort game{"127.0.0.1", 42069};
  std::string name = "bot";
  Skill skill = kNormal;
  // Games under way at once past which it declines invitations.
  int max_games = 16;
};

// Waits in the lobby and plays each game it is started into on a connection of its own, several
// at once, while staying connected to the lobby; says it is back once none is left; redials a
// lost lobby. Runs until the process is stopped.
[[noreturn]] void RunBot(const BotOptions& options);

}  // namespace bot
