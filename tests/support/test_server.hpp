#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "internal/support/unique_fd.hpp"
#include "tests/support/capture.hpp"

namespace e2e {

// The server's end of one accepted TCP connection. Reads keep what they have not consumed for
// the next call. Every wait is bounded; a timeout records a test failure showing what was seen.
class Connection {
 public:
  explicit Connection(support::UniqueFd fd);
  Connection(Connection&&) = default;
  Connection& operator=(Connection&&) = default;

  // What has arrived, at least one byte: the unconsumed rest, or else the next read.
  // Empty on timeout (a failure) or at the end of the stream (no failure).
  std::string ReadSome(std::chrono::milliseconds timeout = kWait);
  // Exactly the next `n` bytes.
  std::string ReadExactly(std::size_t n, std::chrono::milliseconds timeout = kWait);
  // The bytes through the first `text`.
  std::string ReadUntil(std::string_view text, std::chrono::milliseconds timeout = kWait);
  // Everything until the peer closes its side; a failure if it does not within `timeout`.
  std::string ReadToEnd(std::chrono::milliseconds timeout = kWait);
  // Whether the peer has closed its side (as far as read so far).
  bool ended() const { return in_.ended(); }

  // Sends `bytes` with one send where the buffer allows; never raises SIGPIPE.
  bool Write(std::string_view bytes);
  // Orderly close (FIN).
  void Close();
  // Abortive close (RST): SO_LINGER with a zero time, then close.
  void Reset();

 private:
  support::UniqueFd fd_;
  Capture in_;
};

// A listening TCP socket, e.g. TestServer("127.0.0.1:12345").
class TestServer {
 public:
  explicit TestServer(std::string_view host_port);

  bool listening() const { return static_cast<bool>(fd_); }
  // The next connection, or nullopt (and a failure) when none comes within `timeout`.
  std::optional<Connection> Accept(std::chrono::milliseconds timeout = kWait);
  // Stops listening: later dials are refused.
  void Close() { fd_.reset(); }

 private:
  support::UniqueFd fd_;
};

}  // namespace e2e
