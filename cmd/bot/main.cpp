// quarbel-bot: a player that waits in the lobby, accepts every invitation, plays the game and
// comes back.
#include <optional>

#include "internal/bot/bot.hpp"
#include "internal/program/command_line.hpp"
#include "internal/program/serve.hpp"

int main(int argc, char** argv) {
  bot::BotOptions options;
  program::CommandLine line("quarbel-bot",
                            "A quarbel player that waits in the lobby, accepts every invitation "
                            "and plays\nthe game, then comes back to the lobby.");
  line.AddHostPort("--lobby", "the lobby server", program::PortUse::kDial, options.lobby);
  line.AddHostPort("--game", "the game server", program::PortUse::kDial, options.game);
  line.AddText("--name", "NAME", "the name to join with", options.name);
  if (const std::optional<int> status = line.Parse(argc, argv)) return *status;

  program::IgnoreBrokenPipes();
  bot::RunBot(options);
}
