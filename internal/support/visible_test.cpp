/*
 * Checks Visible against a table of inputs and their exact outputs, both escaped and unchanged.
 */
#include "internal/support/visible.hpp"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(VisibleTest, EscapesControlsOnly) {
  // The NUL case gives its length, or the string would end before the zero byte; "2J" is a
  // separate literal so that the 2 does not join the hex escape.
  const std::pair<std::string, std::string> cases[] = {
      {"hello, world", "hello, world"},
      {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
      {"line\nforged", "line\\x0aforged"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b"
       "2J",
       "csi\\u009b2J"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"back\\slash", "back\\slash"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"\xc2\xa0", "\xc2\xa0"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Visible(in), want);
}

}  // namespace
}  // namespace support
