/*
 * Turns the command line into Options, or into an error text that quotes the offending input.
 * ParseOptions walks the arguments once, checks the timeout as it meets it, and leaves the listen
 * address as text until the walk is over; ParseEndpoint then splits and checks it.
 */
#include "internal/server/lobby/options.hpp"

#include <charconv>
#include <string>

namespace lobby_server {
namespace {

support::Error Wrong(std::string_view what) {
  return support::Error::New(std::string(what));
}

// Accepts the text only when the number takes up all of it: "1.5" stops at the dot and is refused,
// as are "0" and "3601" by the range.
support::Result<std::chrono::seconds> ParseSeconds(std::string_view text) {
  int seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || seconds < 1 ||
      seconds > kMaxInviteTimeout) {
    return {{},
            Wrong("--invite-timeout \"" + std::string(text) +
                  "\" is not a number of seconds from 1 to " + std::to_string(kMaxInviteTimeout))};
  }
  return {std::chrono::seconds(seconds), {}};
}

}  // namespace

support::Result<asio::ip::tcp::endpoint> ParseEndpoint(std::string_view text) {
  const std::string shown = "\"" + std::string(text) + "\"";
  // The last colon divides address from port, so "[::1]:65535" gives "[::1]" and "65535".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return {{}, Wrong("listen address " + shown + " is not ADDR:PORT")};
  }
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    // The brackets only guard the colons of the address; make_address gets the text between them.
    // Without them "::1:80" could be an address alone or one with a port, so it is refused below.
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return {{}, Wrong("an IPv6 address is written in brackets: " + shown)};
  }
  // Being unsigned, the port takes no minus sign, and from_chars never takes a plus; 65536 still
  // parses and falls to the range check.
  unsigned port = 0;
  const auto [end, ec] =
      std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() ||
      port > 65535) {
    return {{}, Wrong("port in " + shown + " is not a number from 0 to 65535")};
  }
  asio::error_code error;
  // Only numeric addresses pass: nothing is looked up, so "localhost" is an error.
  const asio::ip::address address = asio::ip::make_address(std::string(host), error);
  if (error) return {{}, Wrong("address in " + shown + " is not an IP address")};
  return {asio::ip::tcp::endpoint(address, static_cast<unsigned short>(port)), {}};
}

support::Result<Options> ParseOptions(std::span<const char* const> args) {
  Options options;
  // A repeated --listen replaces the earlier one, and only the last is ever parsed.
  std::string_view listen = kDefaultListen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.command = Options::Command::kHelp;
      // Returns at once, so later arguments and the listen address go unchecked; --version carries
      // on and can still end in an error.
      return {options, {}};
    }
    if (arg == "--version") {
      options.command = Options::Command::kVersion;
    } else if (arg == "--listen") {
      if (i + 1 == args.size()) return {{}, Wrong("--listen needs ADDR:PORT")};
      // The next argument is taken as the value whatever it looks like, even when it starts with
      // dashes.
      listen = args[++i];
    } else if (arg.starts_with("--listen=")) {
      listen = arg.substr(std::string_view("--listen=").size());
    } else if (arg == "--invite-timeout" || arg.starts_with("--invite-timeout=")) {
      std::string_view seconds;
      if (arg == "--invite-timeout") {
        if (i + 1 == args.size()) return {{}, Wrong("--invite-timeout needs SECONDS")};
        seconds = args[++i];
      } else {
        seconds = arg.substr(std::string_view("--invite-timeout=").size());
      }
      auto parsed = ParseSeconds(seconds);
      if (parsed.error) return {{}, parsed.error};
      options.invite_timeout = parsed.value;
    } else {
      return {{}, Wrong("unknown argument \"" + std::string(arg) + "\"")};
    }
  }
  auto endpoint = ParseEndpoint(listen);
  if (endpoint.error) return {{}, endpoint.error};
  options.listen = endpoint.value;
  return {options, {}};
}

std::string_view Usage() {
  return "Usage: quarbel-lobby [--listen ADDR:PORT] [--invite-timeout SECONDS]\n"
         "\n"
         "Runs the quarbel lobby: players join with a name, chat, invite each other and\n"
         "agree on games, which the game server then runs.\n"
         "\n"
         "  --listen ADDR:PORT        address to listen on (default 127.0.0.1:12345)\n"
         "  --invite-timeout SECONDS  an invitation not answered in this time expires, and\n"
         "                            the inviter hears it declined (default 30, at most 3600)\n"
         "  --help                    show this text\n"
         "  --version                 show the version\n";
}

}  // namespace lobby_server
