#include "internal/client/game.hpp"

#include <unistd.h>

#include <functional>
#include <thread>

#include "internal/ansii/ansii.hpp"
#include "internal/client/game_session.hpp"
#include "internal/client/game_tasks.hpp"
#include "internal/client/game_terminal.hpp"
#include "internal/renderer/renderer.hpp"
#include "internal/support/console.hpp"
#include "internal/support/terminal_guard.hpp"

namespace client {

void Game(support::UniqueFd conn) {
  support::console::Println("Connected to game!");
  // Never freed: the tasks that use them may still be blocked when the process ends.
  GameSession& session = *new GameSession(renderer::Render);
  const int game_conn = conn.release();  // stays open until the process ends

  std::thread(readGameConnection, std::ref(session), game_conn).detach();
  std::thread(writeGameUpdates, std::ref(session), game_conn).detach();

  const support::Result<ansii::TermState> prev = ansii::MakeTermRaw();
  if (prev.error) {
    support::console::Println("Failed to make terminal raw");
    return;
  }
  support::TerminalGuard guard(STDOUT_FILENO, prev.value.attributes);
  guard.Undo(ansii::Screen.ShowCursor);
  // A cursor left visible is only a blemish; the game goes on.
  support::BestEffort(support::console::WriteStdout(ansii::Screen.HideCursor));
  const CursorShown cursor_shown;

  std::thread(handleKeys, std::ref(session)).detach();
  std::thread(readKeyboard, std::ref(session), STDIN_FILENO).detach();
  session.quit.Take();
}

}  // namespace client
