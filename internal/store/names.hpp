#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "internal/support/error.hpp"

namespace store {

class Database;

// Names that belong to local accounts, looked up by the name's look-alike key, so that a name
// and its look-alikes have one owner.

// The account that owns the name with `key`, if any.
support::Result<std::optional<std::uint32_t>> OwnerOf(Database& db, std::string_view key);

// Gives the name with `key` to `uid` unless some account owns it already; returns the owner
// after the call (`uid` when the name is now or was already its). `name` is kept as shown.
support::Result<std::uint32_t> Claim(Database& db, std::string_view key, std::string_view name,
                                     std::uint32_t uid, std::int64_t now_ms);

// Frees the name with `key`; false when nobody owned it.
support::Result<bool> Release(Database& db, std::string_view key);

}  // namespace store
