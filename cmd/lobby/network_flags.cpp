/*
 * Checks the three network flags together and builds what the lobby needs to join: servers, client
 * name, host name and, if a file is given, credentials. The first problem found is returned as an
 * error that names its flag.
 */
#include "cmd/lobby/network_flags.hpp"

#include "internal/network/credentials.hpp"
#include "internal/network/host_name.hpp"
#include "internal/network/server_list.hpp"

namespace lobby_main {

support::Result<std::optional<NetworkJoin>> NetworkFrom(const std::string& url,
                                                        const std::string& host,
                                                        const std::string& creds) {
  if (url.empty()) {
    if (!host.empty() || !creds.empty()) {
      return {{}, support::Error::New("--host-name and --network-creds need --network")};
    }
    // An empty optional without an error: no network was asked for.
    return {};
  }
  if (const std::string_view problem = network::HostNameProblem(host); !problem.empty()) {
    return {{}, support::Error::New("--host-name: " + std::string(problem))};
  }
  support::Result<std::vector<std::string>> servers = network::ParseServerList(url);
  if (servers.error) return {{}, support::Error::New("--network: " + servers.error.Text())};
  NetworkJoin join;
  join.settings.servers = std::move(servers.value);
  join.settings.name = "quarbel-lobby " + host;
  join.host = host;
  if (!creds.empty()) {
    // The host name goes along with the file, so it must have passed its own check above first.
    support::Result<network::Credentials> read = network::ReadCredentials(creds, host);
    if (read.error) {
      return {{}, support::Error::New("--network-creds " + creds + ": " + read.error.Text())};
    }
    join.settings.credentials = std::move(read.value);
  }
  return {std::move(join), {}};
}

}  // namespace lobby_main
