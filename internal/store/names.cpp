/*
 * Keeps which local account owns which name, with one row per look-alike key. Claim looks for an
 * owner through OwnerOf and inserts the missing rows inside one transaction, and Release deletes
 * rows by key in the same way. Since a name can have several rows, NamesOf counts distinct names
 * rather than rows.
 */
#include "internal/store/names.hpp"

#include <sqlite3.h>

#include "internal/store/database.hpp"

namespace store {

// Tries the keys in order and returns the owner of the first one found; with no keys there is no
// owner.
support::Result<std::optional<std::uint32_t>> OwnerOf(Database& db,
                                                      std::span<const std::string> keys) {
  support::Result<Statement> query = db.Prepare("SELECT uid FROM names WHERE name_key = ?1");
  if (query.error) return {std::nullopt, query.error};
  for (const std::string& key : keys) {
    // A statement that has been stepped must be reset before SQLite accepts new parameters, so
    // each round starts with this.
    query.value.Reset();
    const support::Result<Statement::Step> row = query.value.Bind(1, key).Next();
    if (row.error) return {std::nullopt, row.error};
    if (row.value == Statement::Step::kRow) {
      return {static_cast<std::uint32_t>(query.value.Integer(0)), {}};
    }
  }
  return {std::nullopt, {}};
}

support::Result<std::uint32_t> Claim(Database& db, std::span<const std::string> keys,
                                     std::string_view name, std::uint32_t uid,
                                     std::int64_t now_ms) {
  support::Result<Transaction> transaction = Transaction::Begin(db);
  if (transaction.error) return {0, transaction.error};
  // The lookup runs under the write lock that Begin took, so no other process can claim a key
  // between this check and the inserts.
  const support::Result<std::optional<std::uint32_t>> owner = OwnerOf(db, keys);
  if (owner.error) return {0, owner.error};
  if (owner.value) return {*owner.value, {}};  // nothing written; the rollback is harmless
  // The keys of one name may be equal, as in {"ann", "ann"}; the second insert then does nothing
  // instead of failing.
  support::Result<Statement> insert = db.Prepare(
      "INSERT INTO names (name_key, name, uid, claimed_ms) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (name_key) DO NOTHING");
  if (insert.error) return {0, insert.error};
  for (const std::string& key : keys) {
    insert.value.Reset();
    insert.value.Bind(1, key).Bind(2, name).Bind(3, std::int64_t{uid}).Bind(4, now_ms);
    if (support::Error error = insert.value.Run()) return {0, error};
  }
  if (support::Error error = transaction.value.Commit()) return {0, error};
  return {uid, {}};
}

support::Result<std::size_t> NamesOf(Database& db, std::uint32_t uid) {
  // A name claimed under "o'brien;--" and "obrien;--" has two rows but the same name column, and
  // counts once.
  support::Result<Statement> query =
      db.Prepare("SELECT COUNT(DISTINCT name) FROM names WHERE uid = ?1");
  if (query.error) return {0, query.error};
  const support::Result<Statement::Step> row = query.value.Bind(1, std::int64_t{uid}).Next();
  if (row.error) return {0, row.error};
  return {static_cast<std::size_t>(query.value.Integer(0)), {}};
}

support::Result<bool> Release(Database& db, std::span<const std::string> keys) {
  support::Result<Transaction> transaction = Transaction::Begin(db);
  if (transaction.error) return {false, transaction.error};
  support::Result<Statement> remove = db.Prepare("DELETE FROM names WHERE name_key = ?1");
  if (remove.error) return {false, remove.error};
  bool removed = false;
  for (const std::string& key : keys) {
    remove.value.Reset();
    if (support::Error error = remove.value.Bind(1, key).Run()) return {false, error};
    // sqlite3_changes speaks of the latest delete only, so it is read after each run and
    // accumulated. For {"ann", "ann"} the deletes change 1 and then 0 rows, and the answer stays
    // true.
    removed = removed || sqlite3_changes(db.handle()) > 0;
  }
  if (support::Error error = transaction.value.Commit()) return {false, error};
  return {removed, {}};
}

}  // namespace store
