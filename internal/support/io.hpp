#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "internal/support/error.hpp"

namespace support {

// One read(2) of at most buf.size() bytes, retried on EINTR. Zero bytes is EndOfInput().
Result<std::size_t> ReadFd(int fd, std::span<char> buf);

// One logical write(2) of all the bytes (short writes and EINTR continue it).
// Use for standard output and other non-sockets.
Error WriteFd(int fd, std::string_view bytes);

// The same for a socket, with send(MSG_NOSIGNAL): a closed peer is an error, never SIGPIPE.
Error SendAll(int fd, std::string_view bytes);

}  // namespace support
