/*
 * Turns the model's records into JSON and back. The JsonFields overloads list each record's keys
 * and members, and the Encode and Decode overloads pass the record on to the json functions, which
 * do the work. DecodesAsRecord builds on Decode and is in turn the test that RecordFramer gives to
 * its framer.
 */
#include "internal/pong/pong.hpp"

#include <tuple>

#include "internal/json/decode.hpp"
#include "internal/json/encode.hpp"

namespace pong {

// The JSON form of each record: its members in order, keyed by their own names. A player's
// client is not part of it.
static constexpr auto JsonFields(json::Type<Vector>) {
  return std::tuple{json::Field{"X", &Vector::X}, json::Field{"Y", &Vector::Y}};
}
static constexpr auto JsonFields(json::Type<Ball>) {
  return std::tuple{json::Field{"Pos", &Ball::Pos}, json::Field{"Vel", &Ball::Vel}};
}
static constexpr auto JsonFields(json::Type<Player>) {
  return std::tuple{json::Field{"Pos", &Player::Pos}, json::Field{"Size", &Player::Size}};
}
static constexpr auto JsonFields(json::Type<GameState>) {
  return std::tuple{
      json::Field{"Message", &GameState::Message}, json::Field{"Winner", &GameState::Winner},
      json::Field{"Score", &GameState::Score},     json::Field{"Player1", &GameState::Player1},
      json::Field{"Player2", &GameState::Player2}, json::Field{"Ball", &GameState::Ball}};
}
static constexpr auto JsonFields(json::Type<StateUpdate>) {
  // These keys are the form the other end of the connection reads, so renaming one changes the
  // protocol.
  return std::tuple{json::Field{"FieldPath", &StateUpdate::FieldPath},
                    json::Field{"Value", &StateUpdate::Value}};
}

support::Result<std::string> Encode(const StateUpdate& update) {
  // The keys and quotes, the path, and the base64 of the value.
  constexpr std::size_t kFrame = 32;
  // Base64 takes 4 characters for each started group of 3 bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
  // An absent value takes the 4 letters of null.
  const std::size_t value_size = update.Value ? (update.Value->size() + 2) / 3 * 4 : 4;
  // Without spaces, the keys, quotes and punctuation come to 27 characters, which fit in kFrame.
  // Characters of the path that need escaping are not counted.
  return json::Encode(update, kFrame + update.FieldPath.size() + value_size);
}
support::Result<std::string> Encode(const GameState& state) {
  return json::Encode(state);
}
support::Result<std::string> Encode(const Player& player) {
  return json::Encode(player);
}
support::Result<std::string> Encode(const Ball& ball) {
  return json::Encode(ball);
}
support::Result<std::string> Encode(const Vector& vector) {
  return json::Encode(vector);
}
support::Result<std::string> Encode(const ScoreTable& score) {
  return json::Encode(score);
}

support::Error AppendEncoded(std::string& out, const StateUpdate& update) {
  return json::AppendEncoded(out, update);
}

support::Error Decode(std::string_view json, StateUpdate& update) {
  return json::Decode(json, update);
}
support::Error Decode(std::string_view json, GameState& state) {
  return json::Decode(json, state);
}
support::Error Decode(std::string_view json, Player& player) {
  return json::Decode(json, player);
}
support::Error Decode(std::string_view json, Ball& ball) {
  return json::Decode(json, ball);
}
support::Error Decode(std::string_view json, Vector& vector) {
  return json::Decode(json, vector);
}
support::Error Decode(std::string_view json, std::shared_ptr<const ScoreTable>& score) {
  return json::Decode(json, score);
}

bool DecodesAsRecord(std::string_view json) {
  const std::size_t start = json.find_first_not_of(" \t\n\r");
  StateUpdate update;
  // Empty or blank input is turned away before json[start] is read. Decode reports failure as a
  // true error, hence the negation, and it fills a local update that is then dropped.
  return start != std::string_view::npos && json[start] == '{' && !Decode(json, update);
}

json::StreamFramer RecordFramer(std::size_t limit) {
  return json::StreamFramer(json::Layout::kValues, DecodesAsRecord, limit);
}

}  // namespace pong
