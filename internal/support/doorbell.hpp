#pragma once

#include "internal/support/unique_fd.hpp"

namespace support {

// Rung by the threads that hand items over through a channel, so that the thread that takes
// them can sleep on one descriptor (poll, or its event loop) instead of looking at the channel
// on a timer.
class Doorbell {
 public:
  Doorbell();
  // Any thread; never blocks.
  void Ring();
  // Called before the channel is drained: a ring after it wakes the next wait.
  void Answer();
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;  // an eventfd
};

}  // namespace support
