#include "internal/network/subjects.hpp"

#include "internal/match/host_name.hpp"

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
  return match::HostNameProblem(host).empty() ? host : std::string_view();
}

std::vector<std::string> ResultStreamRights() {
  // The hub's JetStream: the results' stream made if missing, read through a consumer of the
  // host's own, and acknowledged; nothing that alters or removes the stream. Through a leaf the
  // API is "$JS.hub.API"; the hub checks a client of its own against "$JS.API".
  const std::string stream(kResultStreamName);
  std::vector<std::string> rights;
  for (const std::string api : {"$JS.hub.API.", "$JS.API."}) {
    for (const std::string& call :
         {"STREAM.CREATE." + stream, "CONSUMER.CREATE." + stream,
          "CONSUMER.CREATE." + stream + ".>", "CONSUMER.INFO." + stream + ".*",
          "CONSUMER.MSG.NEXT." + stream + ".*", "CONSUMER.DELETE." + stream + ".*"}) {
      rights.push_back(api + call);
    }
  }
  rights.push_back("$JS.ACK." + stream + ".>");
  return rights;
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
