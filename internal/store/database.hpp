#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/support/error.hpp"

namespace store {

// How long a statement waits for another process's lock (the lobby and the game server share
// one file) before it reports the database busy.
inline constexpr int kBusyTimeoutMs = 2000;

class Statement;

// One open SQLite database in WAL mode with the busy timeout set and the schema migrated.
// SQL text is only ever the program's own constants; every outside value is bound to a
// statement's parameter, so a name can never change what a statement does.
class Database {
 public:
  // Opens `path`, creating the file (not its folder) when missing, and migrates it.
  static support::Result<std::unique_ptr<Database>> Open(const std::string& path);
  // Opens without migrating: for tests that build an older schema by hand.
  static support::Result<std::unique_ptr<Database>> OpenBare(const std::string& path);

  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // Runs constant SQL that takes no parameters, possibly several statements.
  support::Error Execute(const char* sql);
  support::Result<Statement> Prepare(const char* sql);
  // The error for the last failed call, as "what: sqlite's message".
  support::Error Fault(std::string_view what) const;

  sqlite3* handle() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// A prepared statement; parameters are numbered from 1, columns from 0.
class Statement {
 public:
  Statement() = default;  // prepares nothing; made by Database::Prepare
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  Statement& Bind(int index, std::string_view text);
  Statement& Bind(int index, std::int64_t number);
  Statement& BindNull(int index);

  enum class Step { kRow, kDone };
  // The next row, or done; an error says what failed (busy, read-only, full, corrupt).
  support::Result<Step> Next();
  // Runs a statement that returns no rows to its end.
  support::Error Run();
  // Makes it ready to run again with new parameters.
  void Reset();

  std::int64_t Integer(int column) const;
  std::string Text(int column) const;
  bool IsNull(int column) const;

 private:
  friend class Database;
  Statement(Database& db, sqlite3_stmt* statement) : db_(&db), statement_(statement) {}

  Database* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
  support::Error bind_error_;
};

// BEGIN IMMEDIATE ... COMMIT: takes the write lock at once, so the transaction cannot fail
// half-way for a lock another process holds. Rolled back unless Commit succeeded.
class Transaction {
 public:
  static support::Result<Transaction> Begin(Database& db);
  Transaction() = default;  // holds nothing
  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  support::Error Commit();

 private:
  explicit Transaction(Database& db) : db_(&db) {}
  void Rollback();
  Database* db_ = nullptr;
};

}  // namespace store
