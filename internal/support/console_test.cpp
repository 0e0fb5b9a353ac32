/*
 * Pins the exact spacing of both joiners and the number of writes that a printed line takes.
 */
#include "internal/support/console.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "internal/support/error.hpp"
#include "tests/support/fd_capture.hpp"

namespace support::console {
namespace {

TEST(ConsoleTest, PrintlnSeparatesEveryOperand) {
  EXPECT_EQ(Sprintln("username is...", "ann"), "username is... ann\n");
  // An empty text still counts as an operand, so its separator stays before the line feed.
  EXPECT_EQ(Sprintln("username is...", ""), "username is... \n");
  EXPECT_EQ(Sprintln("Player 1", -90.0f, 12.5f), "Player 1 -90 12.5\n");
  EXPECT_EQ(Sprintln(Error::New("EOF")), "EOF\n");
}

TEST(ConsoleTest, PrintSpacesOnlyBetweenNonTexts) {
  EXPECT_EQ(Sprint("Failed to connect to game server...", Error::New("refused")),
            "Failed to connect to game server...refused")
      << "an error is no text, but the text beside it suppresses the space";
  // Only 1 and 2 are neighbours without a text between them; "x" suppresses the space on both its
  // sides.
  EXPECT_EQ(Sprint(1, 2, "x", 3), "1 2x3");
  EXPECT_EQ(Sprint(1.5f, Error::New("e")), "1.5 e");
}

TEST(ConsoleTest, PrintlnIsOneWrite) {
  // Writes are kept apart, so a line sent in pieces would give more than one element.
  test_support::FdCapture out(STDOUT_FILENO, test_support::FdCapture::Keep::kWrites);
  Println("a", "b", 3);
  EXPECT_EQ(out.FinishWrites(), std::vector<std::string>{"a b 3\n"});
}

}  // namespace
}  // namespace support::console
