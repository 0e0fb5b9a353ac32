#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "internal/json/record.hpp"
#include "internal/pong/state.hpp"
#include "internal/support/error.hpp"

namespace board {

// The players' names, as the game server's "Names" record gives them:
// {"Player1":"ann","Player2":"bob"}. Until it comes, the seats go by their own names.
struct MatchNames {
  std::string Player1 = "Player1";
  std::string Player2 = "Player2";
};

constexpr auto JsonFields(json::Type<MatchNames>) {
  return std::tuple{json::Field{"Player1", &MatchNames::Player1},
                    json::Field{"Player2", &MatchNames::Player2}};
}

// FieldPath of the record that carries the names.
inline constexpr std::string_view kNamesPath = "Names";

// Decodes a "Names" value; on failure `names` is left as it was.
support::Error DecodeNames(std::string_view value, MatchNames& names);

// A seat's points ("Player1" or "Player2"); 0 while the table has none.
std::int64_t ScoreOf(const pong::GameState& state, std::string_view seat);

// Everything the game screen shows.
struct GameView {
  pong::GameState state;
  bool isPlayer1 = false;
  bool spectator = false;
  MatchNames names;
  std::string banner;  // the result, drawn over the field once the match is over
};

}  // namespace board
