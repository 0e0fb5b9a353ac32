#pragma once

#include <signal.h>

#include <optional>

#include "internal/support/error.hpp"
#include "internal/support/terminal_guard.hpp"

namespace board_main {

// Blocks SIGWINCH in the calling thread, so in every thread started after it (call it first in
// main): only a wait under WaitMask takes it.
void BlockResize();

// The calling thread's signal mask with SIGWINCH let through: a wait (ppoll) under it is
// interrupted by a resize that came at any time since the last wait, and no other thread
// ever takes that signal.
sigset_t WaitMask();

// Curses on the process's terminal, for as long as it lives: a TerminalGuard keeps the saved
// attributes and the sequences that undo curses, so that every way out (this owner's end, a
// fatal stop, a termination signal) leaves the terminal exactly as it was.
class CursesTerminal {
 public:
  // Fails when standard input and output are not a terminal curses can drive.
  static support::Error Open(CursesTerminal& out);

  CursesTerminal() = default;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;
  ~CursesTerminal() { Close(); }

  // Ends curses and restores the saved attributes; later calls do nothing.
  void Close();

 private:
  std::optional<support::TerminalGuard> guard_;
};

}  // namespace board_main
