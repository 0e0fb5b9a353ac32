#include "internal/bot/paddle_pilot.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "internal/pong/pong.hpp"

namespace bot {
namespace {

// Sightings kept at most: a second and more of records at the game server's usual pace.
constexpr std::size_t kMaxSightings = 64;
// Units from the middle to the face of each paddle, where the ball meets it.
constexpr float kPaddleFace = 89;

// `y` folded back into the field, as a ball bounces off its top and bottom edges.
float Folded(float y) {
  const float height = static_cast<float>(pong::posYBound - pong::negYBound);
  float from_bottom = std::fmod(y - static_cast<float>(pong::negYBound), 2 * height);
  if (from_bottom < 0) from_bottom += 2 * height;
  if (from_bottom > height) from_bottom = 2 * height - from_bottom;
  return static_cast<float>(pong::negYBound) + from_bottom;
}

}  // namespace

PaddlePilot::PaddlePilot(const Skill& skill, std::uint32_t seed) : skill_(skill), random_(seed) {}

void PaddlePilot::Take(const pong::StateUpdate& update, float now) {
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
  if (has_state_ && (head == "All" || head == "Ball")) {
    sightings_.push_back({now, state_.Ball});
    if (sightings_.size() > kMaxSightings) sightings_.pop_front();
  }
}

std::optional<pong::Ball> PaddlePilot::Seen(float now) {
  const float when = now - skill_.reaction_seconds;
  // Keeps the newest sighting old enough to act on, and those after it.
  while (sightings_.size() > 1 && sightings_[1].at <= when) sightings_.pop_front();
  if (sightings_.empty() || sightings_.front().at > when) return std::nullopt;
  return sightings_.front().ball;
}

float PaddlePilot::Target(const pong::Ball& ball) {
  const float toward = *is_player1_ ? -1.0f : 1.0f;
  const bool coming = ball.Vel.X * toward > 0;
  if (coming && !ball_coming_) {
    aim_offset_ =
        std::uniform_real_distribution<float>(-skill_.aim_error, skill_.aim_error)(random_);
  }
  ball_coming_ = coming;
  // Shadows a ball that goes away, so it is never far from where the ball comes back.
  if (!coming) return ball.Pos.Y;
  const float face = toward * kPaddleFace;
  const float seconds = std::max(0.0f, (face - ball.Pos.X) / ball.Vel.X);
  return Folded(ball.Pos.Y + ball.Vel.Y * seconds) + aim_offset_;
}

std::optional<pong::StateUpdate> PaddlePilot::Move(float now) {
  const float elapsed = last_move_ ? now - *last_move_ : 0;
  last_move_ = now;
  if (!is_player1_ || !has_state_ || !state_.Winner.empty()) return std::nullopt;
  const std::optional<pong::Ball> ball = Seen(now);
  if (!ball) return std::nullopt;
  pong::Player& own = Own();
  const float gap = Target(*ball) - own.Pos.Y;
  if (std::abs(gap) < kDeadZone) return std::nullopt;
  const float reach = skill_.speed * std::clamp(elapsed, 0.0f, kMaxStepTime);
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
