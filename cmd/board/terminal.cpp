#include "cmd/board/terminal.hpp"

#include <curses.h>
#include <signal.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "internal/support/fatal.hpp"

namespace board_main {
namespace {

constexpr int kEscapeDelay = 25;  // ms to wait after ESC for the rest of a key's sequence

// What the restoring paths need, set before curses starts and then only read.
termios saved_attributes;
char undo_sequences[256];  // leave the alternate screen, show the cursor, keypad off
std::size_t undo_length = 0;
std::atomic<bool> curses_on{false};

// Async-signal-safe: it also serves the fatal stop.
void GiveTerminalBack() {
  if (!curses_on.exchange(false)) return;
  std::size_t done = 0;
  while (done < undo_length) {
    const ssize_t n = ::write(STDOUT_FILENO, undo_sequences + done, undo_length - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_attributes);
}

void AppendCapability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return;
  const std::size_t length = std::strlen(value);
  if (undo_length + length > sizeof undo_sequences) return;
  std::memcpy(undo_sequences + undo_length, value, length);
  undo_length += length;
}

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

sigset_t WaitMask() {
  sigset_t mask;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  sigdelset(&mask, SIGWINCH);
  return mask;
}

void StartSignalThread() {
  const sigset_t set = TerminationSignals();
  sigset_t blocked = set;
  sigaddset(&blocked, SIGWINCH);
  ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  std::thread([set] {
    int signal = 0;
    while (::sigwait(&set, &signal) != 0) {
    }
    GiveTerminalBack();
    ::signal(signal, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    ::raise(signal);
  }).detach();
}

support::Error CursesTerminal::Open(CursesTerminal& out) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    return support::Error::New("standard input and output must be a terminal");
  }
  if (::tcgetattr(STDIN_FILENO, &saved_attributes) != 0) return support::Error::FromErrno(errno);
  if (newterm(nullptr, stdout, stdin) == nullptr) {
    return support::Error::New("curses cannot drive this terminal (is TERM set?)");
  }
  undo_length = 0;
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmkx");
  AppendCapability("rmcup");
  curses_on = true;
  support::SetFatalHook(&GiveTerminalBack);
  out.open_ = true;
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
  if (!open_) return;
  open_ = false;
  if (!curses_on.exchange(false)) return;
  endwin();
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_attributes);
  support::SetFatalHook(nullptr);
}

}  // namespace board_main
