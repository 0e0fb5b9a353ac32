// quarbel-bot: a player that waits in the lobby, accepts every invitation and plays the game,
// staying in the lobby meanwhile.
#include <csignal>
#include <optional>
#include <string>

#include "internal/bot/bot.hpp"
#include "internal/program/command_line.hpp"
#include "internal/program/serve.hpp"

int main(int argc, char** argv) {
  bot::BotOptions options;
  std::string skill(options.skill.name);
  std::string about =
      "A quarbel player that waits in the lobby, accepts every invitation and plays\n"
      "the game, staying in the lobby meanwhile. Its skill: it acts on the ball as it\n"
      "was a reaction time ago, aims off by up to an error drawn anew for each ball,\n"
      "and moves its paddle at most so fast; the game server's paddle limit holds for\n"
      "it too. The levels:\n" +
      bot::SkillTable();
  about.pop_back();  // the help puts its own line break after this text
  program::CommandLine line("quarbel-bot", about);
  line.AddHostPort("--lobby", "the lobby server", program::PortUse::kDial, options.lobby);
  line.AddHostPort("--game", "the game server", program::PortUse::kDial, options.game);
  line.AddText("--name", "NAME", "the name to join with", options.name);
  line.AddChoice("--skill", "how well it plays", {"easy", "normal", "hard"}, skill);
  if (const std::optional<int> status = line.Parse(argc, argv)) return *status;
  std::signal(SIGHUP, SIG_IGN);  // a closed terminal or a stray HUP never stops it
  options.skill = *bot::SkillNamed(skill);

  program::IgnoreBrokenPipes();
  bot::RunBot(options);
}
