#include <sys/resource.h>
#include <unistd.h>

#include <asio.hpp>
#include <csignal>
#include <span>
#include <string>

#include "internal/server/lobby/event_log.hpp"
#include "internal/server/lobby/lobby_server.hpp"
#include "internal/server/lobby/options.hpp"
#include "internal/support/io.hpp"

namespace {

// Every client holds a descriptor; the soft limit is often far below what the system allows.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int Fail(const std::string& text) {
  support::WriteFd(STDERR_FILENO, "quarbel-lobby: " + text + "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const auto options = lobby_server::ParseOptions(
      std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  if (options.error) return Fail(options.error.Text() + "\nTry 'quarbel-lobby --help'.");
  switch (options.value.command) {
    case lobby_server::Options::Command::kHelp:
      support::WriteFd(STDOUT_FILENO, lobby_server::Usage());
      return 0;
    case lobby_server::Options::Command::kVersion:
      support::WriteFd(STDOUT_FILENO, "quarbel-lobby " QUARBEL_VERSION "\n");
      return 0;
    case lobby_server::Options::Command::kRun:
      break;
  }
  RaiseDescriptorLimit();

  asio::io_context io(1);
  asio::ip::tcp::acceptor acceptor(io);
  const auto& endpoint = options.value.listen;
  if (const support::Error error = lobby_server::Listen(acceptor, endpoint)) {
    return Fail("cannot listen on " + endpoint.address().to_string() + ":" +
                std::to_string(endpoint.port()) + ": " + error.Text());
  }
  const asio::ip::tcp::endpoint bound = acceptor.local_endpoint();
  lobby_server::LobbyServer server(io, std::move(acceptor), options.value.invite_timeout);
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](const asio::error_code& error, int signal) {
    if (error) return;
    lobby_server::LogEvent("stopping on signal " + std::to_string(signal));
    io.stop();
  });
  lobby_server::LogEvent("listening on " + bound.address().to_string() + ":" +
                         std::to_string(bound.port()));
  server.Start();
  io.run();
  return 0;
}
