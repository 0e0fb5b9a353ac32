#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace network {

// nats-server configurations for a quarbel network: a hub of three clustered servers with
// JetStream, which every host's leaf dials, and that leaf. Each host has one NATS user, whose
// permissions (HostPermissions) say it speaks only on its own subjects; the hub holds only
// bcrypt hashes of the passwords.

inline constexpr int kHubServers = 3;
// Server i (0, 1, 2) of the hub listens on these plus i.
inline constexpr int kClientPort = 4222;
inline constexpr int kLeafPort = 7422;
inline constexpr int kClusterPort = 6222;
inline constexpr int kMonitorPort = 8222;  // on loopback only: it has no authorization

// A link that stops answering is given up after 3 unanswered pings 2 s apart, so a cut is
// noticed in seconds and the leaf dials again.
inline constexpr std::string_view kPing = "ping_interval: \"2s\"\nping_max: 3\n";

struct HostUser {
  std::string host;
  std::string password_hash;  // bcrypt
};

struct HubLayout {
  std::string address = "0.0.0.0";  // where clients and leaves reach the hub
  std::string store_dir;            // JetStream's data: a folder per server under it
  std::string users_file;           // the users, which each server's file includes
};

// Server `index`'s file.
std::string HubServerConfig(const HubLayout& layout, int index);
// The users file the three include.
std::string HubUsersConfig(const std::vector<HostUser>& users);

struct LeafLayout {
  std::string host;
  std::string password;          // the host's, in the clear: the leaf logs in to the hub with it
  std::string password_hash;     // the same, for the host's own processes logging in to the leaf
  std::vector<std::string> hub;  // the hub's leaf ports, "host:port"
  std::string listen = "127.0.0.1:4222";
  std::string monitor;  // "127.0.0.1:8222", or empty for none
};

std::string LeafConfig(const LeafLayout& layout);

}  // namespace network
