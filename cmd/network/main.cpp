// quarbel-network: writes the nats-server configurations of a quarbel network, the hub's
// (three clustered servers, one user per host) and each host's leaf.
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/network/config_files.hpp"
#include "internal/match/host_name.hpp"
#include "internal/network/nats_config.hpp"
#include "internal/network/secrets.hpp"
#include "internal/program/command_line.hpp"
#include "internal/program/host_port.hpp"
#include "internal/program/log.hpp"
#include "internal/support/io.hpp"

namespace {

constexpr std::string_view kUsage =
    "Usage: quarbel-network hub-config --dir DIR [--address ADDR] [--store DIR] HOST...\n"
    "       quarbel-network leaf-config --hub URL --host-name NAME --password-file FILE\n"
    "                                   [--out FILE] [--listen HOST:PORT] [--monitor HOST:PORT]\n"
    "Writes the nats-server configurations of a quarbel network. Each subcommand takes\n"
    "--help.\n";

// The outcome of the write is dropped, so the exit status does not depend on it.
void Print(std::string_view text, int fd) {
  support::BestEffort(support::WriteFd(fd, text));
}

// For failures while doing the work: logs the error and gives status 1, which callers return as
// their own. Bad arguments go through program::RefuseUsage instead.
int Fail(std::string_view what, const support::Error& error) {
  program::LogError(what, {{"error", error.Text()}});
  return 1;
}

// The words after the flags: every argument that is neither a flag nor a flag's value.
std::vector<std::string> Positionals(std::vector<const char*>& args,
                                     const std::vector<std::string_view>& with_value) {
  // Splits `args` in two: the words are returned, and `args` keeps the flags with their values, in
  // order. With "--dir" in `with_value`, the arguments "--dir out a b" return {a, b} and leave
  // {--dir, out}.
  std::vector<std::string> words;
  std::vector<const char*> flags;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!arg.starts_with("-")) {
      words.emplace_back(arg);
      continue;
    }
    flags.push_back(args[i]);
    // A flag written as "--dir=out" carries its value already, so the argument after it is not
    // taken. A flag missing from `with_value` would leave its value among the words.
    const bool takes_next =
        arg.find('=') == std::string_view::npos &&
        std::find(with_value.begin(), with_value.end(), arg) != with_value.end();
    // The value is taken even if it starts with "-". A flag that comes last has nothing to take
    // and stays alone for the parser to judge.
    if (takes_next && i + 1 < args.size()) flags.push_back(args[++i]);
  }
  args = std::move(flags);
  return words;
}

int HubConfig(std::vector<const char*> args) {
  program::CommandLine line("quarbel-network hub-config",
                            "Writes the hub's three server files (hub-1.conf to hub-3.conf) and "
                            "their users (hub-users.conf)\ninto DIR, with one NATS user for each "
                            "HOST, whose password is kept in DIR/HOST.password;\na password "
                            "there already is kept.");
  std::string dir;
  line.AddText("--dir", "DIR", "where the files go", dir);
  std::string address = "0.0.0.0";
  line.AddText("--address", "ADDR", "where hosts reach the hub", address);
  std::string store;
  line.AddText("--store", "DIR", "JetStream's data (default DIR/store)", store);
  // Runs before Parse, which is then given flags and values only. "--log-level" is listed although
  // it is not added here, so that its value is not mistaken for a HOST.
  const std::vector<std::string> hosts =
      Positionals(args, {"--dir", "--address", "--store", "--log-level"});
  // Parse takes an argv, whose first entry is the program's name; main left out both that and the
  // subcommand.
  args.insert(args.begin(), "hub-config");
  // A status from Parse ends the command here, before any file is touched.
  if (const std::optional<int> status = line.Parse(static_cast<int>(args.size()), args.data())) {
    return *status;
  }
  if (dir.empty() || hosts.empty()) {
    return program::RefuseUsage("quarbel-network hub-config",
                                "give --dir DIR and at least one HOST");
  }
  std::vector<network::HostUser> users;
  for (const std::string& host : hosts) {
    // Checked before the name becomes part of a path. Hosts are handled one by one, so a bad name
    // may stop the run after earlier hosts got their password files; the next run reads those
    // again.
    if (const std::string_view problem = match::HostNameProblem(host); !problem.empty()) {
      return program::RefuseUsage("quarbel-network hub-config", problem);
    }
    support::Result<std::string> password = HostPassword(dir + "/" + host + ".password");
    if (password.error) return Fail("no password", password.error);
    // The users' file is built from the hash; the password itself stays in the host's own file.
    support::Result<std::string> hash = network::BcryptHash(password.value);
    if (hash.error) return Fail("no password hash", hash.error);
    users.push_back({host, std::move(hash.value)});
  }
  // The users' file is named without DIR here, though it is written into DIR beside the servers'
  // files.
  const network::HubLayout layout{address, store.empty() ? dir + "/store" : store,
                                  "hub-users.conf"};
  if (const support::Error error =
          WritePrivateFile(dir + "/hub-users.conf", network::HubUsersConfig(users))) {
    return Fail("cannot write the users", error);
  }
  for (int i = 0; i < network::kHubServers; ++i) {
    // The index counts from 0 and the file names from 1: i = 0 writes hub-1.conf, while
    // HubServerConfig is still given 0.
    const std::string path = dir + "/hub-" + std::to_string(i + 1) + ".conf";
    if (const support::Error error = WritePrivateFile(path, network::HubServerConfig(layout, i))) {
      return Fail("cannot write a server's file", error);
    }
  }
  return 0;
}

int LeafConfig(std::vector<const char*> args) {
  program::CommandLine line("quarbel-network leaf-config",
                            "Writes the configuration of a host's NATS leaf, which dials the hub "
                            "(so the host opens\nno port) and logs in as the host with the "
                            "password in FILE.");
  std::string hub;
  line.AddText("--hub", "URL", "the hub's leaf ports, nats-leaf://host:port[,...]", hub);
  std::string host;
  line.AddText("--host-name", "NAME", "this host's name in the network", host);
  std::string password_file;
  line.AddText("--password-file", "FILE", "this host's password, from hub-config", password_file);
  std::string out = "leaf.conf";
  line.AddText("--out", "FILE", "where the configuration goes", out);
  std::string listen = "127.0.0.1:4222";
  line.AddText("--listen", "HOST:PORT", "where the host's own servers reach the leaf", listen);
  std::string monitor;
  line.AddText("--monitor", "HOST:PORT", "the leaf's monitoring port (default none)", monitor);
  // Stands in for the program's name, as in HubConfig. Words are not split off here, since this
  // subcommand takes flags only.
  args.insert(args.begin(), "leaf-config");
  if (const std::optional<int> status = line.Parse(static_cast<int>(args.size()), args.data())) {
    return *status;
  }
  const auto refuse = [](std::string_view why) {
    return program::RefuseUsage("quarbel-network leaf-config", why);
  };
  // The arguments are checked before the password file is read, so a usage error costs no hashing
  // and writes nothing.
  if (const std::string_view problem = match::HostNameProblem(host); !problem.empty()) {
    return refuse(problem);
  }
  if (password_file.empty()) return refuse("give --password-file FILE");
  network::LeafLayout layout;
  layout.host = host;
  layout.listen = listen;
  layout.monitor = monitor;
  for (std::string_view rest = hub; !rest.empty();) {
    std::string_view url = rest.substr(0, rest.find(','));
    // The 1 is for the comma. The last address has none, so the minimum keeps the cut within the
    // text: "b:2" has 3 characters, and 3 are removed, not 4. One comma at the very end is
    // therefore accepted.
    rest.remove_prefix(std::min(rest.size(), url.size() + 1));
    if (url.starts_with("nats-leaf://")) url.remove_prefix(12);
    if (program::ParseHostPort(url, program::PortUse::kDial).error) {
      return refuse("the hub is nats-leaf://host:port[,...]");
    }
    layout.hub.emplace_back(url);
  }
  // Reached with no address when --hub was not given or is empty, as the loop then never runs.
  if (layout.hub.empty()) return refuse("give --hub URL");
  // Unlike hub-config, this makes no password: it must be the one the hub's users' file was made
  // from, so a file that does not exist is an error.
  support::Result<std::string> password = ReadPassword(password_file);
  if (password.error) return Fail("no password", password.error);
  support::Result<std::string> hash = network::BcryptHash(password.value);
  if (hash.error) return Fail("no password hash", hash.error);
  // Moved only after hashing, which still needs the password. The layout carries both the password
  // and its hash.
  layout.password = std::move(password.value);
  layout.password_hash = std::move(hash.value);
  if (const support::Error error = WritePrivateFile(out, network::LeafConfig(layout))) {
    return Fail("cannot write the configuration", error);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a subcommand this is empty, matches nothing below and ends in the usage text with
  // status 2.
  const std::string_view command = argc > 1 ? argv[1] : "";
  // Skips the program's name and the subcommand. The minimum keeps the start from passing the end
  // when there are fewer than two arguments: with argc 1 both are argv + 1, and the vector is
  // empty.
  std::vector<const char*> rest(argv + std::min(argc, 2), argv + argc);
  if (command == "hub-config") return HubConfig(std::move(rest));
  if (command == "leaf-config") return LeafConfig(std::move(rest));
  if (command == "--help" || command == "-h") {
    // Help that was asked for goes to standard output with status 0; the same text for an unknown
    // command goes to standard error with status 2.
    Print(kUsage, 1);
    return 0;
  }
  if (command == "--version") {
    // The build must define QUARBEL_NETWORK_VERSION as a string literal, as it is joined to its
    // neighbours at compile time.
    Print("quarbel-network " QUARBEL_NETWORK_VERSION "\n", 1);
    return 0;
  }
  Print(kUsage, 2);
  return 2;
}
