#include "internal/network/host_name.hpp"

namespace network {

std::string_view HostNameProblem(std::string_view name) {
  if (name.empty() || name.size() > kMaxHostNameBytes) return "a host name is 1 to 20 bytes long";
  if (name.front() == '-') return "a host name must not start with -";
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
      return "a host name holds only lowercase letters, digits and -";
    }
  }
  return {};
}

}  // namespace network
