#include "internal/program/waker.hpp"

#include <utility>

namespace program {

Waker::Waker(asio::io_context& io, std::function<void()> on_wake)
    : watch_(io, bell_.fd()), on_wake_(std::move(on_wake)) {
  Watch();
}

void Waker::Watch() {
  watch_.async_wait(asio::posix::descriptor_base::wait_read, [this](const asio::error_code& error) {
    if (error) return;
    bell_.Answer();  // before the replies are taken, so that a later ring wakes the next wait
    on_wake_();
    Watch();
  });
}

}  // namespace program
