/*
 * Plays the service manager's part within the test process: it binds a datagram socket, names it
 * in NOTIFY_SOCKET and checks the exact message received.
 */
#include "internal/program/service_manager.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "internal/support/unique_fd.hpp"

namespace program {
namespace {

// The service manager's end: a datagram socket at an abstract address, named as systemd names
// its own in NOTIFY_SOCKET.
TEST(ServiceManager, ReadinessReachesTheSocketNamedInTheEnvironment) {
  const std::string name = "quarbel-notify-test-" + std::to_string(::getpid());
  support::UniqueFd manager(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(manager);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Byte 0 of sun_path stays zero, which marks the address as abstract; the "@" in the variable
  // stands for that byte.
  name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
  ASSERT_EQ(::bind(manager.get(), reinterpret_cast<const sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
            0);
  ASSERT_EQ(::setenv("NOTIFY_SOCKET", ("@" + name).c_str(), 1), 0);

  TellServiceManagerReady();

  char message[64] = {};
  // The datagram is already queued if it was sent at all, so a missing one fails the test instead
  // of hanging it.
  const ssize_t got = ::recv(manager.get(), message, sizeof message, MSG_DONTWAIT);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(message, static_cast<std::size_t>(got)), "READY=1");
  ::unsetenv("NOTIFY_SOCKET");
}

}  // namespace
}  // namespace program
