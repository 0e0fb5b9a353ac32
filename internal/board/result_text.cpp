#include "internal/board/result_text.hpp"

#include "internal/support/visible.hpp"

namespace board {

std::string ResultText(const GameView& view) {
  const pong::GameState& state = view.state;
  const bool one_won = state.Winner == "Player1";
  if (!one_won && state.Winner != "Player2") {
    if (!state.Message.empty()) return support::Visible(state.Message);
    return "the game connection closed";
  }
  const std::string& winner = one_won ? view.names.Player1 : view.names.Player2;
  // The server names the leaver when it ends a match for one: "bob left the game" (or
  // "Player2 left the game" for a name too wide to send).
  if (state.Message.ends_with(" left the game")) return support::Visible(state.Message);
  const std::int64_t won = ScoreOf(state, one_won ? "Player1" : "Player2");
  const std::int64_t lost = ScoreOf(state, one_won ? "Player2" : "Player1");
  return support::Visible(winner) + " wins " + std::to_string(won) + "-" + std::to_string(lost);
}

}  // namespace board
