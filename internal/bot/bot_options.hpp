#pragma once

#include <span>
#include <string>
#include <string_view>

#include "internal/bot/skill.hpp"
#include "internal/support/error.hpp"

namespace bot {

struct BotOptions {
  enum class Command { kRun, kHelp, kVersion };
  Command command = Command::kRun;
  std::string lobby = "127.0.0.1:12345";
  std::string game = "127.0.0.1:42069";
  std::string name = "bot";
  Skill skill = kNormal;
};

// The arguments after the program's name: --lobby ADDR:PORT, --game ADDR:PORT, --name NAME,
// --skill easy|normal|hard (each also as --flag=value), --help, --version. The error says what is
// wrong with them.
support::Result<BotOptions> ParseBotOptions(std::span<const char* const> args);

std::string BotUsage();

}  // namespace bot
