/*
 * Gathers what descriptors deliver and hands it to tests piece by piece. Pump waits in poll and
 * has each ready Capture append to its buffer, while the Take functions only move a cursor over
 * it, so consumed bytes stay available for failure messages.
 */
#include "tests/support/capture.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace e2e {

std::string Printable(std::string_view bytes) {
  std::string out;
  // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control bytes.
  for (unsigned char c : bytes) {
    if (c < 0x20 || c == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Capture::ReadAvailable() {
  char buf[4096];
  while (!ended_) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) {
      all_.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      ended_ = true;  // EOF, or EIO once every holder of a pty's slave side is gone
    }
  }
}

std::optional<std::string> Capture::TakeThrough(std::string_view text) {
  // With "ab|cd" and one byte consumed, "|" is found at 2, so 2 + 1 - 1 = 2 bytes are taken: "b|".
  std::size_t at = all_.find(text, consumed_);
  if (at == std::string::npos) return std::nullopt;
  return TakeExactly(at + text.size() - consumed_);
}

std::optional<std::string> Capture::TakeExactly(std::size_t n) {
  if (all_.size() - consumed_ < n) return std::nullopt;
  std::string taken = all_.substr(consumed_, n);
  consumed_ += n;
  return taken;
}

std::string Capture::TakeAll() {
  return *TakeExactly(all_.size() - consumed_);
}

bool Pump(std::initializer_list<Capture*> captures, Clock::time_point deadline) {
  std::vector<pollfd> fds;
  std::vector<Capture*> open;
  for (Capture* c : captures) {
    if (c->fd() >= 0 && !c->ended()) {
      fds.push_back(pollfd{c->fd(), POLLIN, 0});
      open.push_back(c);
    }
  }
  if (fds.empty()) return false;
  for (;;) {
    // Rounding up keeps the last fraction of a millisecond from becoming a busy loop of zero
    // waits, and the floor of 0 matters because poll takes a negative timeout as no limit.
    const auto left =
        std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                 std::chrono::milliseconds(0));
    int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents != 0) open[i]->ReadAvailable();
    }
    return true;
  }
}

}  // namespace e2e
