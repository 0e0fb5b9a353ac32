#include "internal/server/game/recorder.hpp"

#include <utility>

namespace game_server {

Recorder::Recorder(store::IoWorker& database, OnRecorded on_recorded)
    : database_(database), on_recorded_(std::move(on_recorded)) {}

void Recorder::Record(store::MatchRecord match) {
  store::Job job;
  job.keep = true;
  job.run = [this, match = std::move(match)](store::Database& db) -> support::Result<store::Reply> {
    support::Result<store::MatchResult> result = store::RecordMatch(db, match);
    if (result.error) return {{}, result.error};
    return {[this, result = std::move(result.value)] { on_recorded_(result); }, {}};
  };
  database_.Submit(std::move(job));
}

}  // namespace game_server
