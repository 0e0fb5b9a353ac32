#pragma once

#include <string>
#include <vector>

#include "internal/network/nats_config.hpp"
#include "internal/support/error.hpp"

// The files of `quarbel-network`: passwords and configurations, each written whole and
// readable by its owner alone (mode 0600), as they hold secrets or their hashes.

// The host's password from `path`, made (from getrandom) and written there first if the file
// does not exist, so that running hub-config again for a new host keeps the others' passwords.
support::Result<std::string> HostPassword(const std::string& path);

support::Result<std::string> ReadPassword(const std::string& path);

// Writes `text` to `path` through a temporary file beside it, so a reader never sees half.
support::Error WritePrivateFile(const std::string& path, const std::string& text);
