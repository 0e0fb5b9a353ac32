/*
 * Builds a small network out of Linux network namespaces and runs NATS servers in it. The
 * constructor makes a bridge, plugs the hub's namespace into it and starts the hub's servers, and
 * then does the same for each host and its leaf; it stops at the first failure. A namespace is
 * reached through the pid of a sleeping holder process, so the holder has to outlive whatever is
 * run inside. In wraps a command line to run in a chosen namespace, and the starts, health checks
 * and Server build on it.
 */
#include "tests/lab/lab.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "tests/lab/command.hpp"

namespace lab {
namespace {

constexpr std::string_view kHub = "hub";
constexpr std::string_view kHubAddress = "10.77.0.1";
constexpr int kHubServers = 3;
constexpr std::string_view kBridge = "quarbel-lab";
constexpr std::chrono::milliseconds kPoll{50};
constexpr std::chrono::seconds kReady{10};  // for any one server to come up or attach

// setpriv sets the parent-death signal and then execs the command in the same process, so the pid
// the caller holds is that of the program itself.
std::vector<std::string> DyingWithTheTest(std::vector<std::string> argv) {
  std::vector<std::string> wrapped{"/usr/bin/setpriv", "--pdeathsig", "KILL", "--"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// The link's text identifies the namespace, so two processes share one when the texts are equal.
// An unreadable link gives an empty string. readlink adds no terminator, hence the zeroed buffer
// and the byte held back.
std::string NamespaceOf(pid_t pid) {
  char target[64] = {};
  const std::string link = "/proc/" + std::to_string(pid) + "/ns/net";
  return ::readlink(link.c_str(), target, sizeof target - 1) > 0 ? target : "";
}

// Tests the predicate before the deadline, so it runs at least once even with a zero timeout. The
// deadline is not checked while the predicate runs, so a slow one can overrun it.
template <class Pred>
bool Within(std::chrono::milliseconds timeout, Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace

struct Lab::Host {
  std::string name;
  std::string address;
  std::chrono::milliseconds delay;
  std::string dir;
  std::unique_ptr<e2e::PtyProcess> holder;             // first made, last gone
  std::vector<std::unique_ptr<e2e::PtyProcess>> wire;  // the delayed link's switches and filter
  std::unique_ptr<e2e::PtyProcess> leaf;
};

// All hosts are entered in hosts_ before any is set up, because the hub's configuration takes all
// their names and In finds a host by searching hosts_.
Lab::Lab(const e2e::TempFolder& folder, std::vector<HostSpec> hosts, std::string network_bin)
    : folder_(folder), network_bin_(std::move(network_bin)) {
  if (!Step({"ip", "link", "add", std::string(kBridge), "type", "bridge"}) ||
      !Step({"ip", "link", "set", std::string(kBridge), "up"}) ||
      !Step({"ip", "link", "set", "lo", "up"}) || !MakeNamespace(hub_holder_)) {
    return;
  }
  const std::string hub_dir = folder_ / "hub";
  std::vector<std::string> config{network_bin_, "hub-config", "--dir",
                                  hub_dir,      "--address",  std::string(kHubAddress)};
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    auto host = std::make_unique<Host>();
    host->name = hosts[i].name;
    host->address = "10.77.0." + std::to_string(10 + i);
    host->delay = hosts[i].delay;
    host->dir = folder_ / hosts[i].name;
    config.push_back(host->name);
    hosts_.push_back(std::move(host));
  }
  if (!Step({"mkdir", "-p", hub_dir}) || !Step(config)) return;
  // Plug works on a Host, so the hub borrows a temporary one with zero delay, which takes the veth
  // path. The holder is moved back before the result is looked at; left in the temporary, it would
  // be destroyed with it.
  Host hub_host{std::string(kHub), std::string(kHubAddress), {}, hub_dir, nullptr, {}, nullptr};
  hub_host.holder = std::move(hub_holder_);
  const bool hub_plugged = Plug(hub_host, 0);
  hub_holder_ = std::move(hub_host.holder);
  if (!hub_plugged) return;
  for (int i = 0; i < kHubServers; ++i) {
    // StartHubServer fills an existing slot through at(), so an empty one is added first.
    hub_servers_.emplace_back();
    StartHubServer(i);
  }
  if (!HubHealthy(kReady)) {
    ADD_FAILURE() << "the hub did not become healthy; its logs are in " << hub_dir;
    return;
  }
  for (std::size_t i = 0; i < hosts_.size(); ++i) {
    Host& host = *hosts_[i];
    if (!Step({"mkdir", "-p", host.dir}) || !MakeNamespace(host.holder) ||
        !Plug(host, static_cast<int>(i) + 1) || !StartLeaf(host)) {
      return;
    }
  }
  // Waiting only after all the leaves have started lets them attach side by side.
  for (const auto& host : hosts_) {
    if (!LeafAttached(host->name, kReady)) {
      ADD_FAILURE() << "the leaf of " << host->name << " did not attach; see " << host->dir;
      return;
    }
  }
  ok_ = true;
}

// The processes go with the members; the bridge, in the test's own namespace, goes here, so
// that another lab can be made after this one in the same process.
Lab::~Lab() {
  (void)RunCommand({"ip", "link", "del", std::string(kBridge)});
}

// Records a failure with the command and its output but doesn't throw, so callers chain steps with
// && and stop at the first false.
bool Lab::Step(const std::vector<std::string>& argv) {
  const CommandResult result = RunCommand(argv);
  if (result.status == 0) return true;
  std::string line;
  for (const std::string& arg : argv) line += arg + " ";
  ADD_FAILURE() << "lab step failed (" << result.status << "): " << line << "\n" << result.output;
  return false;
}

bool Lab::MakeNamespace(std::unique_ptr<e2e::PtyProcess>& holder) {
  e2e::PtyOptions options;
  options.argv = DyingWithTheTest({"unshare", "-n", "sleep", "infinity"});
  holder = std::make_unique<e2e::PtyProcess>(options);
  const std::string own = NamespaceOf(::getpid());
  const pid_t pid = holder->pid();
  // Until unshare has done its work, the holder still sits in the test's own namespace. Going on
  // too early would make the nsenter below act there, so this waits for a link that is readable
  // and differs from ours.
  if (!Within(kReady, [&] {
        const std::string theirs = NamespaceOf(pid);
        return !theirs.empty() && theirs != own;
      })) {
    ADD_FAILURE() << "no namespace for a lab host";
    return false;
  }
  return Step({"nsenter", "--net=" + Namespace(*holder), "ip", "link", "set", "lo", "up"});
}

std::string Lab::Namespace(const e2e::PtyProcess& holder) const {
  return "/proc/" + std::to_string(holder.pid()) + "/ns/net";
}

// The host's end of its link: a veth whose other end is on the bridge, or, for a delayed
// link, a tap of a vde switch joined through wirefilter to a switch whose tap is on the bridge.
bool Lab::Plug(Host& host, int index) {
  const std::string ns = Namespace(*host.holder);
  const std::string outer = "qh" + std::to_string(index);
  std::string inner = "eth0";
  if (host.delay.count() == 0) {
    // The peer is created directly inside the holder's namespace, so the name eth0 can be used
    // again for each host without clashing.
    if (!Step({"ip", "link", "add", outer, "type", "veth", "peer", "name", inner, "netns",
               std::to_string(host.holder->pid())})) {
      return false;
    }
  } else {
    inner = "tap0";
    const std::string near = host.dir + "/wire-host", far = host.dir + "/wire-bridge";
    const auto start = [&](std::vector<std::string> argv, std::string_view log) {
      e2e::PtyOptions options;
      options.argv = std::move(argv);
      options.stdout_path = host.dir + "/" + std::string(log);
      options.stderr_path = options.stdout_path;
      host.wire.push_back(std::make_unique<e2e::PtyProcess>(options));
    };
    start(In(host.name, {"vde_switch", "-s", near, "-t", inner}), "switch-host.log");
    start(DyingWithTheTest({"vde_switch", "-s", far, "-t", outer}), "switch-bridge.log");
    // wirefilter connects to both switches' control sockets, and the steps at the end need both
    // taps, so all four must exist before going on.
    const bool taps = Within(kReady, [&] {
      return RunCommand({"ip", "link", "show", outer}).status == 0 &&
             RunCommand({"nsenter", "--net=" + ns, "ip", "link", "show", inner}).status == 0 &&
             ::access((near + "/ctl").c_str(), F_OK) == 0 &&
             ::access((far + "/ctl").c_str(), F_OK) == 0;
    });
    if (!taps) {
      ADD_FAILURE() << "the vde switches of " << host.name << " did not come up";
      return false;
    }
    // The two switches are in different network namespaces but are joined through paths in the
    // shared file system. A delay of 50 ms becomes "-d 50".
    start(DyingWithTheTest(
              {"wirefilter", "-v", near + ":" + far, "-d", std::to_string(host.delay.count())}),
          "wirefilter.log");
  }
  // The /24 makes the hub and the other hosts directly reachable over the bridge, with no routes
  // to add.
  return Step({"ip", "link", "set", outer, "master", std::string(kBridge), "up"}) &&
         Step(
             {"nsenter", "--net=" + ns, "ip", "addr", "add", host.address + "/24", "dev", inner}) &&
         Step({"nsenter", "--net=" + ns, "ip", "link", "set", inner, "up"});
}

// Lists all the hub's leaf ports, 7422 to 7424, so the leaf isn't tied to one hub server. Returns
// once the process is launched; the constructor waits for the attachment separately.
bool Lab::StartLeaf(Host& host) {
  std::string hub;
  for (int i = 0; i < kHubServers; ++i) {
    hub += (i > 0 ? "," : "") + std::string("nats-leaf://") + std::string(kHubAddress) + ":" +
           std::to_string(7422 + i);
  }
  if (!Step({network_bin_, "leaf-config", "--hub", hub, "--host-name", host.name, "--password-file",
             PasswordFile(host.name), "--out", host.dir + "/leaf.conf", "--monitor",
             "127.0.0.1:8222"})) {
    return false;
  }
  e2e::PtyOptions options;
  options.argv = In(host.name, {"nats-server", "-c", host.dir + "/leaf.conf"});
  options.stdout_path = host.dir + "/leaf.log";
  options.stderr_path = options.stdout_path;
  host.leaf = std::make_unique<e2e::PtyProcess>(options);
  return true;
}

// Null for an unknown name. The hub is not kept in hosts_, which is why In and Address test for it
// first.
const Lab::Host* Lab::Find(std::string_view name) const {
  for (const auto& host : hosts_) {
    if (host->name == name) return host.get();
  }
  return nullptr;
}

std::vector<std::string> Lab::In(std::string_view host, std::vector<std::string> argv) const {
  const e2e::PtyProcess* holder = nullptr;
  if (host == kHub) {
    holder = hub_holder_.get();
  } else if (const Host* found = Find(host)) {
    holder = found->holder.get();
  }
  if (holder == nullptr) {
    ADD_FAILURE() << "no lab host " << host;
    return argv;
  }
  // nsenter execs setpriv, which execs the program, so one pid runs through the whole chain. The
  // "--" keeps nsenter from taking the program's flags as its own.
  std::vector<std::string> wrapped{"/usr/bin/nsenter", "--net=" + Namespace(*holder), "--"};
  const std::vector<std::string> dying = DyingWithTheTest(std::move(argv));
  wrapped.insert(wrapped.end(), dying.begin(), dying.end());
  return wrapped;
}

e2e::PtyOptions Lab::Server(std::string_view host, std::vector<std::string> argv) const {
  e2e::PtyOptions options;
  options.argv = In(host, std::move(argv));
  options.stderr_to_pipe = true;
  return options;
}

std::string Lab::Address(std::string_view host) const {
  if (host == kHub) return std::string(kHubAddress);
  const Host* found = Find(host);
  return found ? found->address : "";
}

// Namespaces here separate only the network, so a host's processes can read this file from the
// hub's folder.
std::string Lab::PasswordFile(std::string_view host) const {
  return folder_ / ("hub/" + std::string(host) + ".password");
}

// The loopback address is the same for all hosts but leads to a different leaf in each namespace,
// so these flags only make sense for a program started through In or Server.
std::vector<std::string> Lab::NetworkFlags(std::string_view host) const {
  return {"--network",       "nats://127.0.0.1:4222", "--host-name",
          std::string(host), "--network-creds",       PasswordFile(host)};
}

std::string Lab::HubUrls() const {
  std::string urls;
  for (int i = 0; i < kHubServers; ++i) {
    urls += (i > 0 ? "," : "") + std::string("nats://") + std::string(kHubAddress) + ":" +
            std::to_string(4222 + i);
  }
  return urls;
}

// `host` must be one of the lab's hosts, not "hub", since the result of Find is used unchecked.
// The link and its address stay up while packets are dropped, including those of connections
// already open, as the rules look only at the interface.
void Lab::Cut(std::string_view host) {
  const std::vector<std::string> nft{"nsenter", "--net=" + Namespace(*Find(host)->holder), "nft"};
  const auto run = [&](std::vector<std::string> words) {
    std::vector<std::string> argv = nft;
    argv.insert(argv.end(), words.begin(), words.end());
    Step(argv);
  };
  run({"add", "table", "inet", "quarbel_cut"});
  run({"add", "chain", "inet", "quarbel_cut", "in",
       "{ type filter hook input priority 0; policy accept; }"});
  run({"add", "chain", "inet", "quarbel_cut", "out",
       "{ type filter hook output priority 0; policy accept; }"});
  run({"add", "rule", "inet", "quarbel_cut", "in", "iifname", "!=", "lo", "drop"});
  run({"add", "rule", "inet", "quarbel_cut", "out", "oifname", "!=", "lo", "drop"});
}

// Deleting the table takes its chains and rules with it, so one call undoes the whole cut. Without
// a cut in place the deletion fails and is recorded as a test failure.
void Lab::Heal(std::string_view host) {
  Step({"nsenter", "--net=" + Namespace(*Find(host)->holder), "nft", "delete", "table", "inet",
        "quarbel_cut"});
}

// Leaves the slot empty, which HubHealthy takes as a server that is meant to be down.
void Lab::KillHubServer(int index) {
  hub_servers_.at(static_cast<std::size_t>(index)).reset();  // SIGKILL, and reaped
}

// Files count from 1 and slots from 0: index 0 runs hub-1.conf. The new process starts before the
// old pointer is replaced, so the slot should be emptied by KillHubServer first.
void Lab::StartHubServer(int index) {
  const std::string name = "hub-" + std::to_string(index + 1);
  e2e::PtyOptions options;
  options.argv = In(kHub, {"nats-server", "-c", folder_ / ("hub/" + name + ".conf")});
  options.stdout_path = folder_ / ("hub/" + name + ".log");
  options.stderr_path = options.stdout_path;
  hub_servers_.at(static_cast<std::size_t>(index)) = std::make_unique<e2e::PtyProcess>(options);
}

bool Lab::HubHealthy(std::chrono::milliseconds timeout) const {
  return Within(timeout, [&] {
    for (std::size_t i = 0; i < hub_servers_.size(); ++i) {
      if (!hub_servers_[i]) continue;
      const std::string url = "http://127.0.0.1:" + std::to_string(8222 + i) + "/healthz";
      // curl's -f turns an HTTP error into a nonzero exit, so a server that answers but is
      // unhealthy counts as not ready. One bad server fails the round, and Within tries them all
      // again.
      if (RunCommand(In(kHub, {"curl", "-sf", "-m", "1", url})).status != 0) return false;
    }
    return true;
  });
}

bool Lab::LeafAttached(std::string_view host, std::chrono::milliseconds timeout) const {
  return Within(timeout, [&] {
    const CommandResult leafz =
        RunCommand(In(host, {"curl", "-s", "-m", "1", "http://127.0.0.1:8222/leafz"}));
    // Matches the monitor's JSON as plain text, spacing included. A failed curl leaves no such
    // text and simply means another try.
    return leafz.output.find("\"leafnodes\": 1") != std::string::npos;
  });
}

}  // namespace lab
