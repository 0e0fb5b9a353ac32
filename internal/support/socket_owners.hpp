#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "internal/support/error.hpp"
#include "internal/support/tcp_ends.hpp"
#include "internal/support/unique_fd.hpp"

namespace support {

// The local account that owns a socket, or nullopt when that is not known.
using Owner = std::optional<uid_t>;

// What the kernel says of the far end of a connection.
struct PeerOwner {
  Owner uid;
  // The peer's socket is on this host and its owner has closed it, or reset it: nobody is
  // left to read what is sent.
  bool gone = false;

  friend bool operator==(const PeerOwner&, const PeerOwner&) = default;
};

// Asks the kernel which local account owns the socket at the far end of a TCP connection: the
// sock_diag (inet_diag) query that `ss -e` makes, which needs no privilege. Only the exact
// 4-tuple is asked for, so the answer is about that one socket.
//
//   auto owners = support::SocketOwners::Open();
//   auto ends = support::EndsOf(fd);
//   auto peer = owners.value.OwnerOfPeer(ends.value);  // .uid is getuid() for our own dial
class SocketOwners {
 public:
  // Opens the netlink socket; an error when the kernel offers no sock_diag.
  static Result<SocketOwners> Open();

  // The owner of the peer's socket. Unknown when the peer is not on loopback (another host
  // could claim any tuple) or its socket is gone; an error when the kernel gave no usable
  // answer within a short bound.
  Result<PeerOwner> OwnerOfPeer(const TcpEnds& ends);

 private:
  UniqueFd netlink_;
  std::uint32_t sequence_ = 0;
};

}  // namespace support
