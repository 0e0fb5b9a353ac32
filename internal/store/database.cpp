/*
 * Wraps SQLite so that connections, statements and transactions are released by their destructors
 * and failures come back as values. A Database prepares Statements, which are bound, stepped with
 * Next or Run, and Reset before they are used again. Transaction rolls back on destruction unless
 * Commit has succeeded. Statements and transactions point at their Database, which has to stay
 * alive while they are used.
 */
#include "internal/store/database.hpp"

#include "internal/store/schema.hpp"

namespace store {
namespace {

support::Error SqliteError(sqlite3* db, std::string_view what) {
  // SQLite leaves the handle null when it cannot allocate one, and then there is no connection to
  // ask for a message.
  return support::Error::New(std::string(what) + ": " +
                             (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

support::Result<std::unique_ptr<Database>> Database::OpenBare(const std::string& path) {
  sqlite3* handle = nullptr;
  // No shared cache and no URI names: the path is a file name and nothing else.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int status = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  // Owned before the status is checked, because a failed open usually still yields a handle that
  // must be closed and that holds the error text.
  std::unique_ptr<Database> db(new Database(handle));
  if (status != SQLITE_OK) return {nullptr, db->Fault("cannot open " + path)};
  sqlite3_extended_result_codes(handle, 1);
  // Set before the first statement runs, so that switching the journal mode can already wait for
  // another connection's lock.
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  // In WAL mode NORMAL syncs at checkpoints, not at every commit: a crash of the program loses
  // nothing, a power cut at most the last results.
  if (support::Error error = db->Execute(
          "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;")) {
    return {nullptr, error};
  }
  return {std::move(db), {}};
}

support::Result<std::unique_ptr<Database>> Database::Open(const std::string& path) {
  support::Result<std::unique_ptr<Database>> db = OpenBare(path);
  if (db.error) return db;
  // On failure the connection closes as db goes out of scope, so callers never get a database with
  // an unfinished schema.
  if (support::Error error = Migrate(*db.value)) return {nullptr, error};
  return db;
}

Database::~Database() {
  // Accepts null after a failed open. If statements are still unfinalized, SQLite puts off the
  // real close until they are gone.
  sqlite3_close_v2(db_);
}

support::Error Database::Execute(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Fault("exec");
  return {};
}

support::Result<Statement> Database::Prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  // The -1 reads up to the terminating zero. Only the first statement in the text is compiled;
  // Execute runs several.
  if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
    return {{}, Fault("prepare")};
  }
  return {Statement(*this, statement), {}};
}

support::Error Database::Fault(std::string_view what) const {
  return SqliteError(db_, what);
}

// The source is left with a null statement, which its destructor can finalize without effect.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      statement_(std::exchange(other.statement_, nullptr)),
      bind_error_(std::move(other.bind_error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(statement_);
    db_ = other.db_;
    statement_ = std::exchange(other.statement_, nullptr);
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(statement_);
}

// Parameters count from 1. A failure is kept rather than returned, so calls can be chained; the
// first one is remembered and Next reports it.
Statement& Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT: sqlite copies the bytes, so the view need not outlive the call.
  if (sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK &&
      !bind_error_) {
    bind_error_ = db_->Fault("bind");
  }
  return *this;
}

Statement& Statement::Bind(int index, std::int64_t number) {
  if (sqlite3_bind_int64(statement_, index, number) != SQLITE_OK && !bind_error_) {
    bind_error_ = db_->Fault("bind");
  }
  return *this;
}

Statement& Statement::BindNull(int index) {
  if (sqlite3_bind_null(statement_, index) != SQLITE_OK && !bind_error_) {
    bind_error_ = db_->Fault("bind");
  }
  return *this;
}

support::Result<Statement::Step> Statement::Next() {
  // A statement with a failed bind is never stepped, as it would run with NULL in that place.
  if (bind_error_) return {Step::kDone, bind_error_};
  switch (sqlite3_step(statement_)) {
    case SQLITE_ROW:
      return {Step::kRow, {}};
    case SQLITE_DONE:
      return {Step::kDone, {}};
    default:
      return {Step::kDone, db_->Fault("step")};
  }
}

// Steps to the end and discards any rows, so it suits statements run for their effect.
support::Error Statement::Run() {
  for (;;) {
    const support::Result<Step> step = Next();
    if (step.error || step.value == Step::kDone) return step.error;
  }
}

void Statement::Reset() {
  sqlite3_reset(statement_);
  // sqlite3_reset keeps the bound values; clearing them stops one use's values from leaking into
  // the next.
  sqlite3_clear_bindings(statement_);
  bind_error_ = {};
}

std::int64_t Statement::Integer(int column) const {
  // A NULL column reads as 0; IsNull tells the two apart.
  return sqlite3_column_int64(statement_, column);
}

std::string Statement::Text(int column) const {
  // The text is fetched before its length, since the fetch may convert the value and change its
  // byte count. Using the length keeps zero bytes inside the text.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return bytes ? std::string(bytes,
                             static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
               : std::string();
}

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

support::Result<Transaction> Transaction::Begin(Database& db) {
  // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
  // halfway through, after reads that may be out of date.
  if (support::Error error = db.Execute("BEGIN IMMEDIATE")) return {{}, error};
  return {Transaction(db), {}};
}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this != &other) {
    // Ends the transaction held so far before taking over the other's; the source then has nothing
    // to roll back.
    Rollback();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Transaction::~Transaction() {
  Rollback();
}

support::Error Transaction::Commit() {
  // On failure db_ stays set, so the destructor still rolls back whatever is open. After a success
  // db_ is null and Commit must not be called again.
  if (support::Error error = db_->Execute("COMMIT")) return error;
  db_ = nullptr;
  return {};
}

void Transaction::Rollback() {
  // A failed COMMIT or step may already have ended the transaction; then there is nothing to do.
  // A ROLLBACK that fails leaves the transaction to SQLite, which ends it with the connection.
  if (db_ && !sqlite3_get_autocommit(db_->handle())) support::BestEffort(db_->Execute("ROLLBACK"));
  db_ = nullptr;
}

}  // namespace store
