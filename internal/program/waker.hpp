#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <cstdint>
#include <functional>

namespace program {

// Lets another thread wake an io_context: Wake, from any thread, makes `on_wake` run on the
// io_context's thread soon after; wakes that come before it runs are folded into one. An
// eventfd the io_context watches, so the waking thread never touches the loop's state.
class Waker {
 public:
  Waker(asio::io_context& io, std::function<void()> on_wake);
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  void Wake();

 private:
  void Watch();

  asio::posix::stream_descriptor descriptor_;
  std::function<void()> on_wake_;
  std::uint64_t count_ = 0;
};

}  // namespace program
