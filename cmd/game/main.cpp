// quarbel-game: the game server. Pairs the two players of each game id and runs their match,
// the matches spread over one thread per core.
#include <asio/io_context.hpp>
#include <csignal>
#include <optional>
#include <string>

#include <unistd.h>

#include <memory>

#include "internal/network/connection.hpp"
#include "internal/network/network_join.hpp"
#include "internal/network/subjects.hpp"
#include "internal/program/command_line.hpp"
#include "internal/program/log.hpp"
#include "internal/program/serve.hpp"
#include "internal/server/game/announced_games.hpp"
#include "internal/server/game/lobby_link.hpp"
#include "internal/server/game/server.hpp"
#include "internal/store/location.hpp"
#include "internal/support/io.hpp"

// Parses and checks the flags, builds the server, attaches the network and the lobby link to it,
// and only then starts serving. The order matters at both ends: a bad flag ends the run before the
// server is built, and Serve starts only once the server has been given its network and its
// announced games, where these are asked for. The exit status is 2 for network flags that are
// refused, 1 when joining the network or listening on the link fails, and otherwise what Parse or
// Serve gives.
int main(int argc, char** argv) {
  program::HostPort listen{"127.0.0.1", 42069};
  // Holds the defaults as well as the results: a flag bound to one of its fields leaves the
  // starting value in place unless the command line gives another.
  game_server::Options options;
  program::CommandLine line("quarbel-game",
                            "Runs paddle-and-ball matches for pairs of quarbel players.");
  line.AddHostPort("--listen", "address to accept players on", program::PortUse::kListen, listen);
  line.AddNumber("--tick-rate", "state updates per second", game_server::kMinTickRate,
                 game_server::kMaxTickRate, options.tick_rate);
  line.AddNumber("--points", "points that win a match", game_server::kMinPoints,
                 game_server::kMaxPoints, options.points);
  line.AddNumber("--max-spectators", "spectators per match", 0, game_server::kMaxSpectators,
                 options.max_spectators);
  line.AddNumber("--serve-speed", "ball speed at a serve, units/s (the field is 200 wide)",
                 pong::kMinServeSpeed, pong::kMaxServeSpeed, options.pace.serve_speed);
  line.AddNumber("--paddle-size", "paddle height, units (the field is 100 high)",
                 pong::kMinPaddleSize, pong::kMaxPaddleSize, options.pace.paddle_size);
  // The same limit for every player and the bot; a longer move goes only as far as it allows.
  line.AddNumber("--paddle-speed", "fastest paddle move, units/s (a held key gives about 30)",
                 pong::kMinPaddleSpeed, pong::kMaxPaddleSpeed, options.pace.paddle_speed);
  line.AddNumber("--pairing-timeout", "seconds a player waits for its opponent", 1,
                 game_server::kMaxPairingTimeout, options.pairing_timeout);
  line.AddNumber("--threads", "threads that run the matches, 0 for one per core", 0,
                 game_server::kMaxThreads, options.threads);
  line.AddNumber("--account-connections",
                 "connections one account (a local user, or a guest's address) may hold before "
                 "they are seated",
                 1, game_server::kMaxAccountConnections, options.account_connections);
  std::string database;
  line.AddText("--db", "PATH",
               "where finished matches and ratings are recorded, shared with the lobby (default "
               "$XDG_STATE_HOME/quarbel/quarbel.db or ~/.local/state/quarbel/quarbel.db; "
               "off for none)",
               database);
  std::string link_path;
  line.AddText("--link", "PATH",
               "Unix socket to the lobby; then only the games it announces are played", link_path);
  std::string network_url;
  line.AddText("--network", "URL",
               "the NATS network to join, nats://[user:password@]host:port (several with commas): "
               "matches with players of other hosts are relayed, and results are shared",
               network_url);
  std::string host_name;
  line.AddText("--host-name", "NAME", "this host's name in the network", host_name);
  std::string network_creds;
  line.AddText("--network-creds", "FILE",
               "the host's NATS password or credentials file, instead of one in the URL",
               network_creds);
  // A status here ends the run with nothing opened yet; the variables bound above hold the user's
  // choices only after this line.
  if (const std::optional<int> status = line.Parse(argc, argv)) return *status;
  // Three outcomes: an error for flags that are refused, an empty optional for no network, or the
  // settings and host name to join with.
  const support::Result<std::optional<network::Join>> join =
      network::JoinFrom("quarbel-game", network_url, host_name, network_creds);
  if (join.error) {
    support::BestEffort(
        support::WriteFd(STDERR_FILENO, "quarbel-game: " + join.error.Text() + "; try --help\n"));
    return 2;
  }
  // Unlike a bad network flag, a path that cannot be chosen does not stop the server: the error is
  // logged and matches run without records.
  support::Result<std::optional<std::string>> path = store::ChoosePath(database);
  if (path.error) program::LogError("no database, records off", {{"error", path.error.Text()}});
  options.database = std::move(path.value);
  std::signal(SIGHUP, SIG_IGN);  // a closed terminal or a stray HUP never stops it

  // The main thread: accepting, opening texts and the results; matches run on shards and the
  // database on a thread of its own.
  asio::io_context io(1);
  // Made before the server and opened after it, so that it outlives the server's use of it.
  std::unique_ptr<network::Connection> connection;
  game_server::Server server(io, options);
  if (join.value) {
    // The message handler refers to the server, so the connection is opened only after the server
    // has been built.
    support::Result<std::unique_ptr<network::Connection>> opened = network::Connection::Open(
        io, join.value->settings,
        {.message = [&server](network::Message m) { server.FromNetwork(m.subject, m.data); },
         .link = {}});
    if (opened.error) {
      program::LogError("cannot join the network", {{"error", opened.error.Text()}});
      return 1;
    }
    // Moved into the outer variable first, because the publish callback below holds a reference to
    // that variable and follows it at each call; with the pointer still in opened it would
    // dereference null.
    connection = std::move(opened.value);
    server.UseNetwork({.host = join.value->host,
                       .connection = connection->nats(),
                       .domain = std::string(network::kJetStreamDomain),
                       .replicas = 3,
                       .publish = [&connection](const std::string& subject, std::string_view data) {
                         // At most once, as every message of the network: a lost frame is
                         // a gap the relay tolerates, a lost link its silence.
                         support::BestEffort(connection->Publish(subject, data));
                       }});
    // One refused subject ends the start with status 1, so the server does not run while hearing
    // only part of what it asked for.
    for (const std::string& subject : server.NetworkSubjects()) {
      if (const support::Error error = connection->Subscribe(subject)) {
        program::LogError("cannot subscribe", {{"subject", subject}, {"error", error.Text()}});
        return 1;
      }
    }
  }
  game_server::AnnouncedGames announced;
  std::optional<game_server::LobbyLink> link;
  if (!link_path.empty()) {
    // The link is given announced here and the server gets the same object below, so both work on
    // one set of games.
    link.emplace(io, announced);
    if (const support::Error error = link->Listen(link_path)) {
      program::LogError("cannot listen", {{"link", link_path}, {"error", error.Text()}});
      return 1;
    }
    link->Start();
    server.UseLink(announced,
                   [&link](match::MatchResult result) { link->Report(std::move(result)); });
  }
  const int status = program::Serve(io, server, listen);
  // Stopped by hand while link, announced and connection still exist. Leaving it to the
  // destructors would be too late: locals are destroyed in reverse order, so link and announced
  // are gone before the server is.
  server.Stop();
  return status;
}
