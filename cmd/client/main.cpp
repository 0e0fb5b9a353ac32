#include <signal.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "cmd/client/game_connection.hpp"
#include "cmd/client/lobby_connection.hpp"
#include "cmd/client/lobby_session.hpp"
#include "cmd/client/lobby_tasks.hpp"
#include "internal/client/game.hpp"
#include "internal/support/console.hpp"
#include "internal/support/debug_log.hpp"
#include "internal/support/fatal.hpp"
#include "internal/support/io.hpp"
#include "internal/support/visible.hpp"

namespace quarbel {
namespace {

constexpr std::size_t kNameBufferSize = 1024;  // bytes: the one read of the user name

// The lobby phase, then the game if one starts.
void Run() {
  support::debug_log::Enable();
  support::debug_log::Debug("Debug logs active...");
  support::console::Println("Welcome to quarbel!");
  support::console::Println("Please enter your username");

  // Outlives this function: the lobby tasks run on until the process ends.
  LobbySession& session = *new LobbySession;

  std::array<char, kNameBufferSize> buf;
  auto read = support::ReadFd(STDIN_FILENO, buf);
  if (read.error) support::Fatal("Bro your input is no good...");
  session.username.assign(buf.data(), read.value - 1);
  support::console::Println("username is...", session.username);

  auto conn = ConnectToLobby(session.username);
  if (conn.error) support::Fatal(conn.error);
  session.conn = std::move(conn.value);

  StartLobbyTasks(session);
  support::console::Println("Waiting for an exit message");
  std::string isStartGame = session.exit.Take();
  if (isStartGame.empty()) return;

  support::console::Println("Connecting to game", support::Visible(isStartGame));
  auto gameConn = ConnectToGame(session.username, isStartGame);
  if (gameConn.error) support::Fatal("Failed to connect to game server...", gameConn.error);
  client::Game(std::move(gameConn.value));
}

}  // namespace
}  // namespace quarbel

int main() {
  // Writes to a closed peer report an error; the sockets already send without the signal.
  ::signal(SIGPIPE, SIG_IGN);
  quarbel::Run();
  // Ends the process with the lobby tasks still blocked in reads; every output was written
  // with write(2), so nothing is left to flush, and no static destructor runs under them.
  ::_exit(0);
}
