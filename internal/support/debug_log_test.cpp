/*
 * Compares FormatEntry's exact output, which needs neither the time prefix nor the level switched
 * on.
 */
#include "internal/support/debug_log.hpp"

#include <gtest/gtest.h>

namespace support::debug_log {
namespace {

TEST(DebugLogTest, QuotesOnlyWhatNeedsIt) {
  struct Case {
    Attr attr;
    std::string want;
  };
  // The expected strings are escaped twice, once for C++ and once by the quoting, so \\\" in the
  // source is a backslash and a quote in the entry. Valid UTF-8 text stays bare, while the byte
  // 0xff in a byte string becomes \xff.
  const Case cases[] = {
      {Text("error", "plain"), "DEBUG m error=plain"},
      {Text("error", ""), "DEBUG m error=\"\""},
      {Text("error", "two words"), "DEBUG m error=\"two words\""},
      {Text("error", "a=b"), "DEBUG m error=\"a=b\""},
      {Text("error", "say \"hi\""), "DEBUG m error=\"say \\\"hi\\\"\""},
      {Text("error", "tab\there"), "DEBUG m error=\"tab\\there\""},
      {Text("Unmarshal error", "x"), "DEBUG m \"Unmarshal error\"=x"},
      {Bytes("message", "\x01{\"from\":\"a\\b\"}"),
       "DEBUG m message=\"\\x01{\\\"from\\\":\\\"a\\\\b\\\"}\""},
      {Bytes("msg", "plain"), "DEBUG m msg=\"plain\""},
      {Bytes("msg", "\x06\x7f\xff"), "DEBUG m msg=\"\\x06\\x7f\\xff\""},
      {Text("v", "caf\xc3\xa9"), "DEBUG m v=caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatEntry("m", {c.attr}), c.want);
  }
}

TEST(DebugLogTest, MessageIsWrittenAsIs) {
  // The message is not quoted despite its spaces, and its trailing space survives.
  EXPECT_EQ(FormatEntry("closing network writer ", {}), "DEBUG closing network writer ");
}

}  // namespace
}  // namespace support::debug_log
