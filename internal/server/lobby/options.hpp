#pragma once

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <span>
#include <string_view>

#include "internal/support/error.hpp"

namespace lobby_server {

inline constexpr std::string_view kDefaultListen = "127.0.0.1:12345";

struct Options {
  enum class Command { kRun, kHelp, kVersion };
  Command command = Command::kRun;
  asio::ip::tcp::endpoint listen;
  std::chrono::seconds invite_timeout{30};  // an unanswered invitation expires after this
};

inline constexpr int kMaxInviteTimeout = 3600;  // seconds

// "ADDR:PORT" with an IPv4 address or a bracketed IPv6 one and a decimal port up to 65535
// (0 lets the system choose).
support::Result<asio::ip::tcp::endpoint> ParseEndpoint(std::string_view text);

// The arguments after the program's name: --listen ADDR:PORT, --invite-timeout SECONDS (each
// also as --flag=value), --help, --version. The error says what is wrong with them.
support::Result<Options> ParseOptions(std::span<const char* const> args);

// The --help text.
std::string_view Usage();

}  // namespace lobby_server
