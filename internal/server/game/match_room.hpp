#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "internal/pong/match.hpp"
#include "internal/pong/state.hpp"
#include "internal/server/game/audience.hpp"
#include "internal/server/game/participant.hpp"
#include "internal/server/link/messages.hpp"

namespace game_server {

// One running match between two connected players: it seats them, sends each tick's state to
// both and to the match's spectators, applies what the players send, and sends everyone off
// when the match is decided.
class MatchRoom {
 public:
  struct Seat {
    std::shared_ptr<Participant> participant;
    std::string user_name;  // for the log, the names record and the leaver's message
  };

  // `on_end` runs once, with the result, when the match has been decided and everyone is sent
  // off.
  MatchRoom(std::string game_id, Seat player1, Seat player2, pong::Match match, float tick_seconds,
            std::size_t max_spectators, std::function<void(match::MatchResult)> on_end);

  // Tells each player which paddle is theirs, then who plays which.
  void Start();

  // Advances the match by one tick and sends the state to all; false once the match is over.
  bool Tick();

  // A record from a player. The match ends at once on a concession.
  pong::Verdict Receive(pong::Side from, const pong::StateUpdate& update);

  // A player's connection is gone: the other wins.
  void Leave(pong::Side leaver);

  enum class Watching { kWatching, kFull, kOver };
  // A spectator comes: on kWatching it has the whole state and the names at once, then every
  // record the players get, up to the last.
  Watching Watch(std::shared_ptr<Participant> spectator);
  // A spectator's connection is gone.
  void Unwatch(const Participant* spectator) { audience_.Remove(spectator); }
  std::size_t SpectatorCount() const { return audience_.Size(); }

  bool Ended() const { return ended_; }

 private:
  void End(match::Ending ending);
  match::MatchResult Result(match::Ending ending) const;
  // The leaver's name, or its side's name when the name, escaped, would not fit into the last
  // record.
  std::string_view LeaverName(pong::Side leaver) const;
  void DeliverToAll(const Record& record);
  Seat& SeatOf(pong::Side side) { return side == pong::Side::Player1 ? player1_ : player2_; }

  const std::string game_id_;
  Seat player1_;
  Seat player2_;
  pong::Match match_;
  const float tick_seconds_;
  Record names_;  // null when the names do not fit a record
  Audience audience_;
  std::function<void(match::MatchResult)> on_end_;
  std::chrono::system_clock::time_point started_;
  std::uint64_t ticks_ = 0;
  bool ended_ = false;
};

}  // namespace game_server
