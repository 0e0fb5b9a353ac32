#pragma once

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <functional>

#include "internal/support/doorbell.hpp"

namespace program {

// Lets another thread wake an io_context: Wake, from any thread, makes `on_wake` run on the
// io_context's thread soon after; wakes that come before it runs are folded into one. A
// doorbell the io_context watches, so the waking thread never touches the loop's state.
class Waker {
 public:
  Waker(asio::io_context& io, std::function<void()> on_wake);
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;
  // The doorbell keeps its descriptor; the watch only lets go of it.
  ~Waker() { watch_.release(); }

  void Wake() { bell_.Ring(); }

 private:
  void Watch();

  support::Doorbell bell_;
  asio::posix::stream_descriptor watch_;
  std::function<void()> on_wake_;
};

}  // namespace program
