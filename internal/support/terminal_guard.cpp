#include "internal/support/terminal_guard.hpp"

#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>

#include "internal/support/fatal.hpp"

namespace support {
namespace {

// Read by signal handlers in any thread: lock-free atomics, and plain data written before the
// atomic that publishes it.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);
std::atomic<bool> armed{false};
int guarded_fd = -1;
termios saved_attributes{};
char undo_bytes[TerminalGuard::kMaxUndo];
std::atomic<std::size_t> undo_length{0};

// Async-signal-safe, and once only: the first way out disarms it. Leaves errno as it was.
void GiveTerminalBack() {
  if (!armed.exchange(false)) return;
  const int saved_errno = errno;
  const std::size_t length = undo_length.load(std::memory_order_acquire);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(guarded_fd, undo_bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::tcsetattr(guarded_fd, TCSANOW, &saved_attributes);
  errno = saved_errno;
}

extern "C" void GiveBackAndReraise(int sig) {
  GiveTerminalBack();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);  // delivered with the default action as soon as this handler returns
}

}  // namespace

TerminalGuard::TerminalGuard(int fd, const termios& saved) {
  assert(!armed.load() && "one terminal guard at a time");
  guarded_fd = fd;
  saved_attributes = saved;
  undo_length.store(0);
  armed.store(true);
  SetFatalHook(&GiveTerminalBack);
  struct sigaction action {};
  action.sa_handler = GiveBackAndReraise;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);  // one way out at a time
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &action, &previous_[i]);
  }
}

TerminalGuard::~TerminalGuard() {
  // On the way out, with nobody left to tell if the terminal refuses.
  ::tcsetattr(guarded_fd, TCSANOW, &saved_attributes);
  // Disarmed only now: a signal in between sets the same attributes once more.
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
  SetFatalHook(nullptr);
  armed.store(false);
}

void TerminalGuard::Undo(std::string_view bytes) {
  const std::size_t length = undo_length.load(std::memory_order_relaxed);
  if (length + bytes.size() > kMaxUndo) return;
  std::memcpy(undo_bytes + length, bytes.data(), bytes.size());
  undo_length.store(length + bytes.size(), std::memory_order_release);
}

}  // namespace support
