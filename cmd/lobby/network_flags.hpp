#pragma once

#include <optional>
#include <string>

#include "internal/network/connection.hpp"
#include "internal/support/error.hpp"

namespace lobby_main {

struct NetworkJoin {
  network::Settings settings;
  std::string host;
};

// The network from --network, --host-name and --network-creds: none without --network;
// the error, for "quarbel-lobby: <error>; try --help", never holds the password.
support::Result<std::optional<NetworkJoin>> NetworkFrom(const std::string& url,
                                                        const std::string& host,
                                                        const std::string& creds);

}  // namespace lobby_main
