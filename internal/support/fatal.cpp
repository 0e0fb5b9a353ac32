#include "internal/support/fatal.hpp"

#include <unistd.h>

#include <atomic>

#include "internal/support/io.hpp"
#include "internal/support/local_time.hpp"

namespace support {
namespace {

std::atomic<void (*)()> fatal_hook{nullptr};

}  // namespace

void SetFatalHook(void (*hook)()) {
  fatal_hook.store(hook);
}

void RunFatalHook() {
  // Loaded once, so clearing the hook meanwhile cannot null the pointer being called.
  if (auto hook = fatal_hook.load()) hook();
}

void FatalMessage(std::string_view message) {
  std::string line = LocalTimestamp();
  line += ' ';
  line.append(message);
  if (line.back() != '\n') line += '\n';
  // The process ends either way; the exit status still tells.
  BestEffort(WriteFd(STDERR_FILENO, line));
  RunFatalHook();
  ::_exit(2);
}

}  // namespace support
