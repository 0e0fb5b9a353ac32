#include "internal/support/doorbell.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "internal/support/fatal.hpp"

namespace support {

Doorbell::Doorbell() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!fd_) Fatal("cannot make an eventfd");
}

void Doorbell::Ring() {
  const std::uint64_t one = 1;
  // Only a full counter fails, and then the bell is rung already.
  [[maybe_unused]] const ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

void Doorbell::Answer() {
  std::uint64_t rings = 0;
  [[maybe_unused]] const ssize_t n = ::read(fd_.get(), &rings, sizeof rings);
}

}  // namespace support
