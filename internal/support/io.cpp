/*
 * Turns read, write and send into calls that report an Error value and repeat themselves when a
 * signal interrupts them. The two writers share one loop and differ just in the system call they
 * pass to it.
 */
#include "internal/support/io.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace support {
namespace {

template <class WriteOnce>
Error WriteLoop(std::string_view bytes, WriteOnce write_once) {
  while (!bytes.empty()) {
    const ssize_t n = write_once(bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::FromErrno(errno);
    }
    // If 3 of 5 bytes were taken, the next round offers the last 2.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<std::size_t> ReadFd(int fd, std::span<char> buf) {
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) return {static_cast<std::size_t>(n), {}};
    // An empty buf would end up here too, so callers must pass room for a byte.
    if (n == 0) return {0, EndOfInput()};
    if (errno != EINTR) return {0, Error::FromErrno(errno)};
  }
}

Error WriteFd(int fd, std::string_view bytes) {
  return WriteLoop(bytes, [fd](std::string_view b) { return ::write(fd, b.data(), b.size()); });
}

Error SendAll(int fd, std::string_view bytes) {
  return WriteLoop(
      bytes, [fd](std::string_view b) { return ::send(fd, b.data(), b.size(), MSG_NOSIGNAL); });
}

}  // namespace support
