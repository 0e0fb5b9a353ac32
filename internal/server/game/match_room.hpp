#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "internal/pong/state.hpp"
#include "internal/server/game/match.hpp"
#include "internal/server/game/participant.hpp"

namespace game_server {

// One running match between two connected players: it seats them, sends each tick's state to
// both, applies what they send, and sends both off when the match is decided.
class MatchRoom {
 public:
  struct Seat {
    std::shared_ptr<Participant> participant;
    std::string user_name;  // for the log only
  };

  // `on_end` runs once, when the match has been decided and both players are sent off.
  MatchRoom(std::string game_id, Seat player1, Seat player2, Match match, float tick_seconds,
            std::function<void()> on_end);

  // Tells each player which paddle is theirs.
  void Start();

  // Advances the match by one tick and sends the state to both; false once the match is over.
  bool Tick();

  // A record from a player. The match ends at once on a concession.
  Verdict Receive(Side from, const pong::StateUpdate& update);

  // A player's connection is gone: the other wins.
  void Leave(Side leaver);

  bool Ended() const { return ended_; }

 private:
  void End();
  Seat& SeatOf(Side side) { return side == Side::Player1 ? player1_ : player2_; }

  const std::string game_id_;
  Seat player1_;
  Seat player2_;
  Match match_;
  const float tick_seconds_;
  std::function<void()> on_end_;
  std::uint64_t ticks_ = 0;
  bool ended_ = false;
};

}  // namespace game_server
