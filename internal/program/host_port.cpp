/*
 * Turns "HOST:PORT" text into a HostPort and back. ParseHostPort checks the port first and then
 * judges the host by its form alone, without looking any name up. Brackets around an IPv6 address
 * are dropped from the stored host, and Text puts them back.
 */
#include "internal/program/host_port.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <optional>

#include "internal/program/number.hpp"

namespace program {
namespace {

// Sixteen bytes hold an IPv6 address, the larger of the two families. inet_pton returns 1 only
// when the text is a valid address.
bool IsAddress(int family, const std::string& text) {
  unsigned char address[16];
  return inet_pton(family, text.c_str(), address) == 1;
}

bool IsLabelChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Labels of letters, digits and inner hyphens, at most 63 bytes each and 253 in all; the last
// label is not all digits, so "1.2.3" is not taken for a name.
bool IsHostName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::string_view last;
  // The `<=` allows one more turn after a trailing dot: for "a." the second turn starts at 2, the
  // size, finds an empty label and refuses the name.
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t dot = std::min(name.find('.', start), name.size());
    const std::string_view label = name.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
        !std::all_of(label.begin(), label.end(), IsLabelChar)) {
      return false;
    }
    last = label;
    start = dot + 1;
  }
  return !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string HostPort::Text() const {
  const std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
  return shown + ":" + std::to_string(port);
}

support::Result<HostPort> ParseHostPort(std::string_view text, PortUse use) {
  // The last colon is the one before the port, even in "[::1]:80". "::1:80" splits into "::1" and
  // "80", and is refused below for its missing brackets.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return {{}, support::Error::New("no port (want HOST:PORT)")};
  const int low = use == PortUse::kListen ? 0 : 1;
  const std::optional<int> port = ParseWholeNumber(text.substr(colon + 1), low, 65535);
  if (!port) {
    return {
        {},
        support::Error::New("the port is not a number from " + std::to_string(low) + " to 65535")};
  }
  std::string host(text.substr(0, colon));
  // The size is tested first because front() and back() are undefined on an empty host, as in
  // ":80".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (!IsAddress(AF_INET6, host)) {
      return {{}, support::Error::New("not an IPv6 address in the brackets")};
    }
  } else if (host.find(':') != std::string::npos) {
    return {{}, support::Error::New("an IPv6 address goes in brackets, as [::1]:PORT")};
  } else if (!IsAddress(AF_INET, host) && !IsHostName(host)) {
    return {{}, support::Error::New("the host is neither an IP address nor a host name")};
  }
  return {{std::move(host), static_cast<std::uint16_t>(*port)}, {}};
}

}  // namespace program
