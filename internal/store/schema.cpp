#include "internal/store/schema.hpp"

#include <string>

#include "internal/store/database.hpp"

namespace store {
namespace {

// Times are milliseconds since the Unix epoch. A game id may repeat: a game server run without
// the lobby seats whatever id its players bring. A match's names are as the players gave them;
// `winner` is the side (1 or 2, 0 when nobody won); `ending` says how it ended.
constexpr const char* kSteps[] = {
    R"sql(
CREATE TABLE matches (
  id INTEGER PRIMARY KEY,
  game_id TEXT NOT NULL,
  player1 TEXT NOT NULL,
  player2 TEXT NOT NULL,
  started_ms INTEGER NOT NULL,
  ended_ms INTEGER NOT NULL,
  score1 INTEGER NOT NULL,
  score2 INTEGER NOT NULL,
  winner INTEGER NOT NULL CHECK (winner IN (0, 1, 2)),
  ending TEXT NOT NULL
    CHECK (ending IN ('points', 'concession', 'disconnect', 'timeout', 'aborted')),
  ticks INTEGER NOT NULL,
  rated INTEGER NOT NULL CHECK (rated IN (0, 1))
);
CREATE INDEX matches_by_game ON matches (game_id);
CREATE INDEX matches_by_player1 ON matches (player1);
CREATE INDEX matches_by_player2 ON matches (player2);
CREATE TABLE ratings (
  name TEXT PRIMARY KEY,
  rating INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX ratings_by_rating ON ratings (rating DESC, name);
PRAGMA user_version = 1;
)sql",
    // Names that belong to a local account: `name_key` is the name's look-alike key, `name`
    // the name as first claimed, `uid` the owning account.
    R"sql(
CREATE TABLE names (
  name_key TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  uid INTEGER NOT NULL,
  claimed_ms INTEGER NOT NULL
) WITHOUT ROWID;
PRAGMA user_version = 2;
)sql",
    // The network's results. `result_id` is a result's id in the network (none for a match
    // of a host not in one), so that no result is applied twice; `stream_position` the last
    // sequence of each stream applied, written in the transaction that applies it; `outbox`
    // the results of this host's matches waiting to be published, oldest first.
    R"sql(
ALTER TABLE matches ADD COLUMN result_id TEXT;
CREATE UNIQUE INDEX matches_by_result ON matches (result_id);
CREATE TABLE stream_position (
  stream TEXT PRIMARY KEY,
  sequence INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE outbox (
  id INTEGER PRIMARY KEY,
  result_id TEXT NOT NULL UNIQUE,
  body TEXT NOT NULL
);
PRAGMA user_version = 3;
)sql",
};

}  // namespace

std::span<const char* const> MigrationSteps() {
  return kSteps;
}

int LatestVersion() {
  return static_cast<int>(std::size(kSteps));
}

support::Result<int> VersionOf(Database& db) {
  support::Result<Statement> pragma = db.Prepare("PRAGMA user_version");
  if (pragma.error) return {0, pragma.error};
  const support::Result<Statement::Step> row = pragma.value.Next();
  if (row.error) return {0, row.error};
  return {static_cast<int>(pragma.value.Integer(0)), {}};
}

support::Error Migrate(Database& db, int target) {
  // Up to date, as at nearly every start: no write lock is taken, so a reader such as --top
  // works on a file it may not write.
  if (const support::Result<int> version = VersionOf(db);
      !version.error && version.value == target) {
    return {};
  }
  for (;;) {
    // The version is read inside the write transaction: the lobby and the game server may
    // start together on a new file, and only one of them applies each step.
    support::Result<Transaction> transaction = Transaction::Begin(db);
    if (transaction.error) return transaction.error;
    const support::Result<int> version = VersionOf(db);
    if (version.error) return version.error;
    if (version.value > LatestVersion()) {
      return support::Error::New("the database's schema version " + std::to_string(version.value) +
                                 " is newer than this program's " +
                                 std::to_string(LatestVersion()));
    }
    if (version.value >= target) return {};
    if (support::Error error = db.Execute(kSteps[version.value])) return error;
    if (support::Error error = transaction.value.Commit()) return error;
  }
}

}  // namespace store
