#pragma once

// Several hosts on one machine, for tests of the quarbel network. Each host is a network
// namespace of its own with its own NATS leaf; a hub namespace holds the hub's three
// clustered nats-servers (JetStream on). All of them meet on a bridge in the test's own
// private network (E2eTest), so no address or interface appears on the machine's network,
// and tests run side by side. Every process of the lab dies with the test, also when it
// fails or crashes; every wait is bounded.
//
//   class Network : public e2e::E2eTest {};
//   TEST_F(Network, ChatCrosses) {
//     lab::Lab net(state_folder(), {{"tilde"}, {"sdf", std::chrono::milliseconds(50)}},
//                  QUARBEL_NETWORK_BIN);
//     ASSERT_TRUE(net.ok());
//     e2e::PtyProcess lobby(net.Server("tilde", {QUARBEL_LOBBY_BIN, ...net.LobbyFlags("tilde")}));
//     net.Cut("tilde"); ... net.Heal("tilde");
//   }
//
// Addresses: the hub 10.77.0.1, host i 10.77.0.(10 + i). The hub's servers listen there on
// the ports of nats_config.hpp (clients 4222-4224, leaves 7422-7424); each host's leaf on its
// own 127.0.0.1:4222, with its monitoring on 127.0.0.1:8222.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/pty_process.hpp"
#include "tests/support/temp_folder.hpp"

namespace lab {

struct HostSpec {
  std::string name;
  // Added to the host's link each way (vde wirefilter) when not zero.
  std::chrono::milliseconds delay{0};
};

class Lab {
 public:
  // Builds the lab in `folder` (configurations, passwords, logs). `network_bin` is
  // quarbel-network, which writes the configurations. A step that fails records a test
  // failure and leaves ok() false.
  Lab(const e2e::TempFolder& folder, std::vector<HostSpec> hosts, std::string network_bin);
  Lab(const Lab&) = delete;
  Lab& operator=(const Lab&) = delete;
  ~Lab();

  bool ok() const { return ok_; }

  // `argv` run inside `host`'s namespace ("hub" for the hub's), dying with the test.
  std::vector<std::string> In(std::string_view host, std::vector<std::string> argv) const;
  // Options for a program in `host` whose standard error is kept in the lab's folder.
  e2e::PtyOptions Server(std::string_view host, std::vector<std::string> argv) const;

  std::string Address(std::string_view host) const;
  // The host's password file, which the host's processes log in to its leaf with.
  std::string PasswordFile(std::string_view host) const;
  // What a host's server joins the network with: its leaf, as the host.
  std::vector<std::string> NetworkFlags(std::string_view host) const;
  // The hub's servers, "nats://10.77.0.1:4222,..." (no password: give it as credentials).
  std::string HubUrls() const;

  // Drops all of `host`'s traffic to and from the others (nftables inside its namespace);
  // its own loopback keeps working.
  void Cut(std::string_view host);
  void Heal(std::string_view host);

  // Kills hub server `index` (0-2) at once, or starts it again on its own data.
  void KillHubServer(int index);
  void StartHubServer(int index);
  // Whether every running hub server reports healthy within `timeout`.
  bool HubHealthy(std::chrono::milliseconds timeout) const;
  // Whether `host`'s leaf has its link to the hub within `timeout`.
  bool LeafAttached(std::string_view host, std::chrono::milliseconds timeout) const;

 private:
  struct Host;

  const Host* Find(std::string_view name) const;
  bool Step(const std::vector<std::string>& argv);
  std::string Namespace(const e2e::PtyProcess& holder) const;
  bool MakeNamespace(std::unique_ptr<e2e::PtyProcess>& holder);
  bool Plug(Host& host, int index);
  bool StartLeaf(Host& host);

  const e2e::TempFolder& folder_;
  std::string network_bin_;
  bool ok_ = false;
  std::unique_ptr<e2e::PtyProcess> hub_holder_;
  std::vector<std::unique_ptr<Host>> hosts_;
  std::vector<std::unique_ptr<e2e::PtyProcess>> hub_servers_;
};

}  // namespace lab
