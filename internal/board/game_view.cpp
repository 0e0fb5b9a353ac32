/*
 * Decodes the players' names and looks up a seat's score.
 */
#include "internal/board/game_view.hpp"

#include "internal/json/decode.hpp"

namespace board {

support::Error DecodeNames(std::string_view value, MatchNames& names) {
  // Decoding into a copy keeps a failure partway from leaving `names` half changed.
  MatchNames decoded = names;
  if (support::Error err = json::Decode(value, decoded)) return err;
  names = std::move(decoded);
  return {};
}

std::int64_t ScoreOf(const pong::GameState& state, std::string_view seat) {
  if (!state.Score) return 0;
  auto it = state.Score->find(seat);
  return it == state.Score->end() ? 0 : it->second;
}

}  // namespace board
