#include "internal/support/console.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "internal/support/error.hpp"

namespace support::console {
namespace {

TEST(ConsoleTest, PrintlnSeparatesEveryOperand) {
  EXPECT_EQ(Sprintln("username is...", "ann"), "username is... ann\n");
  EXPECT_EQ(Sprintln("username is...", ""), "username is... \n");
  EXPECT_EQ(Sprintln("Player 1", -90.0f, 12.5f), "Player 1 -90 12.5\n");
  EXPECT_EQ(Sprintln(Error::New("EOF")), "EOF\n");
}

TEST(ConsoleTest, PrintSpacesOnlyBetweenNonTexts) {
  EXPECT_EQ(Sprint("Failed to connect to game server...", Error::New("refused")),
            "Failed to connect to game server...refused")
      << "an error is no text, but the text beside it suppresses the space";
  EXPECT_EQ(Sprint(1, 2, "x", 3), "1 2x3");
  EXPECT_EQ(Sprint(1.5f, Error::New("e")), "1.5 e");
}

TEST(ConsoleTest, PrintlnIsOneWrite) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int saved = dup(STDOUT_FILENO);
  dup2(fds[1], STDOUT_FILENO);
  Println("a", "b", 3);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(fds[1]);
  char buf[64];
  const ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "a b 3\n");
}

}  // namespace
}  // namespace support::console
