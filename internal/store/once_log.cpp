/*
 * Turns repeated trouble into single log lines: Begin and End pass an entry on only when the
 * kind's bit in lasting_ is about to change.
 */
#include "internal/store/once_log.hpp"

#include <utility>

namespace store {

void OnceLog::Begin(Trouble kind, support::LogEntry entry) {
  if (Lasting(kind)) return;
  Begin(kind);
  log_(std::move(entry));
}

void OnceLog::Begin(Trouble kind) {
  lasting_.set(Index(kind));
}

void OnceLog::End(Trouble kind, support::LogEntry entry) {
  if (!Lasting(kind)) return;
  End(kind);
  log_(std::move(entry));
}

void OnceLog::End(Trouble kind) {
  lasting_.reset(Index(kind));
}

}  // namespace store
