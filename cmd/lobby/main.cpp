// quarbel-lobby: the lobby server. Players join with a name, chat, invite each other and agree
// on games.
#include <asio/io_context.hpp>
#include <csignal>
#include <optional>

#include "internal/program/command_line.hpp"
#include "internal/program/log.hpp"
#include "internal/program/serve.hpp"
#include "internal/server/lobby/lobby_server.hpp"

int main(int argc, char** argv) {
  program::HostPort listen{"127.0.0.1", 12345};
  program::CommandLine line("quarbel-lobby",
                            "Runs the quarbel lobby: players join with a name, chat, invite each "
                            "other and\nagree on games, which the game server then runs.");
  line.AddHostPort("--listen", "address to listen on", program::PortUse::kListen, listen);
  if (const std::optional<int> status = line.Parse(argc, argv)) return *status;

  std::signal(SIGPIPE, SIG_IGN);  // a write to a vanished client is an error, never a signal
  program::RaiseDescriptorLimit();
  asio::io_context io(1);  // one thread runs everything
  lobby_server::LobbyServer server(io);
  if (const support::Error error = server.Listen(listen)) {
    program::LogError("cannot listen", {{"address", listen.Text()}, {"error", error.Text()}});
    return 1;
  }
  server.Start();
  program::RunUntilStopped(io);
  return 0;
}
