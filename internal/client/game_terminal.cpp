/*
 * Shows the terminal cursor again when the guarding scope ends, early returns included.
 */
#include "internal/client/game_terminal.hpp"

#include "internal/ansii/ansii.hpp"
#include "internal/support/console.hpp"

namespace client {

CursorShown::~CursorShown() {
  support::BestEffort(support::console::WriteStdout(ansii::Screen.ShowCursor));
}

}  // namespace client
