#pragma once

#include <array>
#include <asio/error.hpp>
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <string_view>
#include <utility>

namespace program {

// One read of at most kBytes from `socket`, once it has something to read, handed to
// `handler(const asio::error_code&, std::string_view read)`: exactly what one read(2) gave, or
// an error (asio::error::eof at a clean end) with nothing.
//
// The bytes are in a buffer of the calling thread, valid during the call only, so a connection
// that waits for its peer holds no buffer of its own: a server with many idle connections keeps
// one buffer per thread that runs them. The socket is made non-blocking, so the read never
// blocks the loop; `socket` outlives the wait (the handler keeps its owner alive).
template <std::size_t kBytes, class Handler>
void ReadWhenReady(asio::ip::tcp::socket& socket, Handler handler) {
  socket.async_wait(asio::ip::tcp::socket::wait_read,
                    [&socket, handler = std::move(handler)](const asio::error_code& error) mutable {
                      if (error) return handler(error, std::string_view());
                      thread_local std::array<char, kBytes> buffer;
                      asio::error_code read_error;
                      if (!socket.non_blocking()) socket.non_blocking(true, read_error);
                      std::size_t n = 0;
                      if (!read_error) n = socket.read_some(asio::buffer(buffer), read_error);
                      // Readable was a false alarm: wait for the next bytes.
                      if (read_error == asio::error::would_block) {
                        return ReadWhenReady<kBytes>(socket, std::move(handler));
                      }
                      handler(read_error, std::string_view(buffer.data(), n));
                    });
}

}  // namespace program
