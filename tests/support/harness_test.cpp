/*
 * Tests the harness itself, with small shell commands on a pty and with both ends of loopback
 * connections held in one process. What these cases pin down, such as exact output, kept leftovers
 * and bounded waits, is what the other end-to-end tests build on.
 */
#include "tests/support/harness.hpp"

#include <poll.h>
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
  // readlink adds no terminator, so the length it returns is used. A failure gives an empty
  // string.
  return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : "";
}

#ifndef QUARBEL_E2E_SHARED_NETWORK
TEST_F(Harness, RunsInItsOwnNetworkWithLoopbackUp) {
  // The parent process stayed in the network the test was started from. If neither link could be
  // read, both strings would be empty and the check would fail.
  EXPECT_NE(NetNamespace(::getpid()), NetNamespace(::getppid()));
  TestServer server("127.0.0.1:12345");
  ASSERT_TRUE(server.listening());
  EXPECT_TRUE(Dial("127.0.0.1:12345").open());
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
  // The typed "hi" appears in the output because echo is on, and ONLCR turns each line feed into
  // "\r\n".
  EXPECT_EQ(sh.ReadUntil("done\r\n"), "hi\r\ndone\r\n");
  EXPECT_EQ(sh.Wait(), ExitStatus::Exited(0));
}

TEST_F(Harness, KillEndsTheChildBySignal) {
  // exec puts sleep in the shell's place, so the signal hits the very process that Wait reports
  // on.
  PtyProcess sh({.argv = {"/bin/sh", "-c", "echo ready; exec sleep 30"}});
  sh.ReadUntil("ready");
  sh.Kill(SIGTERM);
  EXPECT_EQ(sh.Wait(), ExitStatus::Signaled(SIGTERM));
}

TEST_F(Harness, ConnectionReadsKeepWhatIsNotConsumed) {
  TestServer server("127.0.0.1:42069");
  Connection client = Dial("127.0.0.1:42069");
  auto conn = server.Accept();
  ASSERT_TRUE(client.open() && conn);

  // The length is given because the text begins with a null byte: 13 bytes of record, 5 of "tail|"
  // and 4 of "rest" make 22.
  const std::string sent("\x00{\"name\":\"a\"}tail|rest", 22);
  // The record is split after 5 bytes, so ReadExactly has to join two writes and also leave the
  // surplus for later reads.
  ASSERT_TRUE(client.Write(sent.substr(0, 5)));
  ASSERT_TRUE(client.Write(sent.substr(5)));
  EXPECT_EQ(conn->ReadExactly(13), sent.substr(0, 13));
  EXPECT_EQ(conn->ReadUntil("|"), "tail|");
  EXPECT_FALSE(conn->QuietFor(std::chrono::milliseconds(50))) << "the rest is there to read";
  EXPECT_EQ(conn->TakeArrived(std::chrono::milliseconds(0)), "rest");
  EXPECT_TRUE(conn->QuietFor(std::chrono::milliseconds(50)));
  EXPECT_FALSE(conn->EndsWithin(std::chrono::milliseconds(50)));
  client.Write("more");
  client.Close();
  EXPECT_EQ(conn->ReadToEnd(), "more");
  EXPECT_TRUE(conn->ended());
}

TEST_F(Harness, ResetAbortsThePeer) {
  TestServer server("127.0.0.1:42069");
  Connection client = Dial("127.0.0.1:42069");
  auto conn = server.Accept();
  ASSERT_TRUE(client.open() && conn);
  conn->Reset();
  pollfd p{client.fd(), POLLIN, 0};
  // Waits for the reset to arrive, so that the read below meets the error and not an empty socket.
  ASSERT_EQ(::poll(&p, 1, static_cast<int>(kWait.count())), 1);
  char buf[8];
  EXPECT_EQ(::read(client.fd(), buf, sizeof buf), -1);
  EXPECT_EQ(errno, ECONNRESET);
}

// Bytes one side can send before its writes would block, nobody reading the other side.
std::size_t SendableUnread(Connection& writer) {
  const std::string block(1024, 'x');
  std::size_t sent = 0;
  // Without blocking, send fails once the buffers on both sides are full, and a partial send still
  // counts by its returned length.
  for (ssize_t n;
       (n = ::send(writer.fd(), block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL)) > 0;) {
    sent += static_cast<std::size_t>(n);
  }
  return sent;
}

// Each measurement has its own scope, so the port is released before the next server takes it. The
// narrow end is the one that does not read: the client writes to a narrow listener, the server to
// a narrow dialer.
TEST_F(Harness, NarrowWindowFillsFarSoonerOnEitherEnd) {
  std::size_t system = 0;
  {
    TestServer server("127.0.0.1:42069");
    Connection client = Dial("127.0.0.1:42069");
    auto conn = server.Accept();
    ASSERT_TRUE(conn);
    system = SendableUnread(client);
  }
  std::size_t narrow_listener = 0, narrow_dialer = 0;
  {
    TestServer server("127.0.0.1:42069", Window::kNarrow);
    Connection client = Dial("127.0.0.1:42069");
    auto conn = server.Accept();
    ASSERT_TRUE(conn);
    narrow_listener = SendableUnread(client);
  }
  {
    TestServer server("127.0.0.1:42069");
    Connection client = Dial("127.0.0.1:42069", Window::kNarrow);
    auto conn = server.Accept();
    ASSERT_TRUE(conn);
    narrow_dialer = SendableUnread(*conn);
  }
  // Asking for less than half leaves room for the varying buffer sizes of different systems.
  EXPECT_LT(narrow_listener * 2, system) << narrow_listener << " of " << system;
  EXPECT_LT(narrow_dialer * 2, system) << narrow_dialer << " of " << system;
}

}  // namespace
}  // namespace e2e
