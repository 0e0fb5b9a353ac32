#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/support/error.hpp"

namespace store {
class Database;
}

namespace lobby_server {

// The keys under which a name is owned: both forms of its look-alike key, so that the owner of
// "ann" owns "Ann" and "аnn" too. An error when the Unicode library fails.
support::Result<std::vector<std::string>> OwnedNameKeys(std::string_view name);

// Frees `name` (and its look-alikes) for anyone; false when nobody owned it.
support::Result<bool> ReleaseName(store::Database& db, std::string_view name);

}  // namespace lobby_server
