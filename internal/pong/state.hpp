#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pong {

// Coordinate bounds of the playing field; the client checks nothing against them.
inline constexpr int negXBound = -100;
inline constexpr int posXBound = 100;
inline constexpr int negYBound = -50;
inline constexpr int posYBound = 50;

// A point or an extent on the playing field.
struct Vector {
  float X = 0;
  float Y = 0;
};

struct Ball {
  Vector Pos;
  Vector Vel;
};

// A player's name and connection; never part of any JSON form.
struct GameClient {
  std::string Username;
  int Conn = -1;
};

// One paddle.
struct Player {
  GameClient client;
  Vector Pos;
  Vector Size;
};

using ScoreTable = std::map<std::string, std::int64_t, std::less<>>;

// One match.
struct GameState {
  std::string Message;
  std::string Winner;
  // Null when absent. Tables are replaced whole, never changed in place, so copies share one.
  std::shared_ptr<const ScoreTable> Score;
  Player Player1;
  Player Player2;
  ::pong::Ball Ball;
};

// One change: FieldPath names the part of the state, Value holds its new form.
struct StateUpdate {
  std::string FieldPath;
  std::optional<std::string> Value;  // bytes; absent is written as null
};

}  // namespace pong
