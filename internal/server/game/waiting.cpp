#include "internal/server/game/waiting.hpp"

#include <string>

namespace game_server {

std::vector<Record> WaitingRecords(const pong::GameState& start, pong::Side side) {
  std::vector<Record> records = {SeatRecord(side)};
  // The start of a match holds no text a player chose, so it always fits.
  if (support::Result<Record> state = WholeStateRecord(start); !state.error) {
    records.push_back(state.value);
  }
  records.push_back(MessageRecord("Waiting for the other player of this game to join"));
  return records;
}

Record TimeoutRecord(std::chrono::seconds waited) {
  return MessageRecord("The other player did not join within " + std::to_string(waited.count()) +
                       " s, so this game is off");
}

}  // namespace game_server
