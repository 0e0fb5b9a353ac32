// quarbel-game: the game server. Pairs the two players of each game id and runs their match.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "internal/server/game/event_log.hpp"
#include "internal/server/game/flags.hpp"
#include "internal/server/game/server.hpp"
#include "internal/support/io.hpp"

namespace {

int Refuse(std::string_view why) {
  support::WriteFd(STDERR_FILENO, "quarbel-game: " + std::string(why) +
                                      "\nRun quarbel-game --help for the flags.\n");
  return 2;
}

// Each player holds a descriptor; the usual soft limit of 1024 would cap the server near 500
// players, so take what the hard limit allows.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const support::Result<game_server::Options> parsed = game_server::ParseFlags(args);
  if (parsed.error) return Refuse(parsed.error.Text());
  const game_server::Options& options = parsed.value;
  switch (options.action) {
    case game_server::Options::Action::kHelp:
      support::WriteFd(STDOUT_FILENO, game_server::Usage());
      return 0;
    case game_server::Options::Action::kVersion:
      support::WriteFd(STDOUT_FILENO, "quarbel-game " QUARBEL_VERSION "\n");
      return 0;
    case game_server::Options::Action::kServe:
      break;
  }

  signal(SIGPIPE, SIG_IGN);  // a write to a vanished player is an error, never a signal
  signal(SIGHUP, SIG_IGN);   // a closed terminal or a stray HUP never stops it
  RaiseDescriptorLimit();
  asio::io_context io(1);  // one thread runs everything
  game_server::Server server(io, options);
  if (support::Error error = server.Listen()) {
    support::WriteFd(STDERR_FILENO, "quarbel-game: " + error.Text() + "\n");
    return 2;
  }
  asio::signal_set stop_signals(io, SIGINT, SIGTERM);
  stop_signals.async_wait([&io](const asio::error_code& error, int signal_number) {
    if (error) return;
    game_server::LogEvent("stopping", {game_server::Text("signal", sigabbrev_np(signal_number))});
    io.stop();
  });
  server.Start();
  io.run();
  return 0;
}
