/*
 * Gives tests both ends of plain IPv4 TCP: TestServer listens and accepts, Dial connects, and both
 * hand back a Connection over a non-blocking socket. A Connection's Capture buffers what arrives;
 * the reads take from that buffer first and pump the socket only when it does not hold enough.
 * Failed set-up is recorded as a test failure and leaves an object without a socket, so the test
 * itself decides whether to go on.
 */
#include "tests/support/test_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace e2e {
namespace {

std::optional<sockaddr_in> ParseAddress(std::string_view host_port) {
  std::size_t colon = host_port.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::stoi(std::string(host_port.substr(colon + 1)))));
  if (::inet_pton(AF_INET, std::string(host_port.substr(0, colon)).c_str(), &addr.sin_addr) != 1) {
    return std::nullopt;
  }
  return addr;
}

// Set before connect or listen: the window is agreed when the connection is made.
void Narrow(int fd) {
  const int buffer = 4096, segment = 536;  // bytes
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
}

bool WaitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    // Rounded up, so 0.4 ms left polls for 1 ms instead of counting as expired. It is computed
    // anew after each interrupted poll, which keeps the deadline fixed.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

}  // namespace

// in_ reads through the descriptor that fd_ owns. It takes the number from fd_, since the
// parameter has been moved from, and so relies on fd_ being declared before it.
Connection::Connection(support::UniqueFd fd) : fd_(std::move(fd)), in_(fd_.get()) {}

std::string Connection::ReadSome(std::chrono::milliseconds timeout) {
  if (in_.unconsumed().empty() && !in_.ended()) {
    if (!Pump({&in_}, Clock::now() + timeout)) {
      ADD_FAILURE() << "nothing arrived within " << timeout.count() << " ms";
    }
  }
  return in_.TakeAll();
}

std::string Connection::ReadExactly(std::size_t n, std::chrono::milliseconds timeout) {
  return ReadWhen([&] { return in_.TakeExactly(n); }, std::to_string(n) + " bytes", timeout);
}

std::string Connection::ReadUntil(std::string_view text, std::chrono::milliseconds timeout) {
  return ReadWhen([&] { return in_.TakeThrough(text); }, "\"" + Printable(text) + "\"", timeout);
}

std::string Connection::ReadWhen(const std::function<std::optional<std::string>()>& take,
                                 std::string_view awaited, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Tried before ended() is looked at, so bytes that came in together with the peer's close
    // still satisfy the read.
    if (auto got = take()) return *got;
    if (in_.ended() || !Pump({&in_}, deadline)) break;
  }
  ADD_FAILURE() << "waited for " << awaited << "; " << (in_.ended() ? "peer closed" : "timed out")
                << " with \"" << Printable(in_.unconsumed()) << "\"";
  return in_.TakeAll();
}

std::string Connection::ReadToEnd(std::chrono::milliseconds timeout) {
  // The limit is for the whole stream; a peer that keeps sending does not extend it.
  const auto deadline = Clock::now() + timeout;
  while (!in_.ended()) {
    if (!Pump({&in_}, deadline)) {
      ADD_FAILURE() << "peer still connected after " << timeout.count() << " ms; got \""
                    << Printable(in_.unconsumed()) << "\"";
      break;
    }
  }
  return in_.TakeAll();
}

std::string Connection::TakeArrived(std::chrono::milliseconds timeout) {
  if (in_.unconsumed().empty() && !in_.ended()) Pump({&in_}, Clock::now() + timeout);
  return in_.TakeAll();
}

bool Connection::EndsWithin(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!in_.ended()) {
    if (!Pump({&in_}, deadline)) return false;
    in_.TakeAll();
  }
  return true;
}

bool Connection::QuietFor(std::chrono::milliseconds period) {
  // Bytes left over from an earlier read count as noise and give false without waiting.
  return in_.unconsumed().empty() && !Pump({&in_}, Clock::now() + period) &&
         in_.unconsumed().empty();
}

bool Connection::Write(std::string_view bytes) {
  const auto deadline = Clock::now() + kWait;
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full send buffer is retried until the deadline, in polls of at most 10 ms. Other errors
    // end the write at once, possibly after part of the bytes has gone out.
    if (n < 0 && errno == EAGAIN && Clock::now() < deadline) {
      pollfd p{fd_.get(), POLLOUT, 0};
      ::poll(&p, 1, 10);
      continue;
    }
    ADD_FAILURE() << "send: " << std::strerror(errno);
    return false;
  }
  return true;
}

void Connection::Close() {
  fd_.reset();
}

void Connection::Reset() {
  // Must be set while the descriptor is still open, as it changes what the close below does.
  linger abort{1, 0};
  ::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  fd_.reset();
}

Connection Dial(std::string_view host_port, Window window) {
  auto addr = ParseAddress(host_port);
  if (!addr) {
    ADD_FAILURE() << "bad address " << host_port;
    return Connection(support::UniqueFd());
  }
  // Left blocking for now, so that connect returns with the outcome; a non-blocking socket would
  // usually report EINPROGRESS instead.
  support::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (window == Window::kNarrow) Narrow(fd.get());
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0) {
    ADD_FAILURE() << "dial " << host_port << ": " << std::strerror(errno);
    return Connection(support::UniqueFd());
  }
  const int on = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);  // as Capture reads
  return Connection(std::move(fd));
}

TestServer::TestServer(std::string_view host_port, Window window) {
  auto addr = ParseAddress(host_port);
  if (!addr) {
    ADD_FAILURE() << "bad address " << host_port;
    return;
  }
  // Non-blocking, so that accept4 returns EAGAIN when nobody is waiting and Accept can apply its
  // own deadline.
  support::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // Lets a fixed port be bound again while connections of an earlier server linger in TIME_WAIT.
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (window == Window::kNarrow) Narrow(fd.get());
  if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::listen(fd.get(), 16) != 0) {
    ADD_FAILURE() << "listen on " << host_port << ": " << std::strerror(errno);
    return;
  }
  // Stored only once listen has succeeded; otherwise listening() stays false and Accept fails
  // without waiting.
  fd_ = std::move(fd);
}

std::optional<Connection> TestServer::Accept(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (fd_) {
    // The flags are given here because on Linux an accepted socket does not inherit them from the
    // listening one.
    int c = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c >= 0) return Connection(support::UniqueFd(c));
    // A client that gave up while queued (ECONNABORTED) does not end the wait for the next one.
    if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) break;
    if (!WaitReadable(fd_.get(), deadline)) break;
  }
  ADD_FAILURE() << "no connection accepted within " << timeout.count() << " ms";
  return std::nullopt;
}

}  // namespace e2e
