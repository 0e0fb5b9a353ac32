#include "internal/network/nats_config.hpp"

#include "internal/network/subjects.hpp"

namespace network {
namespace {

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string List(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += Quoted(items[i]);
  }
  return out + "]";
}

std::string UserEntry(std::string_view host, std::string_view hash,
                      const Permissions& permissions) {
  std::string publish = List(permissions.publish);
  if (!permissions.publish_deny.empty()) {
    publish = "{ allow: " + publish + ", deny: " + List(permissions.publish_deny) + " }";
  }
  return "    { user: " + Quoted(host) + ", password: " + Quoted(hash) +
         ",\n      permissions: { publish: " + publish +
         ", subscribe: " + List(permissions.subscribe) + " } }\n";
}

std::string Port(int base, int index) {
  return std::to_string(base + index);
}

}  // namespace

std::string HubServerConfig(const HubLayout& layout, int index) {
  const std::string name = "hub-" + std::to_string(index + 1);
  std::string routes;
  for (int i = 0; i < kHubServers; ++i) {
    if (i > 0) routes += ", ";
    routes += "\"nats-route://127.0.0.1:" + Port(kClusterPort, i) + "\"";
  }
  return "# quarbel network hub, server " + std::to_string(index + 1) + " of " +
         std::to_string(kHubServers) + "; written by quarbel-network hub-config\n" +
         "server_name: " + name + "\n" +
         "listen: " + Quoted(layout.address + ":" + Port(kClientPort, index)) + "\n" +
         "http: " + Quoted("127.0.0.1:" + Port(kMonitorPort, index)) + "\n" + std::string(kPing) +
         "jetstream { store_dir: " + Quoted(layout.store_dir + "/" + name) + ", domain: hub }\n" +
         "leafnodes { listen: " + Quoted(layout.address + ":" + Port(kLeafPort, index)) + " }\n" +
         "cluster {\n  name: quarbel\n  listen: " +
         Quoted("127.0.0.1:" + Port(kClusterPort, index)) + "\n  routes: [" + routes + "]\n}\n" +
         "include " + Quoted(layout.users_file) + "\n";
}

std::string HubUsersConfig(const std::vector<HostUser>& users) {
  std::string out =
      "# One NATS user per host of the quarbel network; written by quarbel-network hub-config\n"
      "authorization {\n  users: [\n";
  std::vector<std::string> hosts;
  for (const HostUser& user : users) hosts.push_back(user.host);
  for (const HostUser& user : users) {
    out += UserEntry(user.host, user.password_hash, HubHostPermissions(user.host, hosts));
  }
  return out + "  ]\n}\n";
}

std::string LeafConfig(const LeafLayout& layout) {
  std::vector<std::string> urls;
  for (const std::string& hub : layout.hub) {
    urls.push_back("nats-leaf://" + layout.host + ":" + layout.password + "@" + hub);
  }
  std::string out = "# The NATS leaf of quarbel host " + layout.host +
                    "; written by quarbel-network leaf-config\n" +
                    "server_name: " + Quoted(layout.host) + "\nlisten: " + Quoted(layout.listen) +
                    "\n";
  if (!layout.monitor.empty()) out += "http: " + Quoted(layout.monitor) + "\n";
  out += std::string(kPing);
  // The host's own processes log in as the host too, so that one of them that speaks for
  // another host is refused here already.
  out += "authorization {\n  users: [\n" +
         UserEntry(layout.host, layout.password_hash, HostPermissions(layout.host)) + "  ]\n}\n";
  out += "leafnodes {\n  reconnect: 1\n  remotes: [ { urls: " + List(urls) + " } ]\n}\n";
  return out;
}

}  // namespace network
