#pragma once

#include <string_view>

#include "internal/support/console.hpp"

namespace support {

// An action run right before a fatal stop ends the process; it must be async-signal-safe
// (it also serves signal handlers). Pass nullptr to clear it.
void SetFatalHook(void (*hook)());
void RunFatalHook();

// Writes "<time> <message>\n" to standard error in one write, runs the hook, exits with 2.
[[noreturn]] void FatalMessage(std::string_view message);

// The operands are joined as by Print.
template <class... A>
[[noreturn]] void Fatal(const A&... a) {
  FatalMessage(console::Sprint(a...));
}

}  // namespace support
