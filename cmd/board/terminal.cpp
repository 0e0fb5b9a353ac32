#include "cmd/board/terminal.hpp"

#include <curses.h>
#include <signal.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace board_main {
namespace {

constexpr int kEscapeDelay = 25;  // ms to wait after ESC for the rest of a key's sequence

// Adds a capability's sequence to what undoes curses, if the terminal has it.
void UndoCapability(support::TerminalGuard& guard, const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
  guard.Undo(value);
}

}  // namespace

sigset_t WaitMask() {
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  sigdelset(&mask, SIGWINCH);
  return mask;
}

void BlockResize() {
  sigset_t resize;
  sigemptyset(&resize);
  sigaddset(&resize, SIGWINCH);
  ::pthread_sigmask(SIG_BLOCK, &resize, nullptr);
}

support::Error CursesTerminal::Open(CursesTerminal& out) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    return support::Error::New("standard input and output must be a terminal");
  }
  termios saved{};
  if (::tcgetattr(STDOUT_FILENO, &saved) != 0) return support::Error::FromErrno(errno);
  // Guarded before curses starts: curses then leaves SIGINT and SIGTERM to the guard.
  support::TerminalGuard& guard = out.guard_.emplace(STDOUT_FILENO, saved);
  if (newterm(nullptr, stdout, stdin) == nullptr) {
    out.guard_.reset();
    return support::Error::New("curses cannot drive this terminal (is TERM set?)");
  }
  UndoCapability(guard, "sgr0");
  UndoCapability(guard, "cnorm");
  UndoCapability(guard, "rmkx");
  UndoCapability(guard, "rmcup");
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(kEscapeDelay);
  // Keys are read between frames anyway: no look at the keyboard in the middle of each one,
  // which costs a poll(2) for every few lines written.
  typeahead(-1);
  if (has_colors()) {
    start_color();
    use_default_colors();
  }
  // Until curses has once been left and resumed, it flushes its output at every cursor
  // movement: a frame went out in a dozen writes where one does.
  endwin();
  refresh();
  return {};
}

void CursesTerminal::Close() {
  if (!guard_) return;
  endwin();
  guard_.reset();
}

}  // namespace board_main
