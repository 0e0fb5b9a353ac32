#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>

#include "internal/program/host_port.hpp"
#include "internal/program/listener.hpp"
#include "internal/server/game/announced_games.hpp"
#include "internal/server/game/pace.hpp"
#include "internal/server/game/ticker.hpp"
#include "internal/server/link/messages.hpp"
#include "internal/support/error.hpp"

namespace game_server {

class MatchRoom;
class Session;

// How the matches are played.
struct Options {
  int tick_rate = 30;       // ticks per second
  int points = 5;           // points that win a match
  int max_spectators = 16;  // spectators per match
  Pace pace;
  int pairing_timeout = 15;  // seconds a player waits for the other player of its game
};

inline constexpr int kMinTickRate = 1;     // ticks per second
inline constexpr int kMaxTickRate = 1000;  // ticks per second; a tick is then 1 ms
inline constexpr int kMinPoints = 1;
inline constexpr int kMaxPoints = 1000;
inline constexpr int kMaxSpectators = 1000;      // per match; each costs a descriptor and a queue
inline constexpr int kMaxPairingTimeout = 3600;  // seconds

// Accepts players and pairs them by game id: the first connection of an id waits as Player1,
// the second makes the match as Player2, any further one is refused while the match runs.
// With the lobby's link, only announced players are seated, each on its announced side.
// Spectators of a running match are handed to its room.
class Server {
 public:
  // Where the result of each finished match goes: the one place a result leaves the server.
  using ResultSink = std::function<void(server_link::MatchResult)>;

  Server(asio::io_context& io, const Options& options);

  // Seats only the players of `games` from now on, and hands every result to `sink`.
  void UseLink(AnnouncedGames& games, ResultSink sink);

  // Binds the listening socket; the error says why not (say, the port is in use).
  support::Error Listen(const program::HostPort& at);
  void Start();

  struct Joined {
    enum Kind { kWaiting, kPaired, kRefused } kind;
    std::string refusal;  // for kRefused, the reason the player is shown
  };
  Joined Join(const std::shared_ptr<Session>& session, const std::string& game_id,
              const std::string& user_name);
  // A waiting player has gone before its opponent came.
  void Unjoin(const std::string& game_id, const Session* session);
  // Nobody came for a waiting player within the pairing timeout: with the link, the game ends
  // unplayed, and the lobby hears so.
  void Release(const std::string& game_id, const Session* session);

  // The match running for `game_id`, or null when there is none.
  std::shared_ptr<MatchRoom> RunningMatch(const std::string& game_id) const;
  // How long a player waits for the other player of its game.
  std::chrono::seconds PairingTimeout() const {
    return std::chrono::seconds(options_.pairing_timeout);
  }

 private:
  struct Waiting {
    std::weak_ptr<Session> session;
    std::string user_name;
    Side side = Side::Player1;
    std::chrono::system_clock::time_point since;
  };

  RandomSource NewRandomSource();
  void Finished(server_link::MatchResult result);

  const Options options_;
  program::Listener listener_;
  Ticker ticker_;
  std::unordered_map<std::string, Waiting> waiting_;
  std::unordered_map<std::string, std::weak_ptr<MatchRoom>> playing_;
  std::mt19937_64 seeds_;
  AnnouncedGames* announced_ = nullptr;  // with the link only
  ResultSink results_;
};

}  // namespace game_server
