#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "internal/pong/match.hpp"
#include "internal/pong/state.hpp"
#include "internal/support/error.hpp"

namespace game_server {

// One encoded record, shared by the queues of the players and spectators.
using Record = std::shared_ptr<const std::string>;

// Bytes; a client takes one read of at most this many as one record.
inline constexpr std::size_t kMaxRecordBytes = 512;

// "isPlayer1" with the first byte 1 for Player1 and 0 for Player2.
Record SeatRecord(pong::Side side);

// "All" carrying the whole state; fails if the state cannot be encoded or would not fit into
// kMaxRecordBytes.
support::Result<Record> WholeStateRecord(const pong::GameState& state);

// "Names" carrying the JSON object {"Player1":"ann","Player2":"bob"}: who plays which paddle.
// Fails if it would not fit into kMaxRecordBytes.
support::Result<Record> NamesRecord(std::string_view player1, std::string_view player2);

// "Message" carrying `text`, as a refusal's reason before the connection closes.
Record MessageRecord(std::string_view text);

}  // namespace game_server
