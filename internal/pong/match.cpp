#include "internal/pong/match.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "internal/pong/pong.hpp"

namespace pong {
namespace {

constexpr float kPaddleX = 90;          // units from the middle to each paddle's centre
constexpr float kPaddleWidth = 2;       // units along X
constexpr float kMaxServeSlope = 0.5f;  // |Vel.Y| / |Vel.X| at most, when served
constexpr float kSpeedUp = 1.05f;       // factor on |Vel.X| at each paddle hit
constexpr float kMaxSpeedX = 150;       // units/s; keeps the ball followable
constexpr float kSpin = 6;              // units/s of Vel.Y per unit off the paddle's centre
constexpr float kMaxSpeedY = 90;        // units/s
constexpr float kServePause = 1;        // seconds the ball rests before each serve
constexpr float kMaxTravel = 1;         // units per sub-step, less than a paddle's height

// -1 for the paddle on the left (Player1), +1 for the one on the right.
float SignOf(Side side) {
  return side == Side::Player1 ? -1.0f : 1.0f;
}

std::shared_ptr<const pong::ScoreTable> ZeroScore() {
  return std::make_shared<const pong::ScoreTable>(pong::ScoreTable{
      {std::string(NameOf(Side::Player1)), 0}, {std::string(NameOf(Side::Player2)), 0}});
}

std::string TargetText(int points) {
  return "First to " + std::to_string(points) + (points == 1 ? " point" : " points");
}

}  // namespace

std::string_view NameOf(Side side) {
  return side == Side::Player1 ? "Player1" : "Player2";
}

Side Other(Side side) {
  return side == Side::Player1 ? Side::Player2 : Side::Player1;
}

std::string_view DescribeVerdict(Verdict verdict) {
  switch (verdict) {
    case Verdict::kApplied:
      return "applied";
    case Verdict::kNotYours:
      return "not the sender's to change";
    case Verdict::kBadValue:
      return "bad value";
    case Verdict::kUnknown:
      return "unknown field path";
    case Verdict::kMatchOver:
      return "match is over";
  }
  return "unknown verdict";
}

std::string LeaveMessage(std::string_view name) {
  return std::string(name) + " left the game";
}

Match::Match(int points_to_win, RandomSource random, const Pace& pace)
    : points_to_win_(points_to_win),
      serve_speed_(static_cast<float>(pace.serve_speed)),
      random_(std::move(random)),
      limit1_(static_cast<float>(pace.paddle_speed)),
      limit2_(static_cast<float>(pace.paddle_speed)),
      serve_in_(kServePause) {
  const pong::Vector size{kPaddleWidth, static_cast<float>(pace.paddle_size)};
  state_.Message = TargetText(points_to_win);
  state_.Score = ZeroScore();
  state_.Player1.Pos = {-kPaddleX, 0};
  state_.Player1.Size = size;
  state_.Player2.Pos = {kPaddleX, 0};
  state_.Player2.Size = size;
  serve_toward_ = random_() < 0.5f ? Side::Player1 : Side::Player2;
}

Match::Match(int points_to_win, RandomSource random, pong::GameState state, const Pace& pace)
    : points_to_win_(points_to_win),
      serve_speed_(static_cast<float>(pace.serve_speed)),
      random_(std::move(random)),
      limit1_(static_cast<float>(pace.paddle_speed)),
      limit2_(static_cast<float>(pace.paddle_speed)),
      state_(std::move(state)),
      serve_in_(0),
      serve_toward_(Side::Player1) {
  if (!state_.Score) state_.Score = ZeroScore();
}

void Match::Step(float dt) {
  if (Over() || !(dt > 0)) return;
  limit1_.Refill(dt);
  limit2_.Refill(dt);
  if (serve_in_ > 0) {
    serve_in_ -= dt;
    if (serve_in_ > 0) return;
    dt = -serve_in_;
    serve_in_ = 0;
    Serve();
  }
  Advance(dt);
}

void Match::Advance(float dt) {
  pong::Ball& ball = state_.Ball;
  const float longest = std::max(std::fabs(ball.Vel.X), std::fabs(ball.Vel.Y)) * dt;
  const int steps = std::max(1, static_cast<int>(std::ceil(longest / kMaxTravel)));
  const float h = dt / static_cast<float>(steps);
  for (int i = 0; i < steps; ++i) {
    const float previous_x = ball.Pos.X;
    ball.Pos.X += ball.Vel.X * h;
    ball.Pos.Y += ball.Vel.Y * h;
    if (ball.Pos.Y > pong::posYBound) {
      ball.Pos.Y = 2 * pong::posYBound - ball.Pos.Y;
      ball.Vel.Y = -std::fabs(ball.Vel.Y);
    } else if (ball.Pos.Y < pong::negYBound) {
      ball.Pos.Y = 2 * pong::negYBound - ball.Pos.Y;
      ball.Vel.Y = std::fabs(ball.Vel.Y);
    }
    for (Side side : {Side::Player1, Side::Player2}) {
      const float face = SignOf(side) * (kPaddleX - kPaddleWidth / 2);
      HitPaddle(PaddleOf(side), face, previous_x);
    }
    if (ball.Pos.X < pong::negXBound) return Score(Side::Player2);
    if (ball.Pos.X > pong::posXBound) return Score(Side::Player1);
  }
}

// Sends the ball back when it crossed the paddle's inner face within the paddle's reach; the
// further from the centre it hits, the steeper it leaves.
void Match::HitPaddle(const pong::Player& paddle, float face, float previous_x) {
  pong::Ball& ball = state_.Ball;
  const float toward = face < 0 ? -1.0f : 1.0f;
  const bool crossed = (previous_x - face) * toward <= 0 && (ball.Pos.X - face) * toward > 0;
  const float offset = ball.Pos.Y - paddle.Pos.Y;
  if (!crossed || std::fabs(offset) > paddle.Size.Y / 2) return;
  ball.Pos.X = 2 * face - ball.Pos.X;
  ball.Vel.X = -toward * std::min(std::fabs(ball.Vel.X) * kSpeedUp, kMaxSpeedX);
  ball.Vel.Y = std::clamp(ball.Vel.Y + offset * kSpin, -kMaxSpeedY, kMaxSpeedY);
}

void Match::Score(Side scorer) {
  pong::ScoreTable table = *state_.Score;
  const std::int64_t points = ++table[std::string(NameOf(scorer))];
  state_.Score = std::make_shared<const pong::ScoreTable>(std::move(table));
  state_.Ball = {};
  const std::string& name = names_[scorer == Side::Player1 ? 0 : 1];
  if (points >= points_to_win_) {
    const auto other_points = state_.Score->find(std::string(NameOf(Other(scorer))));
    const std::int64_t other = other_points == state_.Score->end() ? 0 : other_points->second;
    return Finish(scorer, name + " wins " + std::to_string(points) + "-" + std::to_string(other));
  }
  state_.Message = name + " scores";
  serve_toward_ = Other(scorer);
  serve_in_ = kServePause;
}

void Match::Serve() {
  const float slope = (random_() * 2 - 1) * kMaxServeSlope;
  state_.Ball.Vel = {SignOf(serve_toward_) * serve_speed_, slope * serve_speed_};
}

void Match::Name(std::string player1, std::string player2) {
  names_ = {std::move(player1), std::move(player2)};
}

void Match::Finish(Side winner, std::string message) {
  state_.Winner = NameOf(winner);
  state_.Message = std::move(message);
  state_.Ball.Vel = {};
}

Verdict Match::Apply(Side from, const pong::StateUpdate& update) {
  if (Over()) return Verdict::kMatchOver;
  const std::string_view path = update.FieldPath;
  if (path == std::string(NameOf(from)) + ".Pos") {
    pong::Player& paddle = PaddleOf(from);
    pong::Vector wanted = paddle.Pos;
    if (!update.Value || pong::Decode(*update.Value, wanted)) return Verdict::kBadValue;
    const float reach = paddle.Size.Y / 2;
    const float inside = std::clamp(wanted.Y, pong::negYBound + reach, pong::posYBound - reach);
    paddle.Pos.Y = LimitOf(from).Move(paddle.Pos.Y, inside);
    return Verdict::kApplied;
  }
  if (path == std::string(NameOf(Other(from))) + ".Pos") return Verdict::kNotYours;
  if (path == "Winner") {
    // A player can only give the match away, by naming the other as the winner.
    const std::string_view named = update.Value ? std::string_view(*update.Value) : "";
    if (named == NameOf(from)) return Verdict::kNotYours;
    if (named != NameOf(Other(from))) return Verdict::kBadValue;
    Finish(Other(from), names_[from == Side::Player1 ? 0 : 1] + " concedes");
    return Verdict::kApplied;
  }
  return Verdict::kUnknown;
}

void Match::Forfeit(Side leaver, std::string_view name) {
  if (Over()) return;
  Finish(Other(leaver), LeaveMessage(name));
}

pong::Player& Match::PaddleOf(Side side) {
  return side == Side::Player1 ? state_.Player1 : state_.Player2;
}

}  // namespace pong
