#include "internal/pong/pong.hpp"

namespace pong {
namespace {
support::Error NotYet() {
  return support::Error::New("not yet");
}
}  // namespace

support::Result<std::string> Encode(const StateUpdate&) {
  return {{}, NotYet()};
}
support::Result<std::string> Encode(const GameState&) {
  return {{}, NotYet()};
}
support::Result<std::string> Encode(const Player&) {
  return {{}, NotYet()};
}
support::Result<std::string> Encode(const Ball&) {
  return {{}, NotYet()};
}
support::Result<std::string> Encode(const Vector&) {
  return {{}, NotYet()};
}
support::Result<std::string> Encode(const ScoreTable&) {
  return {{}, NotYet()};
}
support::Error AppendEncoded(std::string&, const StateUpdate&) {
  return NotYet();
}
support::Error Decode(std::string_view, StateUpdate&) {
  return NotYet();
}
support::Error Decode(std::string_view, GameState&) {
  return NotYet();
}
support::Error Decode(std::string_view, Player&) {
  return NotYet();
}
support::Error Decode(std::string_view, Ball&) {
  return NotYet();
}
support::Error Decode(std::string_view, Vector&) {
  return NotYet();
}
support::Error Decode(std::string_view, std::shared_ptr<const ScoreTable>&) {
  return NotYet();
}

}  // namespace pong
