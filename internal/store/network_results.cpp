/*
 * Records the network's results in a host's database and keeps the host's own results until they
 * are published. Incoming messages go through ApplyStreamed, which sorts them, skips what is
 * known, writes the rest as matches and stores the new position, all in one transaction. Outgoing
 * ones wait in the outbox table: QueueOutgoing adds a row, OutgoingResults reads the oldest, and
 * Published removes one by its row id.
 */
#include "internal/store/network_results.hpp"

#include <algorithm>

#include "internal/store/database.hpp"

namespace store {
namespace {

constexpr const char* kPositionOf = "SELECT sequence FROM stream_position WHERE stream = ?1";
// One row per stream: the first write inserts it, later ones overwrite its sequence.
constexpr const char* kSetPosition =
    "INSERT INTO stream_position (stream, sequence) VALUES (?1, ?2) "
    "ON CONFLICT (stream) DO UPDATE SET sequence = excluded.sequence";
constexpr const char* kKnownResult = "SELECT 1 FROM matches WHERE result_id = ?1";
constexpr const char* kQueue = "INSERT OR IGNORE INTO outbox (result_id, body) VALUES (?1, ?2)";
constexpr const char* kOutgoing = "SELECT id, result_id, body FROM outbox ORDER BY id LIMIT ?1";
constexpr const char* kPublished = "DELETE FROM outbox WHERE id = ?1";

// Needs a result whose ending has a known name and whose scores fit an int.
MatchRecord RecordOf(const NetworkResult& result, std::string_view local_host) {
  MatchRecord match;
  match.game_id = result.game_id;
  match.player1 = {
      LocalName(result.player1.name, local_host), static_cast<int>(result.player1.score), {}};
  match.player2 = {
      LocalName(result.player2.name, local_host), static_cast<int>(result.player2.score), {}};
  match.started_ms = result.started_ms;
  match.ended_ms = result.ended_ms;
  // A match nobody won leaves winner unset rather than storing 0.
  if (result.winner != 0) match.winner = static_cast<int>(result.winner);
  match.ending = *match::EndingFromName(result.ending);  // refused before it comes here if unknown
  match.ticks = result.ticks;
  return match;
}

// Only whether a row comes back matters. The query runs on the connection that writes, so it also
// finds a result recorded earlier in the same batch.
support::Result<bool> IsKnown(Database& db, const std::string& result_id) {
  support::Result<Statement> query = db.Prepare(kKnownResult);
  if (query.error) return {false, query.error};
  const support::Result<Statement::Step> row = query.value.Bind(1, result_id).Next();
  return {row.value == Statement::Step::kRow, row.error};
}

}  // namespace

support::Result<std::int64_t> AppliedSequence(Database& db, std::string_view stream) {
  support::Result<Statement> query = db.Prepare(kPositionOf);
  if (query.error) return {0, query.error};
  const support::Result<Statement::Step> row = query.value.Bind(1, stream).Next();
  if (row.error) return {0, row.error};
  // A stream without a row has applied nothing, and 0 makes 1 the next sequence expected.
  return {row.value == Statement::Step::kRow ? query.value.Integer(0) : 0, {}};
}

support::Result<AppliedBatch> ApplyStreamed(Database& db, std::string_view stream,
                                            std::span<const Streamed> batch,
                                            std::string_view local_host) {
  AppliedBatch applied;
  support::Result<Transaction> transaction = Transaction::Begin(db);
  if (transaction.error) return {{}, transaction.error};
  // Read inside the transaction: the position is this host's, whoever else writes the file.
  support::Result<std::int64_t> position = AppliedSequence(db, stream);
  if (position.error) return {{}, position.error};
  applied.position = position.value;
  // A message sent again comes among later ones: each is taken in its place.
  std::vector<const Streamed*> in_order;
  // Pointers into the caller's batch, so sorting moves no results and leaves the batch as it was.
  for (const Streamed& message : batch) in_order.push_back(&message);
  std::stable_sort(in_order.begin(), in_order.end(),
                   [](const Streamed* a, const Streamed* b) { return a->sequence < b->sequence; });
  for (const Streamed* message : in_order) {
    if (message->sequence <= applied.position) continue;  // applied before
    // From position 2, message 4 stops the batch because 3 has not come; message 7 marked
    // first_of_reader is taken, and the position jumps to 7.
    if (message->sequence != applied.position + 1 && !message->first_of_reader) {
      applied.gap = true;
      // Leaves the loop only: what was applied before the gap is still committed below.
      break;
    }
    // Moved before the result is looked at, so a refused message or a repeated id is passed too
    // and does not come up as a gap later.
    applied.position = message->sequence;
    if (!message->result) continue;
    const NetworkResult& result = *message->result;
    support::Result<bool> known = IsKnown(db, result.id);
    if (known.error) return {{}, known.error};
    if (known.value) continue;  // published twice: the first one counts
    support::Result<RecordedMatch> written =
        WriteMatch(db, RecordOf(result, local_host), result.rated == 1, result.id);
    if (written.error) return {{}, written.error};
    applied.recorded.push_back(std::move(written.value));
  }
  // Stored in the same transaction as the matches. Were it committed apart, a crash between the
  // two could leave matches recorded and the position behind them, or the reverse.
  support::Result<Statement> set = db.Prepare(kSetPosition);
  if (set.error) return {{}, set.error};
  if (support::Error error = set.value.Bind(1, stream).Bind(2, applied.position).Run()) {
    return {{}, error};
  }
  if (support::Error error = transaction.value.Commit()) return {{}, error};
  return {std::move(applied), {}};
}

// The body is encoded now and the first one kept stays: queueing the same id again is ignored and
// is no error.
support::Error QueueOutgoing(Database& db, const NetworkResult& result) {
  support::Result<Statement> insert = db.Prepare(kQueue);
  if (insert.error) return insert.error;
  return insert.value.Bind(1, result.id).Bind(2, EncodeResult(result)).Run();
}

support::Result<std::vector<Outgoing>> OutgoingResults(Database& db, int limit) {
  std::vector<Outgoing> waiting;
  support::Result<Statement> query = db.Prepare(kOutgoing);
  if (query.error) return {{}, query.error};
  // Refers to the statement held by query, which has to live as long as the loop; each Next moves
  // it one row on. SQLite reads a negative limit as no limit.
  Statement& row = query.value.Bind(1, std::int64_t{limit});
  for (;;) {
    const support::Result<Statement::Step> step = row.Next();
    // A failure halfway gives back no rows, not the ones read so far.
    if (step.error) return {{}, step.error};
    if (step.value == Statement::Step::kDone) break;
    waiting.push_back({row.Integer(0), row.Text(1), row.Text(2)});
  }
  return {std::move(waiting), {}};
}

// Takes the outbox row id from Outgoing, not the result id. A row already gone matches nothing.
support::Error Published(Database& db, std::int64_t row) {
  support::Result<Statement> remove = db.Prepare(kPublished);
  if (remove.error) return remove.error;
  return remove.value.Bind(1, row).Run();
}

}  // namespace store
