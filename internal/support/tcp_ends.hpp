#pragma once

#include <array>
#include <cstdint>

#include "internal/support/error.hpp"

namespace support {

// The two ends of a TCP connection as the kernel names them: addresses in network byte order
// (an IPv4 address in the first four bytes, the rest zero), ports in host order. An IPv4 peer
// of a dual-stack socket (::ffff:a.b.c.d) is given as IPv4, as the peer's own socket sees it.
struct TcpEnds {
  int family = 0;  // AF_INET or AF_INET6
  std::array<std::uint8_t, 16> local_address{};
  std::array<std::uint8_t, 16> peer_address{};
  std::uint16_t local_port = 0;
  std::uint16_t peer_port = 0;

  friend bool operator==(const TcpEnds&, const TcpEnds&) = default;
};

// The ends of a connected socket, from getsockname and getpeername.
Result<TcpEnds> EndsOf(int fd);

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) becomes the IPv4 address, on both ends.
void UnmapIpv4(TcpEnds& ends);

// Whether the peer is on this host, over loopback: 127.0.0.0/8 or ::1.
bool PeerIsLoopback(const TcpEnds& ends);

}  // namespace support
