/*
 * Builds key=value debug lines and sends them to standard error, gated by one process-wide flag
 * that starts off; FormatEntry itself ignores the flag.
 */
#include "internal/support/debug_log.hpp"

#include <unistd.h>

#include <atomic>

#include "internal/support/io.hpp"
#include "internal/support/local_time.hpp"
#include "internal/support/quote.hpp"

namespace support::debug_log {
namespace {

// Relaxed order is enough because the flag publishes no other data; a thread may just notice the
// switch slightly late.
std::atomic<bool> enabled{false};

void AppendMaybeQuoted(std::string& out, std::string_view s, bool always) {
  if (always || NeedsQuoting(s)) {
    AppendQuoted(out, s);
  } else {
    out.append(s);
  }
}

}  // namespace

void Enable() {
  enabled.store(true, std::memory_order_relaxed);
}
bool Enabled() {
  return enabled.load(std::memory_order_relaxed);
}

std::string FormatEntry(std::string_view msg, std::initializer_list<Attr> attrs) {
  std::string out = "DEBUG ";
  // The message is never quoted, so a line feed inside it would split the entry.
  out.append(msg);
  for (const Attr& attr : attrs) {
    out += ' ';
    AppendMaybeQuoted(out, attr.key, false);
    out += '=';
    // Attributes made by Bytes are quoted even when plain.
    AppendMaybeQuoted(out, attr.value, attr.bytes);
  }
  return out;
}

void Debug(std::string_view msg, std::initializer_list<Attr> attrs) {
  if (!Enabled()) return;
  std::string line = LocalTimestamp();
  line += ' ';
  line += FormatEntry(msg, attrs);
  line += '\n';
  // A debug line that cannot be written is lost; there is nowhere else to say so.
  BestEffort(WriteFd(STDERR_FILENO, line));
}

}  // namespace support::debug_log
