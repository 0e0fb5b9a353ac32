#pragma once

#include <optional>
#include <string>

#include "internal/pong/pace.hpp"

namespace game_server {

// How the matches are played, and on how many threads.
struct Options {
  int tick_rate = 30;       // ticks per second
  int points = 5;           // points that win a match
  int max_spectators = 16;  // spectators per match
  pong::Pace pace;
  int pairing_timeout = 15;  // seconds a player waits for the other player of its game
  int threads = 0;           // threads that run matches; 0 for one per core
  // Connections one account (a local user, or a guest's address) may hold before they are
  // seated: a player's few with room to spare, far below what fills the descriptors.
  int account_connections = 64;
  std::optional<std::string> database;  // where finished matches are recorded, if anywhere
};

inline constexpr int kMinTickRate = 1;     // ticks per second
inline constexpr int kMaxTickRate = 1000;  // ticks per second; a tick is then 1 ms
inline constexpr int kMinPoints = 1;
inline constexpr int kMaxPoints = 1000;
inline constexpr int kMaxSpectators = 1000;      // per match; each costs a descriptor and a queue
inline constexpr int kMaxPairingTimeout = 3600;  // seconds
inline constexpr int kMaxThreads = 1024;
inline constexpr int kMaxAccountConnections = 1 << 20;

}  // namespace game_server
