#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <string>

#include "internal/program/waker.hpp"
#include "internal/store/history.hpp"
#include "internal/store/worker.hpp"

namespace game_server {

// Writes each finished match, and the ratings it moves, to the database on the database's own
// thread, so that no tick waits for the disk. A match that cannot be written yet is kept and
// written once the database takes it; then what was written comes back on the server's thread
// to `on_recorded`, once for each match.
class Recorder {
 public:
  using OnRecorded = std::function<void(const store::MatchResult&)>;

  Recorder(asio::io_context& io, std::string path, OnRecorded on_recorded);

  void Record(store::MatchRecord match);

 private:
  OnRecorded on_recorded_;
  program::Waker waker_;
  store::Worker worker_;  // after the waker, which it wakes until it has stopped
};

}  // namespace game_server
