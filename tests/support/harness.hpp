#pragma once

// End-to-end test harness: runs the built binaries under a pseudo-terminal against test
// servers on real sockets, each test in a private network.
//
//   class MyFlow : public e2e::E2eTest {};
//   TEST_F(MyFlow, Greets) {
//     e2e::TestServer lobby("127.0.0.1:12345");
//     e2e::PtyProcess client({.argv = {QUARBEL_CLIENT_BIN}, .echo = false});
//     client.ReadUntil("Please enter your username\r\n");
//     client.Write("ann\n");
//     auto conn = lobby.Accept();
//     ASSERT_TRUE(conn);
//     EXPECT_EQ(conn->ReadExactly(15), std::string("\0{\"name\":\"ann\"}", 15));
//     client.Kill();
//   }
//
// Pieces:
//   E2eTest          fixture whose SetUp enters a private network (private_network.hpp) and
//                    points XDG_STATE_HOME at a folder of its own, so the servers' default
//                    database is the test's (state_folder()).
//   TempFolder       a folder removed at the end (temp_folder.hpp).
//   PtyProcess       a child on a pty: Write, ReadUntil, Output, ReadStderrUntil, Stderr, Wait,
//                    Termios, Kill (pty_process.hpp).
//   TestServer       a listening socket: Accept -> Connection with ReadSome, ReadExactly,
//                    ReadUntil, ReadToEnd, TakeArrived, EndsWithin, QuietFor, Write, Close,
//                    Reset (test_server.hpp).
//   Dial             a raw peer: a Connection to a server, to send what a client never would
//                    (test_server.hpp); Window::kNarrow makes either end fill soon.
//   JoinLobby, InvitationAccepted, GameOpened
//                    the client's way from its name prompt into a game (journey.hpp).
//   kWait            the default bound of every wait (capture.hpp).
// Binaries, as compile definitions holding their paths (QUARBEL_CLIENT_BIN for quarbel, ...):
// the list quarbel_e2e_binaries in tests/CMakeLists.txt; add one entry per binary.
//
// Every test binary made with quarbel_add_e2e_test runs each test in a process of its own,
// so the network namespace is per test. When namespaces cannot be made on the machine (found
// at configure time), the tests share the host's network and ctest runs them one at a time
// (RESOURCE_LOCK quarbel_ports).

#include <gtest/gtest.h>

#include "tests/support/capture.hpp"
#include "tests/support/journey.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/pty_process.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/test_server.hpp"

namespace e2e {

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;
  const TempFolder& state_folder() const { return state_; }

 private:
  TempFolder state_;
};

}  // namespace e2e
