#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace e2e {

using Clock = std::chrono::steady_clock;

// How long any single wait of the harness lasts by default: long enough for a loaded CI
// machine, short enough that a hung test reports quickly.
inline constexpr std::chrono::milliseconds kWait{5000};

// Control bytes as \xHH, so failure messages show exactly what was seen.
std::string Printable(std::string_view bytes);

// Everything read so far from one non-blocking descriptor, with a cursor that marks what a
// test has consumed. The descriptor is not owned.
class Capture {
 public:
  explicit Capture(int fd = -1) : fd_(fd) {}

  int fd() const { return fd_; }
  bool ended() const { return ended_; }
  const std::string& all() const { return all_; }
  std::string_view unconsumed() const { return std::string_view(all_).substr(consumed_); }

  // Reads whatever the descriptor holds now; end of stream (EOF, or EIO on a pty master)
  // sets ended().
  void ReadAvailable();

  // Consumes and returns the bytes through the first `text` after the cursor, if present.
  std::optional<std::string> TakeThrough(std::string_view text);
  // Consumes and returns the next `n` bytes, if that many are there.
  std::optional<std::string> TakeExactly(std::size_t n);
  // Consumes and returns everything after the cursor.
  std::string TakeAll();

 private:
  int fd_;
  bool ended_ = false;
  std::string all_;
  std::size_t consumed_ = 0;
};

// Waits until one of the captures has new bytes or ends, or `deadline` passes, then reads
// what is there into each. False when nothing happened before the deadline or all have ended.
// A deadline already past reads only what has arrived.
bool Pump(std::initializer_list<Capture*> captures, Clock::time_point deadline);

}  // namespace e2e
