#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>

#include "internal/support/tcp_ends.hpp"

namespace support {

// What one read of a sock_diag netlink socket says about the query numbered `sequence`, which
// asked for the socket whose own end is `ends`' peer and whose far end is `ends`' local end.
struct OwnerReply {
  enum class Kind {
    kOwner,      // the socket is there and open: `uid` owns it
    kNoSocket,   // no such socket, or one its owner has closed (the kernel names nobody then)
    kNotOurs,    // nothing about this query (an answer to an earlier one): read on
    kFailed,     // the kernel refused the query: `error` is its errno
    kMalformed,  // not a reply the kernel sends
  };
  Kind kind = Kind::kNotOurs;
  uid_t uid = 0;
  int error = 0;
};

// Checks every message's length, and of the answer its sequence, family and the whole tuple.
OwnerReply ParseOwnerReply(std::span<const std::uint8_t> bytes, std::uint32_t sequence,
                           const TcpEnds& ends);

}  // namespace support
