#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/store/history.hpp"
#include "internal/support/error.hpp"

namespace store {

// Match records that could not be written when their server stopped, kept in a file beside
// the database ("quarbel.db.spool"), one JSON record a line, until the next start writes them.

// The spool file of the database at `database_path`.
std::string SpoolPath(const std::string& database_path);
// One record's line, without its line feed.
std::string SpoolLine(const MatchRecord& match);
support::Result<MatchRecord> FromSpoolLine(std::string_view line);

// Appends the lines to the spool file (made 0600 when new).
support::Error AppendToSpool(const std::string& database_path,
                             const std::vector<std::string>& lines);
// The records spooled for the database at `database_path`, the file then removed; none when
// there is no spool. A line that does not decode is skipped, and named in `skipped`.
std::vector<MatchRecord> TakeSpool(const std::string& database_path, std::size_t& skipped);

}  // namespace store
