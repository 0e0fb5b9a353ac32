#pragma once

#include <csignal>

#include "internal/ansii/ansii.hpp"

namespace client {

// Gives the saved terminal attributes back on every way out of the game while it lives: at
// its end, at a fatal stop and at SIGTERM, SIGHUP, SIGINT or SIGQUIT, which then end the
// process as they would have. Only one may live at a time.
class TerminalRestore {
 public:
  explicit TerminalRestore(const ansii::TermState& prev);
  ~TerminalRestore();
  TerminalRestore(const TerminalRestore&) = delete;
  TerminalRestore& operator=(const TerminalRestore&) = delete;

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

  const ansii::TermState& prev_;
  struct sigaction previous_[std::size(kSignals)];
};

// Writes ShowCursor at its end: the cursor comes back before the attributes do.
class CursorShown {
 public:
  CursorShown() = default;
  ~CursorShown();
  CursorShown(const CursorShown&) = delete;
  CursorShown& operator=(const CursorShown&) = delete;
};

}  // namespace client
