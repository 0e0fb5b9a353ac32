#include "internal/network/network_join.hpp"

#include "internal/match/host_name.hpp"
#include "internal/network/credentials.hpp"
#include "internal/network/server_list.hpp"

namespace network {

support::Result<std::optional<Join>> JoinFrom(const std::string& program, const std::string& url,
                                              const std::string& host, const std::string& creds) {
  if (url.empty()) {
    if (!host.empty() || !creds.empty()) {
      return {{}, support::Error::New("--host-name and --network-creds need --network")};
    }
    return {};
  }
  if (const std::string_view problem = match::HostNameProblem(host); !problem.empty()) {
    return {{}, support::Error::New("--host-name: " + std::string(problem))};
  }
  support::Result<std::vector<std::string>> servers = ParseServerList(url);
  if (servers.error) return {{}, support::Error::New("--network: " + servers.error.Text())};
  Join join;
  join.settings.servers = std::move(servers.value);
  join.settings.name = program + " " + host;
  join.host = host;
  if (!creds.empty()) {
    support::Result<Credentials> read = ReadCredentials(creds, host);
    if (read.error) {
      return {{}, support::Error::New("--network-creds " + creds + ": " + read.error.Text())};
    }
    join.settings.credentials = std::move(read.value);
  }
  return {std::move(join), {}};
}

}  // namespace network
