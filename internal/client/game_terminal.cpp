#include "internal/client/game_terminal.hpp"

#include "internal/support/console.hpp"
#include "internal/support/fatal.hpp"

namespace client {
namespace {

// Runs in any thread: only async-signal-safe calls (write, tcsetattr, sigaction, raise).
extern "C" void RestoreAndReraise(int sig) {
  ansii::EmergencyRestore();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  raise(sig);  // delivered with the default action as soon as this handler returns
}

}  // namespace

TerminalRestore::TerminalRestore(const ansii::TermState& prev) : prev_(prev) {
  ansii::ArmEmergencyRestore(prev);
  support::SetFatalHook(ansii::EmergencyRestore);
  struct sigaction action {};
  action.sa_handler = RestoreAndReraise;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);  // one restore at a time
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &action, &previous_[i]);
  }
}

TerminalRestore::~TerminalRestore() {
  // On the way out, with nobody left to tell if the terminal refuses.
  support::BestEffort(ansii::RestoreTerm(prev_));
  // Disarmed only now: a signal in between restores the same attributes once more.
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &previous_[i], nullptr);
  }
  support::SetFatalHook(nullptr);
  ansii::DisarmEmergencyRestore();
}

CursorShown::~CursorShown() {
  support::BestEffort(support::console::WriteStdout(ansii::Screen.ShowCursor));
}

}  // namespace client
