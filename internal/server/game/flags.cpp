#include "internal/server/game/flags.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <optional>

namespace game_server {
namespace {

std::optional<int> ParseWhole(std::string_view text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || stop != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

bool IsAddress(int family, const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(family, host.c_str(), buffer) == 1;
}

// "a.b.c.d:port" or "[v6]:port".
support::Error ParseListen(std::string_view text, Options& options) {
  const support::Error bad =
      support::Error::New("bad --listen value \"" + std::string(text) +
                          "\": want IP:PORT, e.g. 127.0.0.1:42069 or [::1]:42069");
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return bad;
  std::string host(text.substr(0, colon));
  const std::optional<int> port = ParseWhole(text.substr(colon + 1), 0, 65535);
  if (!port) return bad;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (!IsAddress(AF_INET6, host)) return bad;
  } else if (!IsAddress(AF_INET, host)) {
    return bad;
  }
  options.listen_host = std::move(host);
  options.listen_port = static_cast<std::uint16_t>(*port);
  return {};
}

support::Error ParseCount(std::string_view flag, std::string_view text, int low, int high,
                          int& out) {
  const std::optional<int> value = ParseWhole(text, low, high);
  if (!value) {
    return support::Error::New("bad " + std::string(flag) + " value \"" + std::string(text) +
                               "\": want a whole number from " + std::to_string(low) + " to " +
                               std::to_string(high));
  }
  out = *value;
  return {};
}

}  // namespace

support::Result<Options> ParseFlags(std::span<const std::string_view> args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view flag = args[i];
    std::optional<std::string_view> value;
    if (const std::size_t eq = flag.find('='); eq != std::string_view::npos) {
      value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    }
    if ((flag == "--help" || flag == "-h") && !value) {
      options.action = Options::Action::kHelp;
      continue;
    }
    if (flag == "--version" && !value) {
      options.action = Options::Action::kVersion;
      continue;
    }
    if (flag != "--listen" && flag != "--tick-rate" && flag != "--points" &&
        flag != "--max-spectators") {
      return {{}, support::Error::New("unknown flag \"" + std::string(args[i]) + "\"")};
    }
    if (!value) {
      if (i + 1 == args.size()) {
        return {{}, support::Error::New("flag " + std::string(flag) + " needs a value")};
      }
      value = args[++i];
    }
    support::Error error;
    if (flag == "--listen") {
      error = ParseListen(*value, options);
    } else if (flag == "--tick-rate") {
      error = ParseCount(flag, *value, kMinTickRate, kMaxTickRate, options.tick_rate);
    } else if (flag == "--points") {
      error = ParseCount(flag, *value, kMinPoints, kMaxPoints, options.points);
    } else {
      error = ParseCount(flag, *value, 0, kMaxSpectators, options.max_spectators);
    }
    if (error) return {{}, error};
  }
  return {options, {}};
}

std::string Usage() {
  return "Usage: quarbel-game [flags]\n"
         "Runs paddle-and-ball matches for pairs of quarbel players.\n"
         "\n"
         "  --listen IP:PORT  address to accept players on (default 127.0.0.1:42069)\n"
         "  --tick-rate N     state updates per second, 1 to 1000 (default 30)\n"
         "  --points N        points that win a match, 1 to 1000 (default 5)\n"
         "  --max-spectators N\n"
         "                    spectators per match, 0 to 1000 (default 16)\n"
         "  --help            show this text\n"
         "  --version         show the version\n";
}

}  // namespace game_server
