#pragma once

#include <bitset>
#include <cstddef>
#include <functional>

#include "internal/support/log_entry.hpp"

namespace store {

// What goes wrong with the database and lasts while retries fail.
enum class Trouble {
  kOpen,       // the database cannot be opened
  kRead,       // a question of the database failed
  kWrite,      // a write that must land failed
  kOverLimit,  // kept writes past their limit, the oldest dropped
  kQueueFull,  // jobs refused by a full queue
};
inline constexpr std::size_t kTroubleKinds = static_cast<std::size_t>(Trouble::kQueueFull) + 1;

// Each kind of trouble logged once while it lasts: its line when it begins, none while it
// goes on, and, where it is news, one when it ends. So a database gone for an hour is a line
// when it goes and one when it is back, not one a retry. One thread's own.
class OnceLog {
 public:
  using Log = std::function<void(support::LogEntry)>;

  // `log` outlives this.
  explicit OnceLog(const Log& log) : log_(log) {}

  // `kind` has begun, if it was not lasting already: `entry` is logged then.
  void Begin(Trouble kind, support::LogEntry entry);
  // The same, with nothing to log: another line has told it.
  void Begin(Trouble kind);
  // `kind` is over; `entry` is logged if it was lasting.
  void End(Trouble kind, support::LogEntry entry);
  void End(Trouble kind);
  bool Lasting(Trouble kind) const { return lasting_.test(Index(kind)); }

 private:
  static std::size_t Index(Trouble kind) { return static_cast<std::size_t>(kind); }

  const Log& log_;
  std::bitset<kTroubleKinds> lasting_;
};

}  // namespace store
