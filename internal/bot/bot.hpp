#pragma once

#include <string>

#include "internal/program/host_port.hpp"

namespace bot {

struct BotOptions {
  program::HostPort lobby{"127.0.0.1", 12345};
  program::HostPort game{"127.0.0.1", 42069};
  std::string name = "bot";
};

// Waits in the lobby, plays each game it is started into, and comes back; redials a lost
// lobby. Runs until the process is stopped.
[[noreturn]] void RunBot(const BotOptions& options);

}  // namespace bot
