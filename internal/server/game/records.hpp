#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "internal/pong/state.hpp"
#include "internal/server/game/match.hpp"
#include "internal/support/error.hpp"

namespace game_server {

// One encoded record, shared by the queues of both players.
using Record = std::shared_ptr<const std::string>;

// Bytes; a client takes one read of at most this many as one record.
inline constexpr std::size_t kMaxRecordBytes = 512;

// "isPlayer1" with the first byte 1 for Player1 and 0 for Player2.
Record SeatRecord(Side side);

// "All" carrying the whole state; fails if the state cannot be encoded or would not fit into
// kMaxRecordBytes.
support::Result<Record> WholeStateRecord(const pong::GameState& state);

}  // namespace game_server
