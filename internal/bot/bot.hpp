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
};

// Waits in the lobby, plays each game it is started into while staying connected to the lobby,
// and then says it is back; redials a lost lobby. Runs until the process is stopped.
[[noreturn]] void RunBot(const BotOptions& options);

}  // namespace bot
