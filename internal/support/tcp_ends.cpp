/*
 * Reads both ends of a connected socket into one comparable value. EndsOf asks the kernel for the
 * two addresses, TakeAddress copies out each one, and UnmapIpv4 then turns a mapped pair into
 * plain IPv4. The address arrays must start zeroed, since an IPv4 address fills just four of the
 * 16 bytes and equality compares them all.
 */
#include "internal/support/tcp_ends.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace support {
namespace {

constexpr std::array<std::uint8_t, 12> kIpv4MappedPrefix = {0, 0, 0, 0, 0,    0,
                                                            0, 0, 0, 0, 0xff, 0xff};

// One end from its socket address; false for a family other than IPv4 or IPv6.
bool TakeAddress(const sockaddr_storage& from, int& family, std::array<std::uint8_t, 16>& address,
                 std::uint16_t& port) {
  if (from.ss_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, &from, sizeof in);
    // The address bytes are kept in network order as they stand; only the port is converted.
    std::memcpy(address.data(), &in.sin_addr, 4);
    port = ntohs(in.sin_port);
  } else if (from.ss_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &from, sizeof in6);
    std::memcpy(address.data(), &in6.sin6_addr, 16);
    port = ntohs(in6.sin6_port);
  } else {
    return false;
  }
  family = from.ss_family;
  return true;
}

bool IsIpv4Mapped(const std::array<std::uint8_t, 16>& address) {
  return std::equal(kIpv4MappedPrefix.begin(), kIpv4MappedPrefix.end(), address.begin());
}

void Unmap(std::array<std::uint8_t, 16>& address) {
  std::copy(address.begin() + 12, address.end(), address.begin());
  std::fill(address.begin() + 4, address.end(), 0);
}

}  // namespace

Result<TcpEnds> EndsOf(int fd) {
  sockaddr_storage local{};
  sockaddr_storage peer{};
  socklen_t local_size = sizeof local;
  socklen_t peer_size = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
    return {{}, Error::FromErrno(errno)};
  }
  TcpEnds ends;
  // TcpEnds has one family for both ends, so the peer's is read separately and must match.
  int peer_family = 0;
  if (!TakeAddress(local, ends.family, ends.local_address, ends.local_port) ||
      !TakeAddress(peer, peer_family, ends.peer_address, ends.peer_port) ||
      peer_family != ends.family) {
    return {{}, Error::New("not an IPv4 or IPv6 connection")};
  }
  UnmapIpv4(ends);
  return {ends, {}};
}

// Both ends must be mapped, because they share the family field; a pair with one mapped end is
// left unchanged.
void UnmapIpv4(TcpEnds& ends) {
  if (ends.family != AF_INET6 || !IsIpv4Mapped(ends.local_address) ||
      !IsIpv4Mapped(ends.peer_address)) {
    return;
  }
  ends.family = AF_INET;
  Unmap(ends.local_address);
  Unmap(ends.peer_address);
}

bool PeerIsLoopback(const TcpEnds& ends) {
  if (ends.family == AF_INET) return ends.peer_address[0] == 127;
  constexpr std::array<std::uint8_t, 16> kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0,
                                                       0, 0, 0, 0, 0, 0, 0, 1};
  return ends.family == AF_INET6 && ends.peer_address == kLoopback6;
}

}  // namespace support
