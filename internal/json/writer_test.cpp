/*
 * Compares the writer's output byte for byte, from escapes and broken UTF-8 to the limits of
 * integers and the floats JSON has no form for. Most tests start from or build on text already in
 * the output, so they also show that the functions append.
 */
#include "internal/json/writer.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace json {
namespace {

TEST(AppendStringTest, EscapesExactly) {
  struct Case {
    std::string in;
    std::string want;
  };
  // The explicit length 3 keeps the zero byte, and the literal after \xff is split because b would
  // count as a hex digit.
  const Case cases[] = {
      {"", R"("")"},
      {"plain ascii, long enough to cross eight bytes",
       R"("plain ascii, long enough to cross eight bytes")"},
      {"q\"b\\s", R"("q\"b\\s")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},
      {"a<b & c>d", R"("a\u003cb \u0026 c\u003ed")"},
      {"\x7f", "\"\x7f\""},
      {"/", R"("/")"},
      {"\u00e9\u20ac\U0001F600", "\"\u00e9\u20ac\U0001F600\""},
      {"\u2028 \u2029", R"("\u2028 \u2029")"},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // a valid U+FFFD stays as it is
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},                      // cut-off sequence: one per byte
      {"\xc0\x80", R"("\ufffd\ufffd")"},                      // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // UTF-8 of a surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // beyond U+10FFFF
      {"12345678\x01", R"("12345678\u0001")"},                // the special byte after a whole word
  };
  for (const Case& c : cases) {
    std::string out = "prefix:";
    AppendString(out, c.in);
    // The expected text names the case, since some inputs are not valid UTF-8.
    EXPECT_EQ(out, "prefix:" + c.want) << c.want;
  }
}

TEST(AppendBytesTest, WritesPaddedBase64String) {
  std::string out;
  // One byte gives two base64 digits and two padding signs.
  AppendBytes(out, "\x01");
  EXPECT_EQ(out, R"("AQ==")");
}

TEST(AppendIntTest, WritesFullRange) {
  std::string out;
  AppendInt(out, std::numeric_limits<std::int64_t>::min());
  out += ' ';
  AppendInt(out, 0);
  out += ' ';
  AppendInt(out, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(out, "-9223372036854775808 0 9223372036854775807");
}

TEST(AppendFloat32Test, RefusesWhatJsonCannotCarry) {
  for (const float v :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity()}) {
    // The x must survive alone: a refused value leaves no partial text.
    std::string out = "x";
    EXPECT_FALSE(AppendFloat32(out, v));
    EXPECT_EQ(out, "x");
  }
  std::string out;
  // The shortest text for the float is 0.1; widened to double it would need many more digits.
  EXPECT_TRUE(AppendFloat32(out, 0.1f));
  EXPECT_EQ(out, "0.1");
}

}  // namespace
}  // namespace json
