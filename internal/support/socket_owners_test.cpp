/*
 * Asks the running kernel about real TCP connections over loopback. Listen, Connect and Accept
 * build a connection inside one process, and OwnerOfPeerOf then looks from the accepted side at
 * the client, as a server would. The cases vary the address family, the account that dialed and
 * how far the client has closed its end; the last test covers peers for which the kernel is not
 * asked.
 */
#include "internal/support/socket_owners.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace support {
namespace {

// A listening socket on `host`, port chosen by the kernel.
struct Listening {
  UniqueFd fd;
  // After Listen this holds the port the kernel chose, which Connect needs.
  sockaddr_storage address{};
  socklen_t size = 0;
};

Listening Listen(int family, const char* host) {
  Listening l;
  l.fd.reset(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(l.address);
    in.sin_family = AF_INET;
    ::inet_pton(AF_INET, host, &in.sin_addr);
    l.size = sizeof in;
  } else {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(l.address);
    in6.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, host, &in6.sin6_addr);
    l.size = sizeof in6;
  }
  EXPECT_EQ(::bind(l.fd.get(), reinterpret_cast<sockaddr*>(&l.address), l.size), 0)
      << std::strerror(errno);
  EXPECT_EQ(::listen(l.fd.get(), 8), 0);
  // The port was left zero for bind, so the real one has to be read back.
  EXPECT_EQ(::getsockname(l.fd.get(), reinterpret_cast<sockaddr*>(&l.address), &l.size), 0);
  return l;
}

UniqueFd Connect(const Listening& to, int family, const char* via = nullptr) {
  sockaddr_storage target = to.address;
  socklen_t size = to.size;
  if (via != nullptr) {  // an IPv4 dial to a dual-stack listener
    // Already in network byte order, so it is copied below without conversion.
    const in_port_t port = reinterpret_cast<const sockaddr_in6&>(to.address).sin6_port;
    target = {};
    auto& in = reinterpret_cast<sockaddr_in&>(target);
    in.sin_family = AF_INET;
    in.sin_port = port;
    ::inet_pton(AF_INET, via, &in.sin_addr);
    size = sizeof in;
  }
  UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Succeeds before anyone calls accept, because the kernel completes the handshake for the listen
  // queue. That is why one thread can play both sides.
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&target), size), 0)
      << std::strerror(errno);
  return fd;
}

UniqueFd Accept(const Listening& l) {
  return UniqueFd(::accept4(l.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

// Uses EXPECT throughout, since the ASSERT macros cannot be used in a function that returns a
// value.
PeerOwner OwnerOfPeerOf(int accepted) {
  Result<SocketOwners> owners = SocketOwners::Open();
  EXPECT_FALSE(owners.error) << owners.error.Text();
  const Result<TcpEnds> ends = EndsOf(accepted);
  EXPECT_FALSE(ends.error) << ends.error.Text();
  const Result<PeerOwner> peer = owners.value.OwnerOfPeer(ends.value);
  EXPECT_FALSE(peer.error) << peer.error.Text();
  return peer.value;
}

TEST(SocketOwners, NamesTheAccountOfALoopbackPeer) {
  struct Case {
    const char* what;
    int listen_family;
    const char* listen_host;
    int dial_family;
    const char* dial_via;  // an IPv4 address to reach a dual-stack listener by
  };
  for (const Case& c : {
           Case{"IPv4", AF_INET, "127.0.0.1", AF_INET, nullptr},
           Case{"IPv4 beyond 127.0.0.1", AF_INET, "127.0.0.2", AF_INET, nullptr},
           Case{"IPv6", AF_INET6, "::1", AF_INET6, nullptr},
           Case{"IPv4 to a dual-stack listener", AF_INET6, "::", AF_INET, "127.0.0.1"},
       }) {
    SCOPED_TRACE(c.what);
    const Listening listening = Listen(c.listen_family, c.listen_host);
    const UniqueFd client = Connect(listening, c.dial_family, c.dial_via);
    const UniqueFd accepted = Accept(listening);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(OwnerOfPeerOf(accepted.get()), PeerOwner{.uid = ::getuid()});
  }
}

TEST(SocketOwners, NamesThePeersAccountNotTheServers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to dial as another account";
  // Has to differ from root's 0, or the answer could not tell the client from the server.
  constexpr uid_t kOther = 65534;
  const Listening listening = Listen(AF_INET, "127.0.0.1");
  int done[2];
  // Nothing is ever written to the pipe: the parent closes its write end to release the child. The
  // child must therefore close its own copy first, or its read would never see the end.
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Dials as another account and holds the connection until the parent has looked.
    ::close(done[1]);
    // The group goes first, because a process that has given up root may no longer change it.
    if (::setresgid(kOther, kOther, kOther) != 0 || ::setresuid(kOther, kOther, kOther) != 0) {
      ::_exit(3);
    }
    // Created after the change of account, so the socket belongs to kOther.
    const UniqueFd fd = Connect(listening, AF_INET);
    char byte;
    (void)!::read(done[0], &byte, 1);
    ::_exit(0);
  }
  ::close(done[0]);
  // Blocks until the child has connected, so no other signal between the two is needed.
  const UniqueFd accepted = Accept(listening);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(OwnerOfPeerOf(accepted.get()), PeerOwner{.uid = kOther});
  ::close(done[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Zero means a normal exit with code 0, which rules out both a failed change of account and a
  // crash.
  EXPECT_EQ(status, 0);
}

TEST(SocketOwners, APeerThatHasClosedItsSocketIsGoneAndNobodys) {
  const Listening listening = Listen(AF_INET, "127.0.0.1");
  UniqueFd client = Connect(listening, AF_INET);
  const UniqueFd accepted = Accept(listening);
  ASSERT_TRUE(accepted);
  // Closed, the kernel keeps the socket (FIN_WAIT) and would call it root's.
  client.reset();
  // The accepted side is still open, so the connection is only half finished and the kernel can
  // still find the client's socket, now without an inode.
  EXPECT_EQ(OwnerOfPeerOf(accepted.get()), (PeerOwner{.uid = {}, .gone = true}));

  // Reset, there are no ends left to ask about.
  client = Connect(listening, AF_INET);
  const UniqueFd reset = Accept(listening);
  // Lingering for zero seconds makes close send a reset instead of the usual orderly end.
  const linger abort{.l_onoff = 1, .l_linger = 0};
  ::setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  client.reset();
  EXPECT_EQ(EndsOf(reset.get()).error.Errno(), ENOTCONN);
}

TEST(SocketOwners, APeerThatOnlyShutItsSendingSideIsStillThere) {
  const Listening listening = Listen(AF_INET, "127.0.0.1");
  const UniqueFd client = Connect(listening, AF_INET);
  const UniqueFd accepted = Accept(listening);
  ASSERT_TRUE(accepted);
  ::shutdown(client.get(), SHUT_WR);
  // shutdown ends the sending but leaves the descriptor open, so the socket keeps its inode and
  // owner. Gone means closed by its owner, not merely at the end of its data.
  EXPECT_EQ(OwnerOfPeerOf(accepted.get()), PeerOwner{.uid = ::getuid()});
}

TEST(SocketOwners, OnlyLoopbackPeersAreAskedAbout) {
  struct Case {
    int family;
    std::array<std::uint8_t, 16> peer;
    bool loopback;
  };
  for (const Case& c : {
           // fe80::1 ends in the same byte as ::1, so looking at the last byte alone would not
           // pass. The empty address is the unspecified one.
           Case{AF_INET, {127, 0, 0, 1}, true},
           Case{AF_INET, {127, 9, 8, 7}, true},
           Case{AF_INET, {10, 0, 0, 1}, false},
           Case{AF_INET, {0, 0, 0, 0}, false},
           Case{AF_INET6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true},
           Case{AF_INET6, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
           Case{AF_INET6, {}, false},
       }) {
    // No such connection exists; the ports are arbitrary. Loopback rows therefore stop after
    // PeerIsLoopback, as a query would find no socket.
    TcpEnds ends{.family = c.family, .peer_address = c.peer, .local_port = 1, .peer_port = 2};
    SCOPED_TRACE(std::to_string(c.peer[0]) + " family " + std::to_string(c.family));
    EXPECT_EQ(PeerIsLoopback(ends), c.loopback);
    if (!c.loopback) {
      Result<SocketOwners> owners = SocketOwners::Open();
      ASSERT_FALSE(owners.error);
      const Result<PeerOwner> peer = owners.value.OwnerOfPeer(ends);
      EXPECT_FALSE(peer.error);
      // The default value says "unknown": no uid, and not gone either, since nothing was learned
      // about the peer.
      EXPECT_EQ(peer.value, PeerOwner{});
    }
  }
}

}  // namespace
}  // namespace support
