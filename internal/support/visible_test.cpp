/*
 * Runs a table of inputs through Visible and compares each result whole, mixing text that must be
 * escaped with text that must pass unchanged.
 */
#include "internal/support/visible.hpp"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(VisibleTest, EscapesControlsBidirectionalControlsAndSeparatorsOnly) {
  // Some literals are split after a \x escape because the next character, such as the d of "def",
  // would be read as another hex digit. The NUL case passes its length, as construction from a
  // plain pointer would stop at the NUL.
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
      // Bidirectional controls would reorder what others read; the separators break lines.
      {"abc\xe2\x80\xae"
       "def",
       "abc\\u202e"
       "def"},                                                     // U+202E
      {"\xe2\x80\xaa\xe2\x80\xac", "\\u202a\\u202c"},              // U+202A U+202C
      {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},            // U+2066 U+2069
      {"one\xe2\x80\xa8two\xe2\x80\xa9", "one\\u2028two\\u2029"},  // U+2028 U+2029
      {"\xe2\x80\xa9\xe2\x80\xaf", "\\u2029\xe2\x80\xaf"},         // U+202F stays
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Visible(in), want);
}

}  // namespace
}  // namespace support
