/*
 * Turns the command line into checked BotOptions, or into an error that says what is wrong. Each
 * argument is matched against a small table of flags that point at the strings to fill, so both
 * spellings of a flag share one path. Values are checked only after the loop: the skill name is
 * looked up and both addresses must be numeric with a port. Help returns before those checks,
 * while the version flag does not.
 */
#include "internal/bot/bot_options.hpp"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <optional>

namespace bot {
namespace {

// "a.b.c.d:port" or "[v6]:port", port 1 to 65535: a typo should stop the bot at once rather
// than make it redial for ever.
bool IsAddress(std::string_view text) {
  // The last colon splits off the port, since an IPv6 host has colons of its own: "[::1]:2" gives
  // "[::1]" and "2".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string host(text.substr(0, colon));
  const std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // Besides range, this refuses a number too big for unsigned and trailing text such as "80x",
  // where parsing stops before the end.
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() ||
      port == 0 || port > 65535) {
    return false;
  }
  // Sixteen bytes hold an IPv6 address, the larger of the two forms. Only inet_pton's verdict is
  // used, so a host name is refused rather than resolved.
  std::array<unsigned char, 16> address{};
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), address.data()) == 1;
  }
  return inet_pton(AF_INET, host.c_str(), address.data()) == 1;
}

}  // namespace

support::Result<BotOptions> ParseBotOptions(std::span<const char* const> args) {
  BotOptions options;
  // Held as text while parsing, so that the table can treat it like the other flags; it starts as
  // the default level's name.
  std::string skill(options.skill.name);
  struct Flag {
    std::string_view name;
    std::string* value;
  };
  const std::array<Flag, 4> flags = {{{"--lobby", &options.lobby},
                                      {"--game", &options.game},
                                      {"--name", &options.name},
                                      {"--skill", &skill}}};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.command = BotOptions::Command::kHelp;
      // Returns at once, so arguments after the help flag are not looked at.
      return {options, {}};
    }
    if (arg == "--version") {
      options.command = BotOptions::Command::kVersion;
      continue;
    }
    const Flag* matched = nullptr;
    std::string_view value;
    for (const Flag& flag : flags) {
      if (arg == flag.name) {
        if (i + 1 == args.size()) {
          return {{}, support::Error::New(std::string(flag.name) + " needs a value")};
        }
        matched = &flag;
        // Advancing i consumes the value, which is taken as it stands even if it looks like a
        // flag.
        value = args[++i];
      } else if (arg.starts_with(flag.name) && arg.size() > flag.name.size() &&
                 arg[flag.name.size()] == '=') {
        matched = &flag;
        // An empty value after "=" is accepted here. A repeated flag overwrites the earlier value.
        value = arg.substr(flag.name.size() + 1);
      }
    }
    if (matched == nullptr) {
      return {{}, support::Error::New("unknown argument \"" + std::string(arg) + "\"")};
    }
    *matched->value = value;
  }
  // Looked up after the loop, so only the last skill given has to be a known level.
  const std::optional<Skill> level = SkillNamed(skill);
  if (!level) {
    return {{}, support::Error::New("\"" + skill + "\" is no skill level: easy, normal or hard")};
  }
  options.skill = *level;
  for (const std::string* address : {&options.lobby, &options.game}) {
    if (!IsAddress(*address)) {
      return {{}, support::Error::New("\"" + *address + "\" is not ADDR:PORT")};
    }
  }
  return {options, {}};
}

std::string BotUsage() {
  return "Usage: quarbel-bot [--lobby ADDR:PORT] [--game ADDR:PORT] [--name NAME]\n"
         "                   [--skill easy|normal|hard]\n"
         "\n"
         "A quarbel player that waits in the lobby, accepts every invitation and plays\n"
         "the game, staying in the lobby meanwhile.\n"
         "\n"
         "  --lobby ADDR:PORT  the lobby server (default 127.0.0.1:12345)\n"
         "  --game ADDR:PORT   the game server (default 127.0.0.1:42069)\n"
         "  --name NAME        the name to join with (default bot)\n"
         "  --skill LEVEL      how well it plays (default normal): it acts on the ball\n"
         "                     as it was a reaction time ago, aims off by up to an error\n"
         "                     drawn anew for each ball, and moves its paddle at most so\n"
         "                     fast; the game server's paddle limit holds for it too\n" +
         SkillTable() +
         "  --help             show this text\n"
         "  --version          show the version\n";
}

}  // namespace bot
