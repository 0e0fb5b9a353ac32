#pragma once

#include <functional>

#include "internal/store/history.hpp"
#include "internal/store/io_worker.hpp"

namespace game_server {

// Writes each finished match, and the ratings it moves, to the database on the database's own
// thread, so that no tick waits for the disk. A match that cannot be written yet is kept and
// written once the database takes it; then what was written comes back on the server's thread
// to `on_recorded`, once for each match.
class Recorder {
 public:
  using OnRecorded = std::function<void(const store::MatchResult&)>;

  Recorder(store::IoWorker& database, OnRecorded on_recorded);

  void Record(store::MatchRecord match);

 private:
  store::IoWorker& database_;
  OnRecorded on_recorded_;
};

}  // namespace game_server
