/*
 * Detaches the calling process from the host's network with unshare, then raises lo, which starts
 * out down in a new namespace. If plain unshare is refused with EPERM, a user namespace is entered
 * in the same call as the network one.
 */
#include "tests/support/private_network.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/support/unique_fd.hpp"

namespace e2e {
namespace {

bool WriteFile(const char* path, const std::string& text) {
  support::UniqueFd fd(::open(path, O_WRONLY | O_CLOEXEC));
  return fd && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Without CAP_SYS_ADMIN a user namespace grants it, mapping only our own ids.
bool EnterUserAndNetworkNamespace() {
  // Read before unshare: until the maps are written, the new namespace reports the overflow ids
  // instead.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  // The order matters: without privilege the kernel accepts gid_map only after setgroups is
  // denied. A map of "1000 1000 1" keeps the single id 1000 as itself.
  return WriteFile("/proc/self/setgroups", "deny") &&
         WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
         WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

std::string BringLoopbackUp() {
  support::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ifreq req{};
  std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
  if (!sock || ::ioctl(sock.get(), SIOCGIFFLAGS, &req) != 0) {
    return std::string("reading the flags of lo: ") + std::strerror(errno);
  }
  // Added to the flags just read, so the others keep their values.
  req.ifr_flags |= IFF_UP | IFF_RUNNING;
  if (::ioctl(sock.get(), SIOCSIFFLAGS, &req) != 0) {
    return std::string("bringing lo up: ") + std::strerror(errno);
  }
  return {};
}

}  // namespace

std::string EnterPrivateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    int first = errno;
    if (first != EPERM || !EnterUserAndNetworkNamespace()) {
      return std::string("unshare(CLONE_NEWNET): ") + std::strerror(first);
    }
  }
  return BringLoopbackUp();
}

}  // namespace e2e
