#pragma once

#include <optional>
#include <string>

#include "internal/support/error.hpp"

namespace store {

// Where the servers keep their database unless told: $XDG_STATE_HOME/quarbel/quarbel.db, or
// ~/.local/state/quarbel/quarbel.db when XDG_STATE_HOME is unset or not absolute. An error
// when neither variable gives an absolute folder.
support::Result<std::string> DefaultPath();

// The database a server keeps for `--db VALUE`: none for "off", the default path (its
// missing folders made) for "", else VALUE as it is.
inline constexpr const char* kNoDatabase = "off";
support::Result<std::optional<std::string>> ChoosePath(const std::string& flag);

// Makes the folders above `path` that are missing, readable only by their owner.
support::Error MakeParentFolders(const std::string& path);

}  // namespace store
