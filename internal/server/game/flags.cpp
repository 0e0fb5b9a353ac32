/*
 * Turns command-line arguments into options that start from the defaults, or into an error that
 * names the offending argument. ParseFlags separates each flag from its value and passes the value
 * to ParseListen for the address or to ParseCount for a number. Both write to the options only
 * once the value is accepted, and the first error ends the reading. Asking for help or the version
 * only sets the action, so the arguments after it are still checked.
 */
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
  // `stop` must reach the end, or "5x" would pass as 5. The `ec` test catches a number too large
  // for an int: from_chars then leaves `value` at 0, which a range starting at 0 would let
  // through.
  if (text.empty() || ec != std::errc() || stop != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// inet_pton reads numeric addresses only, so "localhost" fails without a lookup. The 16 bytes fit
// an IPv6 address, the larger of the two kinds.
bool IsAddress(int family, const std::string& host) {
  unsigned char buffer[16];
  return inet_pton(family, host.c_str(), buffer) == 1;
}

// "a.b.c.d:port" or "[v6]:port".
support::Error ParseListen(std::string_view text, Options& options) {
  const support::Error bad =
      support::Error::New("bad --listen value \"" + std::string(text) +
                          "\": want IP:PORT, e.g. 127.0.0.1:42069 or [::1]:42069");
  // The last colon marks the port, because an IPv6 address has colons of its own: "[::1]:42069"
  // splits into "[::1]" and "42069".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return bad;
  std::string host(text.substr(0, colon));
  const std::optional<int> port = ParseWhole(text.substr(colon + 1), 0, 65535);
  if (!port) return bad;
  // Brackets select IPv6, so "::1:42069" is tried as IPv4 and refused. The size test comes first
  // because front() and back() need a non-empty string.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (!IsAddress(AF_INET6, host)) return bad;
  } else if (!IsAddress(AF_INET, host)) {
    return bad;
  }
  options.listen_host = std::move(host);
  // The port was held to 65535 above, so the cast loses nothing.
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
  struct CountFlag {
    std::string_view name;
    int low;
    int high;
    // Points into the local `options`, so an accepted number lands there directly.
    int* out;
  };
  const CountFlag counts[] = {
      {"--tick-rate", kMinTickRate, kMaxTickRate, &options.tick_rate},
      {"--points", kMinPoints, kMaxPoints, &options.points},
      {"--max-spectators", 0, kMaxSpectators, &options.max_spectators},
      {"--serve-speed", kMinServeSpeed, kMaxServeSpeed, &options.pace.serve_speed},
      {"--paddle-size", kMinPaddleSize, kMaxPaddleSize, &options.pace.paddle_size},
      {"--paddle-speed", kMinPaddleSpeed, kMaxPaddleSpeed, &options.pace.paddle_speed},
      {"--pairing-timeout", 1, kMaxPairingTimeout, &options.pairing_timeout},
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view flag = args[i];
    std::optional<std::string_view> value;
    // A joined value counts as given even when empty: "--points=" is reported as a bad value, not
    // as a missing one.
    if (const std::size_t eq = flag.find('='); eq != std::string_view::npos) {
      value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    }
    // With a value attached the test fails, and "--help=yes" ends as an unknown flag below.
    if ((flag == "--help" || flag == "-h") && !value) {
      options.action = Options::Action::kHelp;
      continue;
    }
    if (flag == "--version" && !value) {
      // Overwrites the action, so the later of --help and --version wins.
      options.action = Options::Action::kVersion;
      continue;
    }
    const CountFlag* count = nullptr;
    for (const CountFlag& candidate : counts) {
      if (flag == candidate.name) count = &candidate;
    }
    if (flag != "--listen" && count == nullptr) {
      return {{}, support::Error::New("unknown flag \"" + std::string(args[i]) + "\"")};
    }
    if (!value) {
      if (i + 1 == args.size()) {
        return {{}, support::Error::New("flag " + std::string(flag) + " needs a value")};
      }
      // Takes the next argument as it stands, even one with dashes: "--points --help" reports the
      // bad value "--help". The increment keeps the loop from reading it again as a flag.
      value = args[++i];
    }
    // Without a table entry, a flag that got this far can only be --listen.
    const support::Error error =
        count == nullptr ? ParseListen(*value, options)
                         : ParseCount(flag, *value, count->low, count->high, *count->out);
    if (error) return {{}, error};
  }
  return {options, {}};
}

// The ranges and defaults are literal text, so a change to the limits or to the defaults in
// Options must be repeated here.
std::string Usage() {
  return "Usage: quarbel-game [flags]\n"
         "Runs paddle-and-ball matches for pairs of quarbel players.\n"
         "\n"
         "  --listen IP:PORT  address to accept players on (default 127.0.0.1:42069)\n"
         "  --tick-rate N     state updates per second, 1 to 1000 (default 30)\n"
         "  --points N        points that win a match, 1 to 1000 (default 5)\n"
         "  --max-spectators N\n"
         "                    spectators per match, 0 to 1000 (default 16)\n"
         "  --serve-speed N   units/s the ball leaves a serve at, 10 to 150 (default 60);\n"
         "                    the field is 200 units wide\n"
         "  --paddle-size N   a paddle's height in units, 2 to 50 (default 10); the field\n"
         "                    is 100 units high\n"
         "  --paddle-speed N  units/s a paddle moves at most, the same for every player and\n"
         "                    the bot, 1 to 10000 (default 100; holding a key gives about 30);\n"
         "                    a longer move goes only as far as this allows\n"
         "  --pairing-timeout N\n"
         "                    seconds a player waits for the other player of its game before\n"
         "                    it is told and let go, 1 to 3600 (default 15)\n"
         "  --help            show this text\n"
         "  --version         show the version\n";
}

}  // namespace game_server
