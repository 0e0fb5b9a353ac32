#pragma once

#include "internal/bot/bot_options.hpp"

namespace bot {

// Waits in the lobby, plays each game it is started into, and comes back; redials a lost
// lobby. Runs until the process is stopped.
[[noreturn]] void RunBot(const BotOptions& options);

}  // namespace bot
