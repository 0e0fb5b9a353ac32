#include "internal/program/waker.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "internal/program/log.hpp"

namespace program {

Waker::Waker(asio::io_context& io, std::function<void()> on_wake)
    : descriptor_(io), on_wake_(std::move(on_wake)) {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) {
    // Without it the other thread's work would never be taken; at start-up, as for a port
    // that cannot be listened on, the server ends.
    LogError("no eventfd", {{"error", std::strerror(errno)}});
    std::exit(1);
  }
  descriptor_.assign(fd);
  Watch();
}

void Waker::Wake() {
  const std::uint64_t one = 1;
  // The counter only saturates after 2^64 - 2 wakes nobody took; EAGAIN then is as good.
  [[maybe_unused]] const ssize_t n = ::write(descriptor_.native_handle(), &one, sizeof one);
}

void Waker::Watch() {
  descriptor_.async_wait(asio::posix::stream_descriptor::wait_read,
                         [this](const asio::error_code& error) {
                           if (error) return;
                           // Reads the count to zero, so that the next Wake is seen.
                           [[maybe_unused]] const ssize_t n =
                               ::read(descriptor_.native_handle(), &count_, sizeof count_);
                           on_wake_();
                           Watch();
                         });
}

}  // namespace program
