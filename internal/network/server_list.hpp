#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/support/error.hpp"

namespace network {

// The NATS servers to dial: "nats://[user:password@]host:port", several separated by commas
// for a cluster. A password in the list is taken as it is and never shown: Redacted is how a
// server is named in the log.
//
//   ParseServerList("nats://tilde:pw@10.0.0.1:4222,nats://10.0.0.2:4222")
//     -> {"nats://tilde:pw@10.0.0.1:4222", "nats://10.0.0.2:4222"}
//   Redacted("nats://tilde:pw@10.0.0.1:4222") -> "nats://tilde:***@10.0.0.1:4222"
//
// The error says what is wrong without repeating the text, which may hold a password.
support::Result<std::vector<std::string>> ParseServerList(std::string_view list);

std::string Redacted(std::string_view url);

}  // namespace network
