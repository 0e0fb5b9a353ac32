#include "internal/server/game/recorder.hpp"

#include <utility>

namespace game_server {

Recorder::Recorder(asio::io_context& io, std::string path, OnRecorded on_recorded)
    : on_recorded_(std::move(on_recorded)),
      waker_(io, [this] { worker_.RunReplies(); }),
      worker_(std::move(path), [this] { waker_.Wake(); }) {}

void Recorder::Record(store::MatchRecord match) {
  store::Job job;
  job.keep = true;
  job.run = [this, match = std::move(match)](store::Database& db) -> support::Result<store::Reply> {
    support::Result<store::MatchResult> result = store::RecordMatch(db, match);
    if (result.error) return {{}, result.error};
    return {[this, result = std::move(result.value)] { on_recorded_(result); }, {}};
  };
  worker_.Submit(std::move(job));
}

}  // namespace game_server
