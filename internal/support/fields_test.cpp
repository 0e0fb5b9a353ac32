/*
 * Runs a table of byte strings through Fields and compares the resulting lists.
 */
#include "internal/support/fields.hpp"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(FieldsTest, SplitsAtRunsOfUnicodeWhiteSpace) {
  struct Case {
    std::string in;
    std::vector<std::string> want;
  };
  // Literals are broken after a hex escape because it takes in every hex digit that follows:
  // "\x85b" would be a single escape. A lone \x85 byte is invalid UTF-8, unlike U+0085, which is
  // encoded as \xc2\x85.
  const Case cases[] = {
      {"", {}},
      {" \t\r\n\v\f", {}},
      {"chat  hello\tworld", {"chat", "hello", "world"}},
      {"a\xc2\x85"
       "b\xc2\xa0"
       "c",
       {"a", "b", "c"}},
      {"a\xe1\x9a\x80"
       "b\xe2\x80\x80"
       "c\xe2\x80\x8a"
       "d",
       {"a", "b", "c", "d"}},
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9"
       "c\xe2\x80\xaf"
       "d\xe2\x81\x9f"
       "e\xe3\x80\x80"
       "f",
       {"a", "b", "c", "d", "e", "f"}},
      {"a\xe2\x80\x8b"
       "b",
       {"a\xe2\x80\x8b"
        "b"}},  // zero width space is no white space
      {"a\x85"
       "b \xa0",
       {"a\x85"
        "b",
        "\xa0"}},  // invalid UTF-8 is no white space
      {"\xc2", {"\xc2"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Fields(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace support
