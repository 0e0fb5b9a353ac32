/*
 * Tracks the highest connection count and, once the current count falls 64 below it, starts a
 * one-second timer that trims the heap.
 */
#include "internal/program/heap_trimmer.hpp"

#include <malloc.h>

#include <algorithm>

namespace program {

void HeapTrimmer::Count(std::size_t live) {
  live_ = live;
  peak_ = std::max(peak_, live);
  if (armed_ || peak_ - live < kWorthTrimming) return;
  armed_ = true;
  timer_.expires_after(kPause);
  timer_.async_wait([this](const asio::error_code& error) {
    armed_ = false;
    if (error) return;
    ::malloc_trim(0);
    // The next trim needs a fresh drop from here.
    peak_ = live_;
  });
}

}  // namespace program
