// Feeds arbitrary bytes, as one read of the sock_diag netlink socket, to the parser of the
// kernel's answer about who owns a peer's socket. Checks that it names an owner only for a
// whole answer with the query's sequence about exactly the tuple asked for, with an inode.

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz/check.hpp"
#include "internal/support/owner_reply.hpp"

using support::OwnerReply;
using support::TcpEnds;

namespace {

constexpr std::uint32_t kSequence = 7;

// Whether `bytes` hold, at some message boundary, the answer `reply` claims to have read.
bool HoldsAnswer(std::span<const std::uint8_t> bytes, const TcpEnds& ends, uid_t uid) {
  while (bytes.size() >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.nlmsg_len < sizeof header || header.nlmsg_len > bytes.size()) return false;
    if (header.nlmsg_seq == kSequence) {
      if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          header.nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        return false;
      }
      inet_diag_msg m;
      std::memcpy(&m, bytes.data() + NLMSG_HDRLEN, sizeof m);
      return m.idiag_uid == uid && m.idiag_inode != 0 &&
             ntohs(m.id.idiag_sport) == ends.peer_port &&
             ntohs(m.id.idiag_dport) == ends.local_port;
    }
    bytes = bytes.subspan(std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), bytes.size()));
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TcpEnds ends = {.family = AF_INET,
                        .local_address = {127, 0, 0, 1},
                        .peer_address = {127, 0, 0, 1},
                        .local_port = 12345,
                        .peer_port = 40000};
  const std::span<const std::uint8_t> bytes(data, size);
  const OwnerReply reply = support::ParseOwnerReply(bytes, kSequence, ends);
  switch (reply.kind) {
    case OwnerReply::Kind::kOwner:
      FUZZ_CHECK(HoldsAnswer(bytes, ends, reply.uid));
      break;
    case OwnerReply::Kind::kFailed:
      FUZZ_CHECK(reply.error > 0);
      break;
    case OwnerReply::Kind::kNotOurs:
    case OwnerReply::Kind::kNoSocket:
    case OwnerReply::Kind::kMalformed:
      break;
  }
  return 0;
}
