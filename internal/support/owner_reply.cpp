#include "internal/support/owner_reply.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace support {
namespace {

constexpr int kMaxErrno = 4095;

// The connection as the far socket reports it, with IPv4-mapped addresses made plain.
TcpEnds SeenFromPeer(const inet_diag_msg& message) {
  TcpEnds ends;
  ends.family = message.idiag_family;
  std::memcpy(ends.peer_address.data(), message.id.idiag_src, 16);
  std::memcpy(ends.local_address.data(), message.id.idiag_dst, 16);
  ends.peer_port = ntohs(message.id.idiag_sport);
  ends.local_port = ntohs(message.id.idiag_dport);
  UnmapIpv4(ends);
  return ends;
}

OwnerReply Answer(std::span<const std::uint8_t> payload, const TcpEnds& ends) {
  if (payload.size() < sizeof(inet_diag_msg)) return {.kind = OwnerReply::Kind::kMalformed};
  inet_diag_msg message;
  std::memcpy(&message, payload.data(), sizeof message);
  // An answer about another connection than the one asked for names nobody's owner.
  if (SeenFromPeer(message) != ends) return {.kind = OwnerReply::Kind::kMalformed};
  // A socket whose owner has closed it (orphaned, or in TIME_WAIT) has no inode, and the
  // kernel reports uid 0 for it: that is nobody's, certainly not root's.
  if (message.idiag_inode == 0) return {.kind = OwnerReply::Kind::kNoSocket};
  return {.kind = OwnerReply::Kind::kOwner, .uid = static_cast<uid_t>(message.idiag_uid)};
}

OwnerReply Refusal(std::span<const std::uint8_t> payload) {
  nlmsgerr refusal;
  if (payload.size() < sizeof refusal) return {.kind = OwnerReply::Kind::kMalformed};
  std::memcpy(&refusal, payload.data(), sizeof refusal);
  // Zero is an acknowledgement, which is never asked for; the kernel's errno values are
  // 1 to 4095 (MAX_ERRNO).
  if (refusal.error >= 0 || refusal.error < -kMaxErrno)
    return {.kind = OwnerReply::Kind::kMalformed};
  if (refusal.error == -ENOENT) return {.kind = OwnerReply::Kind::kNoSocket};
  return {.kind = OwnerReply::Kind::kFailed, .error = -refusal.error};
}

}  // namespace

OwnerReply ParseOwnerReply(std::span<const std::uint8_t> bytes, std::uint32_t sequence,
                           const TcpEnds& ends) {
  while (!bytes.empty()) {
    nlmsghdr header;
    if (bytes.size() < sizeof header) return {.kind = OwnerReply::Kind::kMalformed};
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.nlmsg_len < sizeof header || header.nlmsg_len > bytes.size()) {
      return {.kind = OwnerReply::Kind::kMalformed};
    }
    const std::span<const std::uint8_t> payload =
        bytes.subspan(NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
    if (header.nlmsg_seq == sequence) {
      switch (header.nlmsg_type) {
        case SOCK_DIAG_BY_FAMILY:
          return Answer(payload, ends);
        case NLMSG_ERROR:
          return Refusal(payload);
        case NLMSG_DONE:
          return {.kind = OwnerReply::Kind::kNoSocket};
        default:
          return {.kind = OwnerReply::Kind::kMalformed};
      }
    }
    // The last message of a read need not be padded to the alignment.
    bytes = bytes.subspan(std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), bytes.size()));
  }
  return {.kind = OwnerReply::Kind::kNotOurs};
}

}  // namespace support
