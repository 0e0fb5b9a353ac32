/*
 * Asks the kernel who is behind a connected Unix socket and compares that user id with this
 * process's effective one.
 */
#include "internal/server/link/peer_credentials.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace server_link {

support::Error CheckPeerIsOurs(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    return support::Error::FromErrno(errno);
  }
  // An empty error means the peer is accepted; root is refused too, unless this server runs as
  // root.
  if (peer.uid == geteuid()) return {};
  return support::Error::New("the peer runs as uid " + std::to_string(peer.uid) + " (pid " +
                             std::to_string(peer.pid) + "), not as this server's uid " +
                             std::to_string(geteuid()));
}

}  // namespace server_link
