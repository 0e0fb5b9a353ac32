#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>

#include "internal/bot/skill.hpp"
#include "internal/pong/state.hpp"

namespace bot {

// Units off its target within which the paddle stays put rather than jitter.
inline constexpr float kDeadZone = 1;
// Seconds of movement one step makes up at most, however long the pause before it.
inline constexpr float kMaxStepTime = 0.1f;

// Steers the bot's paddle from the game server's records, as well as its skill allows: at the
// ball it saw a reaction time ago, toward where that ball crosses the paddle's line when it
// comes (level with the ball when it goes away), off by its aiming error. Time is
// what the caller says, in seconds, so that play can be simulated.
class PaddlePilot {
 public:
  PaddlePilot(const Skill& skill, std::uint32_t seed);

  // One record from the game server, seen at `now`.
  void Take(const pong::StateUpdate& update, float now);
  // The move to send at `now`, if the paddle should move.
  std::optional<pong::StateUpdate> Move(float now);

  const std::string& Winner() const { return state_.Winner; }

 private:
  struct Sighting {
    float at;
    pong::Ball ball;
  };

  pong::Player& Own() { return *is_player1_ ? state_.Player1 : state_.Player2; }
  // The ball as it was a reaction time before `now`, if the pilot has seen it that long ago.
  std::optional<pong::Ball> Seen(float now);
  float Target(const pong::Ball& ball);

  Skill skill_;
  std::minstd_rand random_;
  std::optional<bool> is_player1_;
  bool has_state_ = false;
  pong::GameState state_;
  std::deque<Sighting> sightings_;  // oldest first
  std::optional<float> last_move_;
  bool ball_coming_ = false;
  float aim_offset_ = 0;  // units, drawn for each ball that comes
};

}  // namespace bot
