#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <iterator>
#include <string_view>

namespace support {

// Gives a terminal its saved attributes back on every way out while it lives: at its end, at a
// fatal stop, and at SIGTERM, SIGHUP, SIGINT or SIGQUIT, which then end the process as they
// would have. Make it from the attributes read before anything changes them; only one lives at
// a time.
//
//   support::TerminalGuard guard(STDOUT_FILENO, saved);
//   guard.Undo("\x1b[?25h");  // written first should a signal end the process
//   ... write "\x1b[?25l", play ...
class TerminalGuard {
 public:
  // Room for the bytes Undo keeps: a few control sequences.
  static constexpr std::size_t kMaxUndo = 256;

  TerminalGuard(int fd, const termios& saved);
  // Sets the saved attributes back; the owner has undone what it wrote itself.
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // Adds bytes that undo what the owner is about to write (hide the cursor, enter the alternate
  // screen): a way out that skips the owner's own ending writes them before the attributes.
  // Call it from one thread; bytes past kMaxUndo are not kept.
  void Undo(std::string_view bytes);

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

  struct sigaction previous_[std::size(kSignals)];
};

}  // namespace support
