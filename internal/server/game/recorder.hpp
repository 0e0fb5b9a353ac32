#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "internal/server/database/io_worker.hpp"
#include "internal/server/link/messages.hpp"
#include "internal/store/history.hpp"

namespace game_server {

// The history's record of a match's result; `seats` are the lobby's announcement of it
// (Player1 first): the accounts that own the names, where it knows them, and the house's bot.
store::MatchRecord RecordOf(const match::MatchResult& result,
                            const std::array<server_link::Seat, 2>& seats);

// Writes each finished match, and the ratings it moves, to the database on the database's own
// thread, so that no tick waits for the disk. A match that cannot be written yet is kept and
// written once the database takes it; then `done` runs on the server's thread with what was
// written, once for each match.
class Recorder {
 public:
  using Done = std::function<void(const store::RecordedMatch&)>;

  explicit Recorder(server_database::IoWorker& database) : database_(database) {}

  void Record(store::MatchRecord match, Done done);

 private:
  server_database::IoWorker& database_;
};

}  // namespace game_server
