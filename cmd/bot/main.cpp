// quarbel-bot: a player that waits in the lobby, accepts invitations and plays the games, several
// at once, staying in the lobby meanwhile.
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
      "A quarbel player that waits in the lobby, accepts invitations and plays the\n"
      "games, several at once, staying in the lobby meanwhile. Its skill: it acts on\n"
      "the ball as it was a reaction time ago, aims off by up to an error drawn anew\n"
      "for each ball, and moves its paddle at most so fast; the game server's paddle\n"
      "limit holds for it too. The levels:\n" +
      bot::SkillTable();
  about.pop_back();  // the help puts its own line break after this text
  program::CommandLine line("quarbel-bot", about);
  line.AddHostPort("--lobby", "the lobby server", program::PortUse::kDial, options.lobby);
  line.AddHostPort("--game", "the game server", program::PortUse::kDial, options.game);
  line.AddText("--name", "NAME", "the name to join with", options.name);
  line.AddChoice("--skill", "how well it plays", {"easy", "normal", "hard"}, skill);
  line.AddNumber("--games",
                 "how many games it plays at once, past which it declines invitations; a game "
                 "counts once its opponent has come",
                 1, 1024, options.max_games);
  if (const std::optional<int> status = line.Parse(argc, argv)) return *status;
  std::signal(SIGHUP, SIG_IGN);  // a closed terminal or a stray HUP never stops it
  options.skill = *bot::SkillNamed(skill);

  program::IgnoreBrokenPipes();
  bot::RunBot(options);
}
