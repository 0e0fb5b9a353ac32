/*
 * Turns each finished match into the network's form of its result, hands that to the database as a
 * job and holds the match in pending_ until it may be reported. Record starts both; the entry then
 * leaves through Tell, called by Applied with the match as the stream returned it, or without one
 * by the entry's timer or by a later Record. Tell takes the entry out of pending_, so whichever
 * caller comes first decides whether the report carries new ratings.
 */
#include "internal/server/game/network_recorder.hpp"

#include <utility>

#include "internal/program/log.hpp"
#include "internal/server/game/random_hex.hpp"
#include "internal/server/game/recorder.hpp"
#include "internal/store/network_results.hpp"

namespace game_server {
namespace {

// Bounds what one host keeps waiting for the stream; past it the oldest is told at once.
constexpr std::size_t kMaxPending = 10000;

std::string NewResultId(std::string_view host) {
  return std::string(host) + "-" + RandomHex(2);
}

std::string NetworkNameOf(const std::string& name, std::string_view host) {
  // A relayed player comes with its network name; this host's own players have no '@'.
  return name.find('@') == std::string::npos ? store::NetworkName(name, host) : name;
}

}  // namespace

store::NetworkResult NetworkResultOf(const match::MatchResult& result,
                                     const std::array<server_link::Seat, 2>& seats,
                                     std::string_view host, std::string id) {
  const store::MatchRecord record = RecordOf(result, seats);
  store::NetworkResult out;
  out.id = std::move(id);
  out.host = std::string(host);
  out.game_id = result.game_id;
  out.player1 = {NetworkNameOf(result.names[0], host), result.score[0]};
  out.player2 = {NetworkNameOf(result.names[1], host), result.score[1]};
  out.started_ms = record.started_ms;
  out.ended_ms = record.ended_ms;
  // Winners are numbered from 1 here, while the match counts seats from 0: seat 1 winning gives 2,
  // and 0 is left to mean no winner.
  out.winner = record.winner.value_or(0);
  out.ending = std::string(store::EndingName(record.ending));
  out.ticks = record.ticks;
  out.rated = store::IsRated(record) ? 1 : 0;
  return out;
}

NetworkRecorder::NetworkRecorder(asio::io_context& io, server_database::IoWorker& database,
                                 std::string host, std::function<void()> published, Report report)
    : io_(io),
      database_(database),
      host_(std::move(host)),
      published_(std::move(published)),
      report_(std::move(report)) {}

void NetworkRecorder::Record(match::MatchResult result,
                             const std::array<server_link::Seat, 2>& seats) {
  store::NetworkResult out = NetworkResultOf(result, seats, host_, NewResultId(host_));
  program::LogInfo("result queued", {{"game", result.game_id}, {"id", out.id}});
  store::Job job;
  job.keep = true;  // kept in memory while the database cannot take it
  // The job and its reply use `this`, so the recorder has to outlive them. published_ is given
  // back as the reply and not called in the job, and a failed write returns its error with no
  // publishing.
  job.run = [out = std::move(out), this](store::Database& db) -> support::Result<store::Reply> {
    if (support::Error error = store::QueueOutgoing(db, out)) return {{}, error};
    return {[this] { published_(); }, {}};
  };
  database_.Submit(std::move(job));

  if (pending_.size() >= kMaxPending) Tell(pending_.begin()->first, nullptr);
  const std::string game_id = result.game_id;
  Pending& pending = pending_[game_id];
  if (pending.timer) Tell(game_id, nullptr);  // the same id again: the earlier one is told
  // Tell erases the entry, which would leave `pending` dangling, so the slot is looked up, and if
  // need be created, once more.
  Pending& fresh = pending_[game_id];
  fresh.result = std::move(result);
  fresh.timer = std::make_unique<asio::steady_timer>(io_, kReportWait);
  // Tell cancels the timer, which ends the wait with an error; a wait that ran out carries none
  // and reports the match without new ratings.
  fresh.timer->async_wait([this, game_id](const asio::error_code& error) {
    if (!error) Tell(game_id, nullptr);
  });
}

void NetworkRecorder::Applied(const std::vector<store::RecordedMatch>& matches) {
  for (const store::RecordedMatch& match : matches) Tell(match.match.game_id, &match);
}

void NetworkRecorder::Tell(const std::string& game_id, const store::RecordedMatch* applied) {
  const auto found = pending_.find(game_id);
  if (found == pending_.end()) return;  // told already
  match::MatchResult result = std::move(found->second.result);
  found->second.timer->cancel();
  pending_.erase(found);
  // Both ratings are needed. An applied match lacking either keeps the ratings the result came
  // with and is still reported.
  if (applied && applied->rating1 && applied->rating2) {
    result.ratings = {applied->rating1, applied->rating2};
  }
  if (!applied) {
    program::LogWarn("result told before the network applied it", {{"game", game_id}});
  } else {
    program::LogInfo("recorded", {{"game", game_id},
                                  {"rated", result.ratings[0] ? "yes" : "no"},
                                  {"rating1", result.ratings[0] ? result.ratings[0]->after : 0},
                                  {"rating2", result.ratings[1] ? result.ratings[1]->after : 0}});
  }
  report_(std::move(result));
}

}  // namespace game_server
