#include "internal/server/game/records.hpp"

#include <utility>

#include "internal/pong/pong.hpp"

namespace game_server {

Record SeatRecord(Side side) {
  pong::StateUpdate update{"isPlayer1", std::string(1, side == Side::Player1 ? '\1' : '\0')};
  std::string bytes;
  pong::AppendEncoded(bytes, update);  // cannot fail: no coordinates
  return std::make_shared<const std::string>(std::move(bytes));
}

support::Result<Record> WholeStateRecord(const pong::GameState& state) {
  support::Result<std::string> value = pong::Encode(state);
  if (value.error) return {nullptr, value.error};
  std::string bytes;
  bytes.reserve(kMaxRecordBytes);
  if (support::Error error = pong::AppendEncoded(bytes, {"All", std::move(value.value)})) {
    return {nullptr, error};
  }
  if (bytes.size() > kMaxRecordBytes) {
    return {nullptr, support::Error::New("state record of " + std::to_string(bytes.size()) +
                                         " bytes passes the limit of 512")};
  }
  return {std::make_shared<const std::string>(std::move(bytes)), {}};
}

}  // namespace game_server
