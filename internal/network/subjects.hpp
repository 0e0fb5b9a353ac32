#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace network {

// Every subject of the network is "quarbel.<host>.<topic>": the host that speaks on it comes
// second, so NATS permissions can let each host speak only for itself ("quarbel.tilde.>")
// and hear everyone ("quarbel.>").
//
//   HostSubject("tilde", "lobby")        -> "quarbel.tilde.lobby"
//   HostOfSubject("quarbel.tilde.lobby") -> "tilde"
inline constexpr std::string_view kEverySubject = "quarbel.>";

std::string HostSubject(std::string_view host, std::string_view topic);
// The host a subject belongs to, or empty when it is no host's subject.
std::string_view HostOfSubject(std::string_view subject);

// The network's one stream of results, in the hub's JetStream: each host publishes its own on
// HostSubject(host, "result") and reads everyone's.
inline constexpr std::string_view kResultStreamName = "RESULTS";
inline constexpr std::string_view kJetStreamDomain = "hub";

// What one host's NATS user may do, as the hub and the host's own leaf enforce it.
struct Permissions {
  std::vector<std::string> publish;
  std::vector<std::string> subscribe;
  std::vector<std::string> publish_deny{};  // refused though `publish` allows it
};
Permissions HostPermissions(std::string_view host);
// The same at the hub, given every host of the network. A hub sends a leaf the interest of
// others only where the leaf's user may publish, and a subscription such as "quarbel.*.result"
// is no part of "quarbel.tilde.>": so there a host may publish on "quarbel.>" except on every
// other host's subjects, which the hub still refuses.
Permissions HubHostPermissions(std::string_view host, const std::vector<std::string>& hosts);

}  // namespace network
