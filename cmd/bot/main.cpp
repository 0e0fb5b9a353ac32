#include <unistd.h>

#include <csignal>
#include <span>
#include <string>

#include "internal/bot/bot.hpp"
#include "internal/bot/bot_options.hpp"
#include "internal/support/io.hpp"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);  // a closed terminal or a stray HUP never stops it
  const auto options = bot::ParseBotOptions(
      std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  if (options.error) {
    support::WriteFd(STDERR_FILENO,
                     "quarbel-bot: " + options.error.Text() + "\nTry 'quarbel-bot --help'.\n");
    return 2;
  }
  switch (options.value.command) {
    case bot::BotOptions::Command::kHelp:
      support::WriteFd(STDOUT_FILENO, bot::BotUsage());
      return 0;
    case bot::BotOptions::Command::kVersion:
      support::WriteFd(STDOUT_FILENO, "quarbel-bot " QUARBEL_VERSION "\n");
      return 0;
    case bot::BotOptions::Command::kRun:
      break;
  }
  bot::RunBot(options.value);
}
