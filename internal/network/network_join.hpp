#pragma once

#include <optional>
#include <string>

#include "internal/network/connection.hpp"
#include "internal/support/error.hpp"

namespace network {

// How a server joins the network, from its --network, --host-name and --network-creds: none
// without --network. `program` names the server to the NATS servers ("quarbel-game tilde").
// The error, for "<program>: <error>; try --help", never holds the password.
struct Join {
  Settings settings;
  std::string host;
};

support::Result<std::optional<Join>> JoinFrom(const std::string& program, const std::string& url,
                                              const std::string& host, const std::string& creds);

}  // namespace network
