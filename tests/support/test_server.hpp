#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/support/unique_fd.hpp"
#include "tests/support/capture.hpp"

namespace e2e {

// How much a socket takes in before its peer's writes block: the system's window, or one so
// narrow (a 4 KiB receive buffer, 536-byte segments) that a peer who writes while nobody reads
// soon fills the connection.
enum class Window { kSystem, kNarrow };

// One end of a TCP connection: accepted by a TestServer, or dialed as a raw peer (Dial). Reads
// keep what they have not consumed for the next call. Every wait is bounded; a timeout records
// a test failure showing what was seen, except in the calls that say they do not.
class Connection {
 public:
  explicit Connection(support::UniqueFd fd);
  Connection(Connection&&) = default;
  Connection& operator=(Connection&&) = default;

  // False when the dial failed or after Close or Reset: every read and write then fails.
  bool open() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }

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

  // These wait without failing. What has arrived within `timeout`: the unconsumed rest, or else
  // the next read; empty when nothing came, or at the end of the stream.
  std::string TakeArrived(std::chrono::milliseconds timeout);
  // Whether the peer closes its side within `timeout`; what arrives first is dropped.
  bool EndsWithin(std::chrono::milliseconds timeout = kWait);
  // Whether nothing arrives for `period`; what does arrive stays to be read.
  bool QuietFor(std::chrono::milliseconds period);

  // Sends `bytes` with one send where the buffer allows; never raises SIGPIPE.
  bool Write(std::string_view bytes);
  // Orderly close (FIN).
  void Close();
  // Abortive close (RST): SO_LINGER with a zero time, then close.
  void Reset();

 private:
  // What `take` consumes once it finds it, reading on until then; on a timeout or at the end
  // of the stream, a failure that names what was `awaited`, and the rest.
  std::string ReadWhen(const std::function<std::optional<std::string>()>& take,
                       std::string_view awaited, std::chrono::milliseconds timeout);

  support::UniqueFd fd_;
  Capture in_;
};

// A raw peer: a connection to `host_port` (e.g. "127.0.0.1:12345") with Nagle's delay off, to
// send what a real client never would and to see exactly what the server sends. A refused dial
// records a failure and gives a connection that is not open.
Connection Dial(std::string_view host_port, Window window = Window::kSystem);

// A listening TCP socket, e.g. TestServer("127.0.0.1:12345"); the connections it accepts have
// its window.
class TestServer {
 public:
  explicit TestServer(std::string_view host_port, Window window = Window::kSystem);

  bool listening() const { return static_cast<bool>(fd_); }
  // The next connection, or nullopt (and a failure) when none comes within `timeout`.
  std::optional<Connection> Accept(std::chrono::milliseconds timeout = kWait);
  // Stops listening: later dials are refused.
  void Close() { fd_.reset(); }

 private:
  support::UniqueFd fd_;
};

}  // namespace e2e
