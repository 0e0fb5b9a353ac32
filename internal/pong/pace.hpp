#pragma once

namespace pong {

// How fast a match plays, set by the game server's flags; the same for both players.
struct Pace {
  int serve_speed = 60;    // units/s along X when the ball is served
  int paddle_size = 10;    // units: a paddle's height along Y
  int paddle_speed = 100;  // units/s a paddle moves at most; holding a key gives about 30
};

inline constexpr int kMinServeSpeed = 10;   // units/s
inline constexpr int kMaxServeSpeed = 150;  // units/s: the ball's top speed along X
inline constexpr int kMinPaddleSize = 2;    // units
inline constexpr int kMaxPaddleSize = 50;   // units: half the field's height
inline constexpr int kMinPaddleSpeed = 1;   // units/s
inline constexpr int kMaxPaddleSpeed = 10000;

}  // namespace pong
