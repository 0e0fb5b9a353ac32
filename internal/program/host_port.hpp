#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/support/error.hpp"

namespace program {

// Where to listen or what to dial: "127.0.0.1:12345", "[::1]:42069", "localhost:12345".
struct HostPort {
  std::string host;  // a numeric IPv4 or IPv6 address (without brackets) or a host name
  std::uint16_t port = 0;

  // Back to "host:port", the IPv6 address in brackets; what Dial and the logs take.
  std::string Text() const;

  friend bool operator==(const HostPort&, const HostPort&) = default;
};

// A listening socket may ask for port 0, which lets the system choose a free one.
enum class PortUse { kDial, kListen };

// Reads "HOST:PORT": HOST an IPv4 address, an IPv6 address in brackets or a host name; PORT a
// decimal number from 1 to 65535 (0 too when listening). The error says what is wrong, without
// repeating the text.
support::Result<HostPort> ParseHostPort(std::string_view text, PortUse use);

}  // namespace program
