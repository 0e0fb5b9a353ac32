#pragma once

#include <signal.h>

#include "internal/support/error.hpp"

namespace board_main {

// Blocks SIGTERM, SIGHUP, SIGINT and SIGWINCH in the calling thread, so in every thread
// started after it (call it first in main), and starts the thread that waits for the first
// three: it gives the terminal back, if curses holds it, and then ends the process as the
// signal would.
void StartSignalThread();

// The calling thread's signal mask with SIGWINCH let through: a wait (ppoll) under it is
// interrupted by a resize that came at any time since the last wait, and no other thread
// ever takes that signal.
sigset_t WaitMask();

// Curses on the process's terminal, for as long as it lives: saved attributes and the
// sequences that undo curses are kept so that every way out (this owner's end, a fatal stop,
// a termination signal) leaves the terminal exactly as it was.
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
  bool open_ = false;
};

}  // namespace board_main
