// quarbel-board: a full-screen client for the quarbel lobby and game servers.
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include "cmd/board/app.hpp"
#include "cmd/board/options.hpp"
#include "cmd/board/terminal.hpp"
#include "internal/client/game_dial.hpp"
#include "internal/support/debug_log.hpp"
#include "internal/support/io.hpp"
#include "internal/support/tcp.hpp"

namespace {

using board_main::Options;

int Fail(const std::string& line) {
  // The exit status tells what the text could not.
  support::BestEffort(support::WriteFd(STDERR_FILENO, line + "\n"));
  return 2;
}

// The debug log goes to the file, never to the screen.
bool OpenLog(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  support::debug_log::Enable();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  board_main::BlockResize();
  Options options;
  if (const std::optional<int> status = board_main::ParseOptions(argc, argv, options)) {
    return *status;
  }
  if (!options.log_path.empty() && !OpenLog(options.log_path)) {
    return Fail("quarbel-board: cannot open the log " + options.log_path);
  }
  ::setlocale(LC_ALL, "");

  // Both servers are dialled before the terminal is touched, so that an unreachable one is
  // one plain line.
  support::UniqueFd lobby, watched;
  if (options.watch.empty()) {
    auto conn = support::tcp::Dial(options.lobby.Text());
    if (conn.error) {
      return Fail("quarbel-board: cannot reach the lobby: " + conn.error.Text());
    }
    // A name typed on screen gets a connection of its own, dialled as it is sent: the lobby
    // gives a newcomer only seconds to name itself.
    if (!options.name.empty()) lobby = std::move(conn.value);
  } else {
    auto conn = client::DialGame(options.game.Text(), client::SpectatorOpening(options.watch));
    if (conn.error) {
      return Fail("quarbel-board: cannot reach the game server: " + conn.error.Text());
    }
    watched = std::move(conn.value);
  }

  board_main::CursesTerminal terminal;
  if (support::Error err = board_main::CursesTerminal::Open(terminal)) {
    return Fail("quarbel-board: " + err.Text());
  }
  board_main::App app(options, std::move(lobby), std::move(watched));
  const int status = app.Run();
  terminal.Close();
  if (!app.exit_line().empty()) {
    support::BestEffort(
        support::WriteFd(status == 0 ? STDOUT_FILENO : STDERR_FILENO, app.exit_line() + "\n"));
  }
  return status;
}
