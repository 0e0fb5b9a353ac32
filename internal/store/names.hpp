#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "internal/support/error.hpp"

namespace store {

class Database;

// Names that belong to local accounts. A name is stored under each of its look-alike keys
// (the caller's forms of the name, say its skeleton and its folded skeleton), so a name and
// every look-alike of it have one owner: a name is owned when any of its keys is.

// The account that owns a name with any of `keys`, if any.
support::Result<std::optional<std::uint32_t>> OwnerOf(Database& db,
                                                      std::span<const std::string> keys);

// Gives the name, under all its `keys`, to `uid` unless an account owns any of them already;
// returns the owner after the call (`uid` when the name is now or was already its). `name` is
// kept as shown. All or nothing, in one transaction.
support::Result<std::uint32_t> Claim(Database& db, std::span<const std::string> keys,
                                     std::string_view name, std::uint32_t uid, std::int64_t now_ms);

// How many names `uid` owns.
support::Result<std::size_t> NamesOf(Database& db, std::uint32_t uid);

// Frees the name with any of `keys`; false when nobody owned it.
support::Result<bool> Release(Database& db, std::span<const std::string> keys);

}  // namespace store
