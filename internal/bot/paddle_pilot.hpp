#pragma once

#include <optional>
#include <string>

#include "internal/pong/state.hpp"

namespace bot {

// Units per second the bot's paddle moves at most: slower than the ball can climb, so a
// player who aims well beats it.
inline constexpr float kPaddleSpeed = 40;
// Units off its target within which the paddle stays put rather than jitter.
inline constexpr float kDeadZone = 1;
// Seconds of movement one step makes up at most, however long the pause before it.
inline constexpr float kMaxStepTime = 0.1f;

// Steers the bot's paddle from the game server's records: toward the ball, wherever it goes.
class PaddlePilot {
 public:
  // One record from the game server.
  void Take(const pong::StateUpdate& update);
  // The move to send after `elapsed` seconds since the last one, if the paddle should move.
  std::optional<pong::StateUpdate> Move(float elapsed);

  const std::string& Winner() const { return state_.Winner; }

 private:
  pong::Player& Own() { return *is_player1_ ? state_.Player1 : state_.Player2; }

  std::optional<bool> is_player1_;
  bool has_state_ = false;
  pong::GameState state_;
};

}  // namespace bot
