#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "internal/server/database/io_worker.hpp"
#include "internal/server/link/messages.hpp"
#include "internal/store/history.hpp"

namespace game_server {

// The history's record of a match's result; `owners` are the accounts that own the players'
// names (Player1 first), where the lobby knows them.
store::MatchRecord RecordOf(const server_link::MatchResult& result,
                            const std::array<std::optional<std::uint32_t>, 2>& owners);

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
