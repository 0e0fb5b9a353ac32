#include "internal/support/socket_owners.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "internal/support/owner_reply.hpp"

namespace support {
namespace {

// The kernel answers a sock_diag query while the request is being sent, so the answer is
// there at once; the bound only keeps a misbehaving kernel from holding up a server thread.
constexpr timeval kReplyTimeout{.tv_sec = 0, .tv_usec = 50'000};
// Reads per query, to skip late answers to earlier queries that timed out.
constexpr int kMaxReads = 4;
// An answer is one inet_diag_msg with a few attributes; much more is no answer of ours.
constexpr std::size_t kReplyBytes = 8192;

struct Request {
  nlmsghdr header;
  inet_diag_req_v2 query;
};

Request ExactQuery(const TcpEnds& ends, std::uint32_t sequence) {
  Request request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;  // no dump: the one socket of this tuple
  request.header.nlmsg_seq = sequence;
  request.query.sdiag_family = static_cast<std::uint8_t>(ends.family);
  request.query.sdiag_protocol = IPPROTO_TCP;
  request.query.idiag_states = ~0u;
  // The peer's socket has the peer's end as its source and ours as its destination.
  request.query.id.idiag_sport = htons(ends.peer_port);
  request.query.id.idiag_dport = htons(ends.local_port);
  std::memcpy(request.query.id.idiag_src, ends.peer_address.data(), 16);
  std::memcpy(request.query.id.idiag_dst, ends.local_address.data(), 16);
  request.query.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.query.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return request;
}

}  // namespace

Result<SocketOwners> SocketOwners::Open() {
  UniqueFd netlink(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!netlink) return {{}, Error::FromErrno(errno)};
  if (::setsockopt(netlink.get(), SOL_SOCKET, SO_RCVTIMEO, &kReplyTimeout, sizeof kReplyTimeout) !=
      0) {
    return {{}, Error::FromErrno(errno)};
  }
  SocketOwners owners;
  owners.netlink_ = std::move(netlink);
  return {std::move(owners), {}};
}

Result<PeerOwner> SocketOwners::OwnerOfPeer(const TcpEnds& ends) {
  if (!PeerIsLoopback(ends)) return {};
  const std::uint32_t sequence = ++sequence_;
  const Request request = ExactQuery(ends, sequence);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do {
    sent = ::sendto(netlink_.get(), &request, sizeof request, 0,
                    reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return {{}, Error::FromErrno(errno)};

  std::array<std::uint8_t, kReplyBytes> buffer;
  for (int read = 0; read < kMaxReads; ++read) {
    ssize_t n;
    do {
      // MSG_TRUNC: the length of the whole datagram, so one too long for the buffer shows.
      n = ::recv(netlink_.get(), buffer.data(), buffer.size(), MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return {{}, Error::FromErrno(errno)};
    if (static_cast<std::size_t>(n) > buffer.size()) continue;  // nobody's answer to this query
    const OwnerReply reply =
        ParseOwnerReply(std::span(buffer.data(), static_cast<std::size_t>(n)), sequence, ends);
    switch (reply.kind) {
      case OwnerReply::Kind::kOwner:
        return {{.uid = reply.uid}, {}};
      case OwnerReply::Kind::kNoSocket:
        return {{.uid = {}, .gone = true}, {}};
      case OwnerReply::Kind::kFailed:
        return {{}, Error::FromErrno(reply.error)};
      case OwnerReply::Kind::kMalformed:
        return {{}, Error::New("a sock_diag reply that makes no sense")};
      case OwnerReply::Kind::kNotOurs:
        break;
    }
  }
  return {{}, Error::New("no sock_diag reply to the query")};
}

}  // namespace support
