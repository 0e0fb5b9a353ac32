/*
 * Turns a finished match into a history record and hands the writing of it to the database worker.
 * RecordOf joins the result with the two seats; Record then wraps that record in a kept job, whose
 * `run` gives back either an error or a reply that calls `done`.
 */
#include "internal/server/game/recorder.hpp"

#include "internal/store/spool.hpp"

#include <chrono>
#include <utility>

namespace game_server {
namespace {

std::int64_t UnixMs(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

}  // namespace

store::MatchRecord RecordOf(const match::MatchResult& result,
                            const std::array<server_link::Seat, 2>& seats) {
  store::MatchRecord record;
  record.game_id = result.game_id;
  record.player1 = {result.names[0], static_cast<int>(result.score[0]), seats[0].owner_uid,
                    seats[0].house, seats[0].owned_elsewhere};
  record.player2 = {result.names[1], static_cast<int>(result.score[1]), seats[1].owner_uid,
                    seats[1].house, seats[1].owned_elsewhere};
  record.started_ms = UnixMs(result.started);
  record.ended_ms = UnixMs(result.ended);
  // One more than the side's value; without a winner the field keeps its default.
  if (result.winner) record.winner = static_cast<int>(*result.winner) + 1;
  record.ending = result.ending;
  record.ticks = static_cast<std::int64_t>(result.ticks);
  return record;
}

void Recorder::Record(store::MatchRecord match, Done done) {
  store::Job job;
  job.keep = true;
  // Made before `match` is moved into `run` below, which would leave nothing sound to write here.
  job.spool = store::SpoolLine(match);
  job.run = [match = std::move(match),
             done = std::move(done)](store::Database& db) -> support::Result<store::Reply> {
    support::Result<store::RecordedMatch> result = store::RecordMatch(db, match);
    if (result.error) return {{}, result.error};
    return {[done, result = std::move(result.value)] { done(result); }, {}};
  };
  database_.Submit(std::move(job));
}

}  // namespace game_server
