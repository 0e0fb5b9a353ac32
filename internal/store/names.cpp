#include "internal/store/names.hpp"

#include <sqlite3.h>

#include "internal/store/database.hpp"

namespace store {

support::Result<std::optional<std::uint32_t>> OwnerOf(Database& db, std::string_view key) {
  support::Result<Statement> query = db.Prepare("SELECT uid FROM names WHERE name_key = ?1");
  if (query.error) return {std::nullopt, query.error};
  const support::Result<Statement::Step> row = query.value.Bind(1, key).Next();
  if (row.error) return {std::nullopt, row.error};
  if (row.value == Statement::Step::kDone) return {std::nullopt, {}};
  return {static_cast<std::uint32_t>(query.value.Integer(0)), {}};
}

support::Result<std::uint32_t> Claim(Database& db, std::string_view key, std::string_view name,
                                     std::uint32_t uid, std::int64_t now_ms) {
  support::Result<Transaction> transaction = Transaction::Begin(db);
  if (transaction.error) return {0, transaction.error};
  support::Result<Statement> insert = db.Prepare(
      "INSERT INTO names (name_key, name, uid, claimed_ms) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (name_key) DO NOTHING");
  if (insert.error) return {0, insert.error};
  if (support::Error error = insert.value.Bind(1, key)
                                 .Bind(2, name)
                                 .Bind(3, std::int64_t{uid})
                                 .Bind(4, now_ms)
                                 .Run()) {
    return {0, error};
  }
  const support::Result<std::optional<std::uint32_t>> owner = OwnerOf(db, key);
  if (owner.error) return {0, owner.error};
  if (support::Error error = transaction.value.Commit()) return {0, error};
  return {owner.value.value_or(uid), {}};
}

support::Result<bool> Release(Database& db, std::string_view key) {
  support::Result<Statement> remove = db.Prepare("DELETE FROM names WHERE name_key = ?1");
  if (remove.error) return {false, remove.error};
  if (support::Error error = remove.value.Bind(1, key).Run()) return {false, error};
  return {sqlite3_changes(db.handle()) > 0, {}};
}

}  // namespace store
