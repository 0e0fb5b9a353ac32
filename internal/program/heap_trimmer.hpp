#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>

namespace program {

// Gives the memory of ended connections back to the system. The allocator keeps freed memory
// for reuse, and a wave of connections that came and went leaves it holding the wave's peak
// for good: once many connections have ended, the free pages are handed back (malloc_trim),
// at most once a second.
class HeapTrimmer {
 public:
  // Connections fewer than the latest peak by this many are worth a trim.
  static constexpr std::size_t kWorthTrimming = 64;
  static constexpr std::chrono::seconds kPause{1};

  explicit HeapTrimmer(asio::io_context& io) : timer_(io) {}

  // The server holds `live` connections now.
  void Count(std::size_t live);

 private:
  asio::steady_timer timer_;
  std::size_t peak_ = 0;
  std::size_t live_ = 0;
  bool armed_ = false;
};

}  // namespace program
