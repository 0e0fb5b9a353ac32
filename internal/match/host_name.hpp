#pragma once

#include <cstddef>
#include <string_view>

namespace match {

// A host's name in the network, as it shows after a remote player's "@": 1 to 20 bytes of
// lowercase letters, digits and '-', not starting with '-'. It is one token of every subject
// the host speaks on, so it can hold no '.', '*' or '>'. The lobbies, the link and the results
// all hold names to this one rule.
inline constexpr std::size_t kMaxHostNameBytes = 20;

// Why `name` is no host name, or empty when it is one.
constexpr std::string_view HostNameProblem(std::string_view name) {
  if (name.empty() || name.size() > kMaxHostNameBytes) return "a host name is 1 to 20 bytes long";
  if (name.front() == '-') return "a host name must not start with -";
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
      return "a host name holds only lowercase letters, digits and -";
    }
  }
  return {};
}

}  // namespace match
