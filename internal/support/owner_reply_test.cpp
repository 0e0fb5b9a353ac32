/*
 * Feeds hand-built netlink messages to ParseOwnerReply, so each verdict can be checked without
 * asking a kernel. AnswerFor and Refusal make the contents, Message puts a header in front, and
 * operator+ joins messages as if one read had returned them. A single table then pairs the bytes
 * with the expected kind.
 */
#include "internal/support/owner_reply.hpp"

#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>

#include <cstring>
#include <limits>
#include <vector>

namespace support {
namespace {

using Kind = OwnerReply::Kind;

// The query being asked about; rows that stand for an earlier query use 6.
constexpr std::uint32_t kSequence = 7;

// 127.0.0.1:40000 (the peer) dialed 127.0.0.1:12345 (us).
TcpEnds Ends() {
  // An IPv4 address takes the first four of the sixteen bytes and the rest stay zero. Ports are in
  // host order here and are converted when put into a message.
  return {.family = AF_INET,
          .local_address = {127, 0, 0, 1},
          .peer_address = {127, 0, 0, 1},
          .local_port = 12345,
          .peer_port = 40000};
}

// The kernel's answer about the peer's socket: its own end is the source.
inet_diag_msg AnswerFor(const TcpEnds& ends, std::uint32_t uid = 1000, std::uint32_t inode = 99) {
  inet_diag_msg m{};
  m.idiag_family = static_cast<std::uint8_t>(ends.family);
  m.id.idiag_sport = htons(ends.peer_port);
  m.id.idiag_dport = htons(ends.local_port);
  std::memcpy(m.id.idiag_src, ends.peer_address.data(), 16);
  std::memcpy(m.id.idiag_dst, ends.local_address.data(), 16);
  m.idiag_uid = uid;
  m.idiag_inode = inode;
  return m;
}

template <class Payload>
std::vector<std::uint8_t> Message(std::uint16_t type, const Payload& payload,
                                  std::uint32_t sequence = kSequence) {
  nlmsghdr header{};
  // The length counts header and payload without padding, while the buffer below is rounded up to
  // the netlink alignment. That padding lets operator+ put a second header where the parser looks
  // for it.
  header.nlmsg_len = NLMSG_LENGTH(sizeof payload);
  header.nlmsg_type = type;
  header.nlmsg_seq = sequence;
  std::vector<std::uint8_t> bytes(NLMSG_SPACE(sizeof payload));
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + NLMSG_HDRLEN, &payload, sizeof payload);
  return bytes;
}

// An NLMSG_ERROR carrying `error` as the kernel negates it.
std::vector<std::uint8_t> Refusal(int error) {
  nlmsgerr e{};
  // The least int has no positive counterpart, so negating it would overflow; it goes in
  // unchanged. The parser has to reject it by range before it negates anything.
  e.error = error == std::numeric_limits<int>::min() ? error : -error;
  return Message(NLMSG_ERROR, e);
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a,
                                    const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ParseOwnerReply, TakesOnlyAWholeAnswerAboutTheTupleAsked) {
  const TcpEnds ends = Ends();
  // Each variant differs from the tuple asked for in one field, so a comparison that left out that
  // field would let its row through as kOwner.
  TcpEnds other_port = ends;
  other_port.peer_port = 40001;
  TcpEnds other_address = ends;
  other_address.local_address = {127, 0, 0, 2};
  TcpEnds v6 = ends;
  v6.family = AF_INET6;
  // The same IPv4 connection, as a dual-stack socket at the far end reports it.
  TcpEnds mapped = {.family = AF_INET6,
                    .local_address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1},
                    .peer_address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1},
                    .local_port = 12345,
                    .peer_port = 40000};
  const std::vector<std::uint8_t> answer = Message(SOCK_DIAG_BY_FAMILY, AnswerFor(ends));
  std::vector<std::uint8_t> long_header = answer;
  // Byte 0 is the low byte of nlmsg_len on a little-endian machine: the message is 16 + 72 = 88
  // bytes, and the header now claims 92.
  long_header[0] += 4;  // a length past the bytes read
  std::vector<std::uint8_t> short_header = answer;
  short_header[0] = 8;  // less than the header itself
  // Just filler, since the parser decides on NLMSG_DONE without looking at its payload.
  const nlmsghdr done{};

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    Kind kind;
    // Compared for kOwner rows alone, as error is for kFailed rows; elsewhere the default is not
    // looked at.
    uid_t uid = 0;
    int error = 0;
  };
  // The earlier answer carries uid 5, so taking the wrong message of the two would show as 5
  // instead of 1000. Root's open socket and the closed one both say uid 0, and the inode alone
  // tells them apart. The answer cut short has a consistent header but 40 bytes of payload where
  // inet_diag_msg needs 72. 4096 is one past the largest errno value accepted.
  const std::vector<Case> cases = {
      {"the answer", answer, Kind::kOwner, 1000},
      {"root's open socket", Message(SOCK_DIAG_BY_FAMILY, AnswerFor(ends, 0)), Kind::kOwner, 0},
      {"a dual-stack far end", Message(SOCK_DIAG_BY_FAMILY, AnswerFor(mapped)), Kind::kOwner, 1000},
      {"an earlier query's answer first",
       Message(SOCK_DIAG_BY_FAMILY, AnswerFor(ends, 5), 6) + answer, Kind::kOwner, 1000},
      {"only an earlier query's answer", Message(SOCK_DIAG_BY_FAMILY, AnswerFor(ends), 6),
       Kind::kNotOurs},
      {"nothing", {}, Kind::kNotOurs},
      {"a closed socket (no inode)", Message(SOCK_DIAG_BY_FAMILY, AnswerFor(ends, 0, 0)),
       Kind::kNoSocket},
      {"no such socket", Refusal(ENOENT), Kind::kNoSocket},
      {"the end of a dump", Message(NLMSG_DONE, done), Kind::kNoSocket},
      {"a refused query", Refusal(EPERM), Kind::kFailed, 0, EPERM},
      {"an acknowledgement", Refusal(0), Kind::kMalformed},
      {"past the errno values", Refusal(4096), Kind::kMalformed},
      {"the least int", Refusal(std::numeric_limits<int>::min()), Kind::kMalformed},
      {"another port", Message(SOCK_DIAG_BY_FAMILY, AnswerFor(other_port)), Kind::kMalformed},
      {"another address", Message(SOCK_DIAG_BY_FAMILY, AnswerFor(other_address)), Kind::kMalformed},
      {"another family", Message(SOCK_DIAG_BY_FAMILY, AnswerFor(v6)), Kind::kMalformed},
      {"an answer cut short", Message(SOCK_DIAG_BY_FAMILY, std::array<std::uint8_t, 40>{}),
       Kind::kMalformed},
      {"a length past the read", long_header, Kind::kMalformed},
      {"a length inside the header", short_header, Kind::kMalformed},
      {"half a header", std::vector<std::uint8_t>(answer.begin(), answer.begin() + 10),
       Kind::kMalformed},
      {"another type", Message(NLMSG_MIN_TYPE + 40, AnswerFor(ends)), Kind::kMalformed},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, as all rows share the same checks.
    SCOPED_TRACE(c.what);
    const OwnerReply reply = ParseOwnerReply(c.bytes, kSequence, ends);
    EXPECT_EQ(reply.kind, c.kind);
    if (c.kind == Kind::kOwner) {
      EXPECT_EQ(reply.uid, c.uid);
    }
    if (c.kind == Kind::kFailed) {
      EXPECT_EQ(reply.error, c.error);
    }
  }
}

}  // namespace
}  // namespace support
