#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "internal/server/game/pace.hpp"
#include "internal/support/error.hpp"

namespace game_server {

struct Options {
  enum class Action { kServe, kHelp, kVersion };

  Action action = Action::kServe;
  std::string listen_host = "127.0.0.1";  // an IPv4 or IPv6 address, without brackets
  std::uint16_t listen_port = 42069;      // 0: any free port
  int tick_rate = 30;                     // ticks per second
  int points = 5;                         // points that win a match
  int max_spectators = 16;                // spectators per match
  Pace pace;
  int pairing_timeout = 15;  // seconds a player waits for the other player of its game
};

inline constexpr int kMinTickRate = 1;     // ticks per second
inline constexpr int kMaxTickRate = 1000;  // ticks per second; a tick is then 1 ms
inline constexpr int kMinPoints = 1;
inline constexpr int kMaxPoints = 1000;
inline constexpr int kMaxSpectators = 1000;      // per match; each costs a descriptor and a queue
inline constexpr int kMaxPairingTimeout = 3600;  // seconds

// Reads the command line after the program name: --listen ADDR:PORT, --tick-rate N,
// --points N, --max-spectators N, --serve-speed N, --paddle-size N, --paddle-speed N,
// --pairing-timeout N (each also as --flag=value), --help, --version.
support::Result<Options> ParseFlags(std::span<const std::string_view> args);

std::string Usage();

}  // namespace game_server
