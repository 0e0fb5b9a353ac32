#pragma once

#include <chrono>
#include <vector>

#include "internal/pong/state.hpp"
#include "internal/server/game/records.hpp"

namespace game_server {

// What a player who waits for the other player of its game is sent at once: its seat, the
// field as the match will begin, so that a client draws the paddles, and whom it waits for.
std::vector<Record> WaitingRecords(const pong::GameState& start, pong::Side side);

// The last record to a player whom nobody joined within `waited`, before its connection closes.
Record TimeoutRecord(std::chrono::seconds waited);

}  // namespace game_server
