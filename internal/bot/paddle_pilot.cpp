#include "internal/bot/paddle_pilot.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "internal/pong/pong.hpp"

namespace bot {

void PaddlePilot::Take(const pong::StateUpdate& update) {
  const std::string_view path = update.FieldPath;
  const std::string_view head = path.substr(0, path.find('.'));
  const std::string_view value = update.Value ? std::string_view(*update.Value) : "";
  if (head == "isPlayer1") {
    if (!value.empty()) is_player1_ = value[0] != 0;
  } else if (head == "All") {
    pong::GameState state;
    if (!pong::Decode(value, state)) {
      state_ = std::move(state);
      has_state_ = true;
    }
  } else if (head == "Ball") {
    pong::Ball ball;
    if (!pong::Decode(value, ball)) state_.Ball = ball;
  } else if (head == "Player1" || head == "Player2") {
    pong::Player player;
    if (!pong::Decode(value, player))
      (head == "Player1" ? state_.Player1 : state_.Player2) = player;
  } else if (head == "Winner") {
    state_.Winner = value;
  }
}

std::optional<pong::StateUpdate> PaddlePilot::Move(float elapsed) {
  if (!is_player1_ || !has_state_ || !state_.Winner.empty()) return std::nullopt;
  pong::Player& own = Own();
  const float gap = state_.Ball.Pos.Y - own.Pos.Y;
  if (std::abs(gap) < kDeadZone) return std::nullopt;
  const float reach = kPaddleSpeed * std::clamp(elapsed, 0.0f, kMaxStepTime);
  const float half = own.Size.Y / 2;
  const float y = std::clamp(own.Pos.Y + std::clamp(gap, -reach, reach), pong::negYBound + half,
                             pong::posYBound - half);
  if (y == own.Pos.Y) return std::nullopt;
  own.Pos.Y = y;
  auto value = pong::Encode(pong::Vector{0, y});
  if (value.error) return std::nullopt;
  return pong::StateUpdate{*is_player1_ ? "Player1.Pos" : "Player2.Pos", std::move(value.value)};
}

}  // namespace bot
