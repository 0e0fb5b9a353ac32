// quarbel-lobby: the lobby server. Players join with a name, chat, invite each other and agree
// on games.
#include <asio/io_context.hpp>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include "internal/program/command_line.hpp"
#include "internal/program/serve.hpp"
#include "internal/server/lobby/lobby_server.hpp"

int main(int argc, char** argv) {
  program::HostPort listen{"127.0.0.1", 12345};
  program::CommandLine line("quarbel-lobby",
                            "Runs the quarbel lobby: players join with a name, chat, invite each "
                            "other and\nagree on games, which the game server then runs.");
  line.AddHostPort("--listen", "address to listen on", program::PortUse::kListen, listen);
  int invite_timeout = 30;  // seconds
  line.AddNumber("--invite-timeout", "seconds until an unanswered invitation expires", 1,
                 lobby_server::kMaxInviteTimeout, invite_timeout);
  std::string link_path;
  line.AddText("--link", "PATH",
               "Unix socket of the game server, which is told the games agreed here", link_path);
  if (const std::optional<int> status = line.Parse(argc, argv)) return *status;
  std::signal(SIGHUP, SIG_IGN);  // a closed terminal or a stray HUP never stops it

  asio::io_context io(1);  // one thread runs everything
  lobby_server::LobbyServer server(io, std::chrono::seconds(invite_timeout), link_path);
  return program::Serve(io, server, listen);
}
