#include "internal/network/subjects.hpp"

#include "internal/network/host_name.hpp"

namespace network {
namespace {

constexpr std::string_view kRoot = "quarbel.";

}  // namespace

std::string HostSubject(std::string_view host, std::string_view topic) {
  std::string subject(kRoot);
  subject += host;
  subject += '.';
  subject += topic;
  return subject;
}

std::string_view HostOfSubject(std::string_view subject) {
  if (!subject.starts_with(kRoot)) return {};
  subject.remove_prefix(kRoot.size());
  const auto dot = subject.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view host = subject.substr(0, dot);
  return HostNameProblem(host).empty() ? host : std::string_view();
}

std::vector<std::string> ResultStreamRights() {
  // The hub's JetStream (domain "hub"): the results' stream made if missing, read through a
  // consumer of the host's own, and acknowledged; nothing that alters or removes the stream.
  const std::string api = "$JS.hub.API.";
  return {api + "STREAM.CREATE." + std::string(kResultStreamName),
          api + "CONSUMER.CREATE." + std::string(kResultStreamName),
          api + "CONSUMER.CREATE." + std::string(kResultStreamName) + ".>",
          api + "CONSUMER.INFO." + std::string(kResultStreamName) + ".*",
          api + "CONSUMER.MSG.NEXT." + std::string(kResultStreamName) + ".*",
          api + "CONSUMER.DELETE." + std::string(kResultStreamName) + ".*",
          "$JS.ACK." + std::string(kResultStreamName) + ".>"};
}

Permissions HostPermissions(std::string_view host) {
  // Replies to requests come on inboxes, which the C client listens on as "_INBOX.<id>.*".
  std::vector<std::string> publish{HostSubject(host, ">")};
  for (std::string& right : ResultStreamRights()) publish.push_back(std::move(right));
  return {std::move(publish), {std::string(kEverySubject), "_INBOX.>"}};
}

Permissions HubHostPermissions(std::string_view host, const std::vector<std::string>& hosts) {
  Permissions permissions = HostPermissions(host);
  permissions.publish.front() = std::string(kEverySubject);
  for (const std::string& other : hosts) {
    if (other != host) permissions.publish_deny.push_back(HostSubject(other, ">"));
  }
  return permissions;
}

}  // namespace network
