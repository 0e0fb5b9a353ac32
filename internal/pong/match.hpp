#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "internal/pong/pace.hpp"
#include "internal/pong/paddle_limit.hpp"
#include "internal/pong/state.hpp"

namespace pong {

enum class Side { Player1, Player2 };

// "Player1" or "Player2": the names of the paddles, the score keys and the winner.
std::string_view NameOf(Side side);
Side Other(Side side);

// Draws a number in [0, 1); it decides the direction and angle of each serve.
using RandomSource = std::function<float()>;

// What became of a record a player sent.
enum class Verdict {
  kApplied,
  kNotYours,   // a move of the other player's paddle, or a concession naming the sender
  kBadValue,   // a move whose value is no position
  kUnknown,    // a path players never send
  kMatchOver,  // came after the end; nothing changes any more
};
std::string_view DescribeVerdict(Verdict verdict);

// The match's message when the player called `name` leaves: "ann left the game".
std::string LeaveMessage(std::string_view name);

// The rules of one match, free of sockets and clocks: time goes on only through Step, and chance
// only through the random source, so a match can be replayed exactly.
class Match {
 public:
  // A new match: the ball rests in the middle until the first serve.
  Match(int points_to_win, RandomSource random, const Pace& pace = {});
  // A match in play from `state`, the ball moving as it says: replays a given situation. The
  // paddles keep the sizes that `state` gives them.
  Match(int points_to_win, RandomSource random, pong::GameState state, const Pace& pace = {});

  const pong::GameState& State() const { return state_; }
  bool Over() const { return !state_.Winner.empty(); }

  // Advances the match by dt seconds.
  void Step(float dt);

  // A record from the player on `from`: its own paddle's position, or a concession.
  Verdict Apply(Side from, const pong::StateUpdate& update);

  // The player on `leaver`, called `name`, is gone; the other wins.
  void Forfeit(Side leaver, std::string_view name);

  // The players' names, which the messages use ("ann scores", "ann wins 5-3"); until they are
  // given, the seats' ("Player1 scores").
  void Name(std::string player1, std::string player2);

 private:
  void Advance(float dt);
  void HitPaddle(const pong::Player& paddle, float face, float previous_x);
  void Score(Side scorer);
  void Serve();
  void Finish(Side winner, std::string message);
  pong::Player& PaddleOf(Side side);
  PaddleLimit& LimitOf(Side side) { return side == Side::Player1 ? limit1_ : limit2_; }

  const int points_to_win_;
  const float serve_speed_;  // units/s along X
  RandomSource random_;
  PaddleLimit limit1_;
  PaddleLimit limit2_;
  pong::GameState state_;
  std::array<std::string, 2> names_{"Player1", "Player2"};
  float serve_in_;  // seconds until the resting ball is served
  Side serve_toward_;
};

}  // namespace pong
