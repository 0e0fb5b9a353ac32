/*
 * Checks the scanner's verdict and byte count against a table of inputs, then its return to a
 * fresh state between values. Each table row is scanned twice, once whole and once a byte at a
 * time, and both runs must agree with the row. This covers the state that has to survive from one
 * Scan call to the next.
 */
#include "internal/json/scanner.hpp"

#include <gtest/gtest.h>

#include <string>

namespace json {
namespace {

using Status = Scanner::Status;

TEST(ScannerTest, FindsTheEndOfOneValueOrItsFirstWrongByte) {
  struct Case {
    std::string input;
    Status status;
    std::size_t used;
    Status at_end_of_read;  // what EndOfRead says afterwards
  };
  // Exactly kMaxDepth open brackets are still accepted; the row with one more must fail at index
  // kMaxDepth.
  const std::string deep(kMaxDepth, '[');
  // 70 objects, then 70 arrays in them: each closer must match its opener at every depth.
  std::string nested;
  for (int i = 0; i < 70; ++i) nested += R"({"a":)";
  // The depth reaches 140 here, past 64 and 128, so the container bits run from shallow_ into two
  // words of deep_.
  nested += std::string(70, '[') + "1" + std::string(70, ']');
  // After nested, 70 objects are still open, so a brace is right next and the row that adds "]"
  // fails at nested.size().
  const std::string closed = nested + std::string(70, '}');
  const Case cases[] = {
      {R"({"a":[1,true,null,"x"]}rest)", Status::kComplete, 23, Status::kNeedMore},
      {" \t\r\n[1, 2]x", Status::kComplete, 10, Status::kNeedMore},
      {R"("a\"b\\"{)", Status::kComplete, 8, Status::kNeedMore},
      {R"("\u00e9"0)", Status::kComplete, 8, Status::kNeedMore},
      {"false\x09", Status::kComplete, 5, Status::kNeedMore},
      {"123x", Status::kComplete, 3, Status::kNeedMore},
      {"-0.5e+3\x01", Status::kComplete, 7, Status::kNeedMore},
      {"01", Status::kComplete, 1, Status::kNeedMore},
      {"[-1.5E3]", Status::kComplete, 8, Status::kNeedMore},
      {"123", Status::kNeedMore, 3, Status::kComplete},
      {"1.5e7", Status::kNeedMore, 5, Status::kComplete},
      {"-", Status::kNeedMore, 1, Status::kMalformed},
      {"1.", Status::kNeedMore, 2, Status::kMalformed},
      {"1e+", Status::kNeedMore, 3, Status::kMalformed},
      {"tru", Status::kNeedMore, 3, Status::kNeedMore},
      {R"({"a":1)", Status::kNeedMore, 6, Status::kNeedMore},
      {R"("abc\)", Status::kNeedMore, 5, Status::kNeedMore},
      {"  ", Status::kNeedMore, 2, Status::kNeedMore},
      {deep, Status::kNeedMore, kMaxDepth, Status::kNeedMore},
      {closed + "x", Status::kComplete, closed.size(), Status::kNeedMore},
      {nested + "]", Status::kMalformed, nested.size(), Status::kNeedMore},
      {"{not json", Status::kMalformed, 1, Status::kNeedMore},
      {"trux", Status::kMalformed, 3, Status::kNeedMore},
      {"[1,]", Status::kMalformed, 3, Status::kNeedMore},
      {"[1 2]", Status::kMalformed, 3, Status::kNeedMore},
      {R"({"a" 1})", Status::kMalformed, 5, Status::kNeedMore},
      {R"({"a":1,})", Status::kMalformed, 7, Status::kNeedMore},
      {R"({"a":1])", Status::kMalformed, 6, Status::kNeedMore},
      {"[1}", Status::kMalformed, 2, Status::kNeedMore},
      {"]", Status::kMalformed, 0, Status::kNeedMore},
      {"\"a\nb\"", Status::kMalformed, 2, Status::kNeedMore},
      {R"("\x")", Status::kMalformed, 2, Status::kNeedMore},
      {R"("\u12g4")", Status::kMalformed, 5, Status::kNeedMore},
      {"-a", Status::kMalformed, 1, Status::kNeedMore},
      {"1.e5", Status::kMalformed, 2, Status::kNeedMore},
      {"\xEF\xBB\xBF{}", Status::kMalformed, 0, Status::kNeedMore},
      {"\f{}", Status::kMalformed, 0, Status::kNeedMore},
      {deep + "[", Status::kMalformed, kMaxDepth, Status::kNeedMore},
  };
  for (const Case& c : cases) {
    // Shortened because the deep inputs would flood a failure message.
    const std::string name = c.input.substr(0, 24);
    Scanner whole;
    const Scanner::Step step = whole.Scan(c.input);
    EXPECT_EQ(step.status, c.status) << name;
    EXPECT_EQ(step.used, c.used) << name;
    // Rows that end in kComplete or kMalformed expect kNeedMore here, since Scan has reset the
    // scanner by then.
    EXPECT_EQ(whole.EndOfRead(), c.at_end_of_read) << name;

    // Byte by byte, the value ends at the same place.
    Scanner bytewise;
    std::size_t used = 0;
    Scanner::Step last{Status::kNeedMore, 0};
    // The byte that ends a number or is wrong adds 0 to the sum: "123x" gives 1, 1, 1 and 0, which
    // makes 3 as in the whole scan.
    while (used < c.input.size() && last.status == Status::kNeedMore) {
      last = bytewise.Scan(std::string_view(c.input).substr(used, 1));
      used += last.used;
    }
    EXPECT_EQ(last.status, c.status) << name;
    EXPECT_EQ(used, c.used) << name;
  }
}

TEST(ScannerTest, StartsAfreshAfterAValue) {
  Scanner s;
  EXPECT_FALSE(s.InValue());
  EXPECT_EQ(s.Scan("  [").status, Status::kNeedMore);
  EXPECT_TRUE(s.InValue());
  EXPECT_EQ(s.Scan("]").status, Status::kComplete);
  EXPECT_FALSE(s.InValue());
  EXPECT_EQ(s.Scan("{}").used, 2u);
  // The object before is complete, so this brace has nothing to close. The 7 after it begins a new
  // value with no call to Reset.
  EXPECT_EQ(s.Scan("}").status, Status::kMalformed);
  EXPECT_EQ(s.Scan("7").status, Status::kNeedMore);
  s.Reset();
  EXPECT_FALSE(s.InValue());
  EXPECT_EQ(s.Scan("\"x\"").status, Status::kComplete);
}

}  // namespace
}  // namespace json
