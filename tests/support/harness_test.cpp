#include "tests/support/harness.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace e2e {
namespace {

class Harness : public E2eTest {};

std::string NetNamespace(pid_t pid) {
  char link[PATH_MAX] = {};
  std::string path = "/proc/" + std::to_string(pid) + "/ns/net";
  ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
  return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : "";
}

support::UniqueFd DialLoopback(uint16_t port) {
  support::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fd.reset();
  return fd;
}

#ifndef QUARBEL_E2E_SHARED_NETWORK
TEST_F(Harness, RunsInItsOwnNetworkWithLoopbackUp) {
  EXPECT_NE(NetNamespace(::getpid()), NetNamespace(::getppid()));
  TestServer server("127.0.0.1:12345");
  ASSERT_TRUE(server.listening());
  EXPECT_TRUE(DialLoopback(12345));
}
#endif

TEST_F(Harness, PtyShowsExactOutputAndTakesTypedLines) {
  PtyProcess sh({.argv = {"/bin/sh", "-c", "read x; echo \"got $x\"; echo oops >&2; exit 3"},
                 .echo = false,
                 .map_newlines = false,
                 .stderr_to_pipe = true});
  sh.Write("ann\n");
  EXPECT_EQ(sh.ReadUntil("\n"), "got ann\n");
  EXPECT_EQ(sh.ReadStderrUntil("\n"), "oops\n");
  EXPECT_EQ(sh.Wait(), ExitStatus::Exited(3));
  EXPECT_EQ(sh.Output(), "got ann\n");
}

TEST_F(Harness, PtyStartsAsAShellLeavesIt) {
  PtyProcess sh({.argv = {"/bin/sh", "-c", "read x; echo done"}});
  termios tio = sh.Termios();
  EXPECT_TRUE(tio.c_lflag & ECHO);
  EXPECT_TRUE(tio.c_lflag & ICANON);
  EXPECT_TRUE(tio.c_oflag & ONLCR);
  sh.Write("hi\n");
  EXPECT_EQ(sh.ReadUntil("done\r\n"), "hi\r\ndone\r\n");
  EXPECT_EQ(sh.Wait(), ExitStatus::Exited(0));
}

TEST_F(Harness, KillEndsTheChildBySignal) {
  PtyProcess sh({.argv = {"/bin/sh", "-c", "echo ready; exec sleep 30"}});
  sh.ReadUntil("ready");
  sh.Kill(SIGTERM);
  EXPECT_EQ(sh.Wait(), ExitStatus::Signaled(SIGTERM));
}

TEST_F(Harness, ConnectionReadsKeepWhatIsNotConsumed) {
  TestServer server("127.0.0.1:42069");
  support::UniqueFd client = DialLoopback(42069);
  ASSERT_TRUE(client);
  auto conn = server.Accept();
  ASSERT_TRUE(conn);

  const std::string sent("\x00{\"name\":\"a\"}tail|rest", 22);
  ASSERT_EQ(::write(client.get(), sent.data(), 5), 5);
  ASSERT_EQ(::write(client.get(), sent.data() + 5, sent.size() - 5), 17);
  EXPECT_EQ(conn->ReadExactly(13), sent.substr(0, 13));
  EXPECT_EQ(conn->ReadUntil("|"), "tail|");
  client.reset();
  EXPECT_EQ(conn->ReadToEnd(), "rest");
  EXPECT_TRUE(conn->ended());
}

TEST_F(Harness, ResetAbortsThePeer) {
  TestServer server("127.0.0.1:42069");
  support::UniqueFd client = DialLoopback(42069);
  ASSERT_TRUE(client);
  auto conn = server.Accept();
  ASSERT_TRUE(conn);
  conn->Reset();
  char buf[8];
  EXPECT_EQ(::read(client.get(), buf, sizeof buf), -1);
  EXPECT_EQ(errno, ECONNRESET);
}

}  // namespace
}  // namespace e2e
