#pragma once

#include <span>

#include "internal/support/error.hpp"

namespace store {

class Database;

// The schema's history: step i takes a database at `PRAGMA user_version` i to i + 1, and
// sets the version itself. Steps are only ever appended, so any older file can be brought up.
std::span<const char* const> MigrationSteps();

// The version the program's statements expect.
int LatestVersion();

// The database's `PRAGMA user_version`.
support::Result<int> VersionOf(Database& db);

// Applies the steps the database lacks, up to `target` (the latest by default), each in its
// own transaction. A database newer than the program is an error: its statements might not fit.
support::Error Migrate(Database& db, int target = LatestVersion());

}  // namespace store
