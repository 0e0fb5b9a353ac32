// quarbel-lobby: the lobby server. Players join with a name, chat, invite each other and agree
// on games.
#include <asio/io_context.hpp>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include "cmd/lobby/house.hpp"
#include "cmd/lobby/records.hpp"
#include "internal/network/network_join.hpp"
#include "internal/program/command_line.hpp"
#include "internal/program/serve.hpp"
#include "internal/server/link/link_folder.hpp"
#include "internal/server/lobby/lobby_server.hpp"
#include "internal/store/location.hpp"

// Has two modes behind one set of flags: --top and --release-name do their work on the database
// and exit, anything else starts the server. House and network flags that do not fit are refused
// before either mode runs, and the network is joined before Serve is called.
int main(int argc, char** argv) {
  program::HostPort listen{"127.0.0.1", 12345};
  program::CommandLine line("quarbel-lobby",
                            "Runs the quarbel lobby: players join with a name, chat, invite each "
                            "other and\nagree on games, which the game server then runs.");
  line.AddHostPort("--listen", "address to listen on", program::PortUse::kListen, listen);
  int invite_timeout = 30;  // seconds
  line.AddNumber("--invite-timeout", "seconds until an unanswered invitation expires", 1,
                 lobby_server::kMaxInviteTimeout, invite_timeout);
  std::string database;
  line.AddText("--db", "PATH",
               "the match records, shared with the game server (default "
               "$XDG_STATE_HOME/quarbel/quarbel.db or ~/.local/state/quarbel/quarbel.db; "
               "off for none)",
               database);
  // Stays empty unless --top is given, so its presence, not its value, picks the printing mode
  // below.
  std::optional<int> top;
  line.AddOptionalNumber("--top", "print the best rated players and exit", 1, 1000, 10, top);
  std::string release;
  line.AddText("--release-name", "NAME", "free a name for any account and exit", release);
  std::string link_path;
  line.AddText("--link", "PATH",
               "Unix socket of the game server, which is told the games agreed here", link_path);
  std::string house_name, house_account;
  line.AddText("--house-name", "NAME",
               "the house's bot: its name is open only to --house-account, and its matches are "
               "rated against any account's names",
               house_name);
  line.AddText("--house-account", "USER",
               "the account (a user name or uid) that runs the house's bot", house_account);
  std::string network_url, host_name, network_creds;
  line.AddText("--network", "URL",
               "join a network of lobbies: nats://[user:password@]host:port[,...]", network_url);
  line.AddText("--host-name", "NAME", "this host's name in the network", host_name);
  line.AddText("--network-creds", "FILE",
               "log in to the network with this file (the host's password, or a NATS "
               "credentials file)",
               network_creds);
  // Starts with the default limits, which stay where a flag is not given.
  lobby_server::AccountLimits limits;
  line.AddNumber("--account-connections",
                 "connections one account (a local user, or a guest's address) may hold at once", 1,
                 lobby_server::kMaxAccountConnections, limits.connections);
  line.AddNumber("--account-names",
                 "names one account may own; its names past them are nobody's, as a guest's", 1,
                 lobby_server::kMaxNamesPerAccount, limits.names);
  if (const std::optional<int> status = line.Parse(argc, argv)) return *status;
  // The pair is checked even for --top and --release-name, so a lone --house-name is refused there
  // too.
  support::Result<std::optional<lobby_server::HouseBot>> house =
      lobby_main::HouseFrom(house_name, house_account);
  if (house.error) return program::RefuseUsage("quarbel-lobby", house.error.Text());

  support::Result<std::optional<network::Join>> network =
      network::JoinFrom("quarbel-lobby", network_url, host_name, network_creds);
  if (network.error) return program::RefuseUsage("quarbel-lobby", network.error.Text());

  // The error is not acted on yet, because it means different things to the two modes: the
  // one-shot commands cannot work without a database, while the server goes on with records off.
  support::Result<std::optional<std::string>> path = store::ChoosePath(database);
  // With both flags given, --top wins and no name is released.
  if (top || !release.empty()) {
    // No path and no error means that the records were turned off, which the log line then gives
    // as the reason.
    if (path.error || !path.value) {
      program::LogError("no database", {{"error", path.error ? path.error.Text() : "off"}});
      return 1;
    }
    // With the network's flags, the names as every host of the network shows them.
    return top ? PrintTop(*path.value, *top, network.value ? network.value->host : "")
               : ReleaseName(*path.value, release);
  }
  if (path.error) program::LogError("no database, records off", {{"error", path.error.Text()}});
  // The folder is checked before the server is built, so a link that cannot be used ends the start
  // with status 1 rather than showing up after players have joined.
  if (!link_path.empty()) {
    if (const support::Error error = server_link::CheckLinkFolder(link_path)) {
      program::LogError("cannot link", {{"link", link_path}, {"error", error.Text()}});
      return 1;
    }
  }
  std::signal(SIGHUP, SIG_IGN);  // a closed terminal or a stray HUP never stops it

  asio::io_context io(1);  // one thread runs the network; the database has its own
  // The link path is passed on even when empty. The values of path and house are moved from here
  // and must not be read afterwards.
  lobby_server::LobbyServer server(io, std::chrono::seconds(invite_timeout), link_path,
                                   std::move(path.value), std::move(house.value), limits);
  if (network.value) {
    // settings is moved while host is read from the same Join; they are separate members, so the
    // order in which the arguments are evaluated does not matter.
    if (const support::Error error =
            server.JoinNetwork(io, std::move(network.value->settings), network.value->host)) {
      program::LogError("cannot join the network", {{"error", error.Text()}});
      return 1;
    }
  }
  return program::Serve(io, server, listen);
}
