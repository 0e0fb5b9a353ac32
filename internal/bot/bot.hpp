#pragma once

#include "internal/bot/bot_options.hpp"

namespace bot {

// Waits in the lobby, plays each game it is started into while staying connected to the lobby,
// and then says it is back; redials a lost lobby. Runs until the process is stopped.
[[noreturn]] void RunBot(const BotOptions& options);

}  // namespace bot
