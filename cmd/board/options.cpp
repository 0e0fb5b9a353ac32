#include "cmd/board/options.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <string_view>

#include "internal/support/io.hpp"

namespace board_main {
namespace {

constexpr std::string_view kUsage =
    "Usage: quarbel-board [flags]\n"
    "A full-screen client for quarbel: the lobby as a chat program, the match drawn on the\n"
    "whole terminal, and matches of others to watch.\n"
    "\n"
    "  --lobby HOST:PORT  the lobby server (default 127.0.0.1:12345)\n"
    "  --game HOST:PORT   the game server (default 127.0.0.1:42069)\n"
    "  --name NAME        your name in the lobby (default: asked on screen)\n"
    "  --watch GAME_ID    watch that match, then leave\n"
    "  --log FILE         write a debug log to FILE\n"
    "  --help             this text\n"
    "  --version          the version\n";

// "a.b.c.d:port" or "[v6]:port", as the connection code dials them.
bool ValidAddress(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string host(text.substr(0, colon));
  const std::string_view port = text.substr(colon + 1);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) {
    return false;
  }
  unsigned char scratch[16];
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    return ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), scratch) == 1;
  }
  return ::inet_pton(AF_INET, host.c_str(), scratch) == 1;
}

int Refuse(std::string_view what) {
  support::WriteFd(2, "quarbel-board: " + std::string(what) + "; try --help\n");
  return 2;
}

}  // namespace

std::optional<int> ParseOptions(int argc, const char* const* argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      support::WriteFd(1, kUsage);
      return 0;
    }
    if (arg == "--version") {
      support::WriteFd(1, "quarbel-board " QUARBEL_VERSION "\n");
      return 0;
    }
    std::optional<std::string_view> inline_value;
    if (const std::size_t eq = arg.find('=');
        arg.starts_with("--") && eq != std::string_view::npos) {
      inline_value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    std::string* target = arg == "--lobby"   ? &options.lobby
                          : arg == "--game"  ? &options.game
                          : arg == "--name"  ? &options.name
                          : arg == "--watch" ? &options.watch
                          : arg == "--log"   ? &options.log_path
                                             : nullptr;
    if (target == nullptr) return Refuse("unknown flag " + std::string(arg));
    if (!inline_value) {
      if (i + 1 >= argc) return Refuse(std::string(arg) + " needs a value");
      inline_value = argv[++i];
    }
    *target = std::string(*inline_value);
    if ((arg == "--lobby" || arg == "--game") && !ValidAddress(*target)) {
      return Refuse("bad address for " + std::string(arg) + ": " + *target);
    }
    if (target->empty()) return Refuse(std::string(arg) + " needs a value");
  }
  return std::nullopt;
}

}  // namespace board_main
