#pragma once

#include <string_view>

namespace network {

// A host's name in the network, as it shows after a remote player's "@": 1 to 20 bytes of
// lowercase letters, digits and '-', not starting with '-'. It is one token of every subject
// the host speaks on, so it can hold no '.', '*' or '>'.
inline constexpr std::size_t kMaxHostNameBytes = 20;

// Why `name` is no host name, or empty when it is one.
std::string_view HostNameProblem(std::string_view name);

}  // namespace network
