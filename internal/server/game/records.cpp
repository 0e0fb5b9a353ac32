/*
 * Encodes what the server tells its clients into immutable strings that many queues can share. The
 * state and the names are first encoded as a value, then wrapped and measured by Fitting, and an
 * error at either step comes back with a null record. The seat and message records skip the
 * measuring and so return a plain Record.
 */
#include "internal/server/game/records.hpp"

#include <cassert>
#include <tuple>
#include <utility>

#include "internal/json/encode.hpp"
#include "internal/pong/pong.hpp"
#include "internal/server/game/player_names.hpp"

namespace game_server {
namespace {

// The record of `update`, if it can be encoded and fits into one client read.
support::Result<Record> Fitting(const pong::StateUpdate& update) {
  std::string bytes;
  bytes.reserve(kMaxRecordBytes);
  if (support::Error error = pong::AppendEncoded(bytes, update)) return {nullptr, error};
  // Measured on the whole record, after base64 has grown the value: 300 bytes of value already
  // take 400.
  if (bytes.size() > kMaxRecordBytes) {
    return {nullptr,
            support::Error::New(update.FieldPath + " record of " + std::to_string(bytes.size()) +
                                " bytes passes the limit of 512")};
  }
  return {std::make_shared<const std::string>(std::move(bytes)), {}};
}

}  // namespace

Record SeatRecord(pong::Side side) {
  // One raw byte, not the digit '1' or '0'.
  pong::StateUpdate update{"isPlayer1", std::string(1, side == pong::Side::Player1 ? '\1' : '\0')};
  std::string bytes;
  [[maybe_unused]] const support::Error error = pong::AppendEncoded(bytes, update);
  assert(!error);  // cannot fail: no coordinates
  return std::make_shared<const std::string>(std::move(bytes));
}

support::Result<Record> WholeStateRecord(const pong::GameState& state) {
  support::Result<std::string> value = pong::Encode(state);
  if (value.error) return {nullptr, value.error};
  return Fitting({"All", std::move(value.value)});
}

support::Result<Record> NamesRecord(std::string_view player1, std::string_view player2) {
  support::Result<std::string> value =
      json::Encode(PlayerNames{std::string(player1), std::string(player2)});
  if (value.error) return {nullptr, value.error};
  return Fitting({"Names", std::move(value.value)});
}

// The length of `text` is not checked here, so the caller has to keep it short.
Record MessageRecord(std::string_view text) {
  std::string bytes;
  [[maybe_unused]] const support::Error error =
      pong::AppendEncoded(bytes, {"Message", std::string(text)});
  assert(!error);  // cannot fail: no coordinates
  return std::make_shared<const std::string>(std::move(bytes));
}

}  // namespace game_server
