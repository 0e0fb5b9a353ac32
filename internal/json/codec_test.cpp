/*
 * Tests the JSON encoder and decoder together through one record type that holds every member
 * kind. Encode and Decode report failure through an error that converts to true, so EXPECT_FALSE
 * around a Decode means success. Many tests start from a record whose members are all set, since
 * only then can a value left alone be told from one reset to its default. The recurring
 * distinction is between broken syntax, which must leave the whole target as it was, and a
 * well-formed value of the wrong kind, which costs just its own field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/json/decode.hpp"
#include "internal/json/encode.hpp"

namespace json {
namespace {

using Table = std::map<std::string, std::int64_t, std::less<>>;

// The comparison lets tests check a nested record in one step. Its two floats also show whether
// one bad member spoils its neighbour.
struct Inner {
  float X = 0;
  float Y = 0;
  bool operator==(const Inner&) const = default;
};

// One member of every kind the codec knows.
struct Sample {
  // A plain string is JSON text as it stands, while the optional string below holds raw bytes that
  // travel as base64, with null for absent.
  std::string Task;
  float Number = 0;
  std::int64_t Count = 0;
  std::optional<std::string> Bytes;
  std::vector<std::string> List;
  // The table is const behind a shared pointer, so a decode has to swap in a new table and other
  // holders keep the old one.
  std::shared_ptr<const Table> Score;
  Inner Nested;
};

constexpr auto JsonFields(Type<Inner>) {
  return std::tuple{Field{"X", &Inner::X}, Field{"Y", &Inner::Y}};
}
// The order of this tuple is the order in which members are encoded, which the exact texts
// expected below rely on. The keys are lower case and the members are not, so the mapping comes
// from here alone.
constexpr auto JsonFields(Type<Sample>) {
  return std::tuple{Field{"task", &Sample::Task},    Field{"number", &Sample::Number},
                    Field{"count", &Sample::Count},  Field{"bytes", &Sample::Bytes},
                    Field{"list", &Sample::List},    Field{"score", &Sample::Score},
                    Field{"nested", &Sample::Nested}};
}

// A record with every member set, to see what a decode leaves alone.
Sample Filled() {
  Sample s;
  s.Task = "old";
  s.Number = 7;
  s.Count = 7;
  s.Bytes = "old";
  s.List = {"old"};
  s.Score = std::make_shared<const Table>(Table{{"old", 7}});
  s.Nested = {7, 7};
  return s;
}

std::string Encoded(const Sample& s) {
  // A failed encode is recorded without ending the test, so the caller still gets a string to
  // compare.
  auto [bytes, error] = Encode(s);
  EXPECT_FALSE(error) << error.Text();
  return bytes;
}

TEST(EncodeTest, WritesEveryMemberInFieldOrder) {
  // Absent bytes and an absent table are written as null, but an empty list as [].
  EXPECT_EQ(Encoded(Sample{}),
            R"({"task":"","number":0,"count":0,"bytes":null,"list":[],"score":null,)"
            R"("nested":{"X":0,"Y":0}})");
  Sample s;
  s.Task = "a<b";
  s.Number = -2.5f;
  s.Count = -9;
  s.Bytes = "\x01";
  s.List = {"x", ""};
  // Inserted out of order on purpose: the map sorts its keys, so the quote comes first, then a,
  // then b. The quote also needs escaping as a key.
  s.Score = std::make_shared<const Table>(Table{{"b", 2}, {"a", 1}, {"\"", 0}});
  s.Nested = {0.1f, 1e21f};
  // The < comes out as an escape. The single byte 0x01 gives the 6-bit values 0 and 16, hence AQ
  // and two padding characters. The float 0.1f is written as 0.1, without the extra digits of its
  // exact value.
  EXPECT_EQ(Encoded(s),
            R"({"task":"a\u003cb","number":-2.5,"count":-9,"bytes":"AQ==","list":["x",""],)"
            R"("score":{"\"":0,"a":1,"b":2},"nested":{"X":0.1,"Y":1e+21}})");
}

TEST(EncodeTest, NonFiniteFloatFailsWithNoBytes) {
  for (const float bad :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    Sample s;
    // The bad float sits in the last member, so the failure comes after the others have been
    // encoded. AppendEncoded must then restore the string to what the caller passed in.
    s.Nested.Y = bad;
    std::string out = "kept";
    EXPECT_TRUE(AppendEncoded(out, s));
    EXPECT_EQ(out, "kept");
    auto [bytes, error] = Encode(s);
    EXPECT_TRUE(error);
    EXPECT_EQ(bytes, "");
  }
}

TEST(DecodeTest, StoresEveryKind) {
  Sample s;
  ASSERT_FALSE(Decode(R"( {"task":"t","number":1.5,"count":-3,"bytes":"AQ==","list":["a",null,"b"],
      "score":{"a":1,"b":-2},"nested":{"X":1,"Y":2}} )",
                      s));
  EXPECT_EQ(s.Task, "t");
  EXPECT_EQ(s.Number, 1.5f);
  EXPECT_EQ(s.Count, -3);
  EXPECT_EQ(s.Bytes, "\x01");
  // The null element leaves its slot untouched, and a newly added slot starts as an empty string.
  EXPECT_EQ(s.List, (std::vector<std::string>{"a", "", "b"}));
  ASSERT_TRUE(s.Score);
  EXPECT_EQ(*s.Score, (Table{{"a", 1}, {"b", -2}}));
  EXPECT_EQ(s.Nested, (Inner{1, 2}));
}

TEST(DecodeTest, WhiteSpaceIsAllowedAroundEveryToken) {
  const std::string compact =
      R"({"task":"t","number":1.5,"count":-3,"bytes":"AQ==","list":["a",null,"b"],)"
      R"("score":{"a":1,"b":-2},"nested":{"X":1,"Y":2}})";
  Sample want;
  ASSERT_FALSE(Decode(compact, want));
  const std::string cases[] = {
      // After each colon and comma, as most encoders write it.
      R"({"task": "t", "number": 1.5, "count": -3, "bytes": "AQ==", "list": ["a", null, "b"], )"
      R"("score": {"a": 1, "b": -2}, "nested": {"X": 1, "Y": 2}})",
      // Every kind of white space around every token.
      " \t{\n\"task\"\r:\t\"t\" ,\n\"number\" : 1.5\t,\r\n\"count\"\n:\n-3 , \"bytes\" :"
      " \"AQ==\" , \"list\" : [ \"a\" ,\tnull\n,\r\"b\" ] , \"score\" : { \"a\" : 1 , \"b\" :"
      " -2 } , \"nested\" : { \"X\" : 1 , \"Y\" : 2 } }\r\n",
      // Out of field order.
      R"({ "nested" : { "Y" : 2 , "X" : 1 } , "score" : { "b" : -2 , "a" : 1 } ,)"
      R"( "list" : [ "a" , null , "b" ] , "bytes" : "AQ==" , "count" : -3 ,)"
      R"( "number" : 1.5 , "task" : "t" })",
  };
  for (const std::string& input : cases) {
    Sample s;
    EXPECT_FALSE(Decode(input, s)) << input;
    // Sample has no comparison of its own, so the two records are compared by their encoded text.
    // That also compares the tables by content and not by pointer.
    EXPECT_EQ(Encoded(s), Encoded(want)) << input;
  }
}

TEST(DecodeTest, MatchesKeysExactlyOrUnderCaseFolding) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"task":"v"})", true},
      {R"({"TASK":"v"})", true},
      {R"({"tAsK":"v"})", true},
      {"{\"ta\xC5\xBFk\":\"v\"}", true},      // U+017F long s
      {R"({"ta\u017fk":"v"})", true},         // the same, escaped
      {"{\"tas\xE2\x84\xAA\":\"v\"}", true},  // U+212A Kelvin sign
      {R"({"t\u0061sk":"v"})", true},
      {R"({"tas":"v"})", false},
      {R"({"taskk":"v"})", false},
      {R"({"ta_k":"v"})", false},
      {"{\"ta\xC5\xBF\":\"v\"}", false},
      {"{\"t\xC3\xA1sk\":\"v\"}", false},  // á is no a
      {"{\"task\xFF\":\"v\"}", false},
  };
  for (const auto& [input, matches] : cases) {
    Sample s;
    // A key that matches no field is no error, even one with invalid UTF-8, so the stored value is
    // what tells the cases apart.
    EXPECT_FALSE(Decode(input, s)) << input;
    EXPECT_EQ(s.Task, matches ? "v" : "") << input;
  }
}

TEST(DecodeTest, SkipsUnknownKeysButChecksTheirValues) {
  Sample s;
  EXPECT_FALSE(Decode(R"({"x":{"a":[1,{"b":null}],"c":"\u0041"},"task":"v","y":[]})", s));
  EXPECT_EQ(s.Task, "v");

  Sample kept = Filled();
  // The fault comes after task has been decoded, inside a value that is being skipped. Skipped
  // values are still checked, and the error discards the scratch copy holding the new task.
  EXPECT_TRUE(Decode(R"({"task":"v","x":[1,]})", kept));
  EXPECT_EQ(kept.Task, "old");
}

TEST(DecodeTest, NullLeavesValuesButEmptiesBytesListsAndTables) {
  Sample s = Filled();
  const auto old_score = s.Score;
  ASSERT_FALSE(Decode(R"({"task":null,"number":null,"count":null,"bytes":null,"list":null,
      "score":null,"nested":null})",
                      s));
  EXPECT_EQ(s.Task, "old");
  EXPECT_EQ(s.Number, 7);
  EXPECT_EQ(s.Count, 7);
  EXPECT_EQ(s.Bytes, std::nullopt);
  EXPECT_TRUE(s.List.empty());
  EXPECT_EQ(s.Score, nullptr);
  EXPECT_EQ(s.Nested, (Inner{7, 7}));

  Sample top = Filled();
  // At the top level null is accepted for a record and changes nothing, just as for a nested one.
  EXPECT_FALSE(Decode(" null ", top));
  EXPECT_EQ(top.Task, "old");
}

TEST(DecodeTest, WrongKindsAreReportedAfterTheRestIsStored) {
  struct Case {
    std::string input;
    std::string error_mentions;
  };
  // Most rows put count after the bad value, so a stored 5 proves that decoding went on. The rows
  // about count itself store 5 first and then show that the bad repeat does not overwrite it;
  // 9223372036854775808 is one above the largest int64.
  const Case cases[] = {
      {R"({"task":1,"count":5})", "\"task\""},
      {R"({"task":true,"count":5})", "\"task\""},
      {R"({"number":"1","count":5})", "\"number\""},
      {R"({"number":1e39,"count":5})", "\"number\""},
      {R"({"number":-1e39,"count":5})", "\"number\""},
      {R"({"count":5,"count":1.0})", "\"count\""},
      {R"({"count":5,"count":1e2})", "\"count\""},
      {R"({"count":5,"count":9223372036854775808})", "\"count\""},
      {R"({"bytes":"AQ","count":5})", "\"bytes\""},
      {R"({"bytes":1,"count":5})", "\"bytes\""},
      {R"({"bytes":"AQ==AQ==","count":5})", "\"bytes\""},
      {R"({"bytes":"A\u00e9Q=","count":5})", "\"bytes\""},
      {"{\"bytes\":\"A\xc3\xa9Q=\",\"count\":5}", "\"bytes\""},
      {R"({"bytes":"AQ=!\"x","count":5})", "\"bytes\""},  // the string goes on past \"
      {R"({"list":"a","count":5})", "\"list\""},
      {R"({"list":["a",1],"count":5})", "\"list\""},
      {R"({"list":{},"count":5})", "\"list\""},
      {R"({"score":[],"count":5})", "\"score\""},
      {R"({"nested":"fast","count":5})", "\"nested\""},
      {R"({"nested":{"X":"1","Y":3},"count":5})", "\"X\""},
      {R"({"task":[1,2],"number":{},"count":5})", "\"task\""},  // the first one is reported
  };
  for (const Case& c : cases) {
    Sample s = Filled();
    const support::Error error = Decode(c.input, s);
    ASSERT_TRUE(error) << c.input;
    // The error names the innermost key, so a bad X inside nested is reported as X.
    EXPECT_NE(error.Text().find(c.error_mentions), std::string::npos) << error.Text();
    EXPECT_EQ(s.Count, 5) << c.input;
  }
  Sample s = Filled();
  ASSERT_TRUE(Decode(R"({"nested":{"X":"1","Y":3},"bytes":"!!!!"})", s));
  // Within the nested record X keeps its 7 while Y takes the 3. The bad base64 leaves the old
  // bytes because they are decoded into a local string first.
  EXPECT_EQ(s.Nested, (Inner{7, 3}));
  EXPECT_EQ(s.Bytes, "old");
}

TEST(DecodeTest, TopLevelValueOfAnotherKindFails) {
  for (const char* input : {"[]", R"("task")", "1", "true"}) {
    Sample s = Filled();
    EXPECT_TRUE(Decode(input, s)) << input;
    EXPECT_EQ(s.Task, "old");
  }
}

TEST(DecodeTest, SyntaxErrorsStoreNothing) {
  // Several rows break only after a good task or number has been read, and some bad escapes follow
  // text that is already invalid base64. A syntax error must win over the milder kind error, since
  // it alone keeps everything from being stored.
  const std::string cases[] = {
      "",
      "  ",
      R"({"task":"v"} {"task":"w"})",
      R"({"task":"v"}x)",
      R"({"task":"v",})",
      R"({"task":"v")",
      R"({"task":"v)",
      R"({"task" "v"})",
      R"({task:"v"})",
      "{\"task\":\"a\nb\"}",
      "{\"bytes\":\"Zm9v\nYmFy\"}",  // a raw line break is no JSON
      "{\"bytes\":\"!!\x01\"}",
      R"({"bytes":"AQ==)",
      R"({"bytes":"AQ\q=="})",
      R"({"bytes":"!!\x"})",
      R"({"bytes":"AQ==\u12"})",
      R"({"task":"\x"})",
      R"({"task":"\u12"})",
      R"({"count":01})",
      R"({"count":-})",
      R"({"count":1.})",
      R"({"count":.5})",
      R"({"count":+1})",
      R"({"number":1e})",
      R"({"number":1.})",
      R"({"number":01})",
      R"({"number":-})",
      R"({"number":-01.5})",
      R"({"number":.5})",
      R"({"number":1.e5})",
      R"({"number":1.5.5})",
      R"({"number":--1})",
      R"({"number":1e+})",
      R"({"number":2,"nested":{"X":1.})",
      R"({"count":nul})",
      R"({"list":["a" "b"]})",
      R"({"list":["a",]})",
      "\xEF\xBB\xBF{}",  // a byte-order mark
      "{}\f",
      R"({"score":{"a":1,}})",
      R"({"nested":{"X":1}}})",
  };
  for (const std::string& input : cases) {
    Sample s = Filled();
    const auto old_score = s.Score;
    EXPECT_TRUE(Decode(input, s)) << input;
    EXPECT_EQ(s.Task, "old") << input;
    EXPECT_EQ(s.Count, 7) << input;
    EXPECT_EQ(s.List, std::vector<std::string>{"old"}) << input;
    // Compares pointers: even an equal copy of the table would fail here.
    EXPECT_EQ(s.Score, old_score) << input;
  }
}

TEST(DecodeTest, UnescapesStringsAndReplacesWhatIsNotUtf8) {
  // The first string is the JSON literal with its quotes, the second the expected UTF-8. The pair
  // d834 and dd1e combines as 0x10000 + (0x34 << 10) + 0x11E = 0x1D11E, while a half without its
  // partner becomes one U+FFFD. In the truncated and invalid sequences here, each byte is replaced
  // on its own.
  const std::pair<std::string, std::string> cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\u00e9\u20ac"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\ud834\udd1e")", "\U0001D11E"},
      {R"("\ud834")", "\uFFFD"},
      {R"("\udd1e")", "\uFFFD"},
      {R"("\ud834\u0041")", "\uFFFDA"},
      {R"("\ud834\ud834\udd1e")", "\uFFFD\U0001D11E"},
      {R"("\udd1e\ud834")", "\uFFFD\uFFFD"},
      {R"("\udd1e\udd1e")", "\uFFFD\uFFFD"},
      {R"("\ud834\ud834")", "\uFFFD\uFFFD"},
      {"\"\u00e9\U0001F600 \x7f\"", "\u00e9\U0001F600 \x7f"},
      {"\"a\xffz\"", "a\uFFFDz"},
      {"\"\xe2\x82\"", "\uFFFD\uFFFD"},
      {"\"\xed\xa0\x80\"", "\uFFFD\uFFFD\uFFFD"},
      {"\"\xc0\xaf\"", "\uFFFD\uFFFD"},
      {"\"long plain run before \xff and after\"", "long plain run before \uFFFD and after"},
  };
  for (const auto& [string, want] : cases) {
    Sample s;
    ASSERT_FALSE(Decode(R"({"task":)" + string + "}", s)) << string;
    EXPECT_EQ(s.Task, want) << string;
  }
}

TEST(DecodeTest, ConvertsNumbers) {
  struct Case {
    std::string literal;
    float number;
  };
  // Underflow rounds to zero and is accepted, whereas overflow is an error. 16777217 lies halfway
  // between the floats 16777216 and 16777218 and goes to the one with the even significand.
  const Case floats[] = {
      {"0", 0},
      {"-0", -0.0f},
      {"0.1", 0.1f},
      {"1E2", 100},
      {"1e-7", 1e-7f},
      {"3.4028235e38", std::numeric_limits<float>::max()},
      {"1e-46", 0},  // below the smallest float: zero, no error
      {"-1e-50", -0.0f},
      {"0.0000001e-999999999999", 0},
      {"1.4e-45", std::numeric_limits<float>::denorm_min()},
      {"16777217", 16777216},  // ties to even
  };
  for (const Case& c : floats) {
    // The number starts at 7, so an expected zero has to be stored to pass.
    Sample s = Filled();
    ASSERT_FALSE(Decode(R"({"number":)" + c.literal + "}", s)) << c.literal;
    EXPECT_EQ(s.Number, c.number) << c.literal;
    // Negative zero equals zero, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(s.Number), std::signbit(c.number)) << c.literal;
  }
  // The smallest int64 has a magnitude one above the largest, so it cannot be read as a positive
  // value and then negated.
  const std::pair<std::string, std::int64_t> ints[] = {
      {"-0", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& [literal, want] : ints) {
    Sample s;
    ASSERT_FALSE(Decode(R"({"count":)" + literal + "}", s)) << literal;
    EXPECT_EQ(s.Count, want);
  }
}

TEST(DecodeTest, BytesAreBase64WithEscapesAndLineBreaksAllowed) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("")", ""},
      {R"("AQ==")", "\x01"},
      {R"("\u0041Q==")", "\x01"},
      {R"("Zm9v\r\nYmFy")", "foobar"},
      {R"("Zm9vYmFy\n")", "foobar"},
      {R"("\/\/\/\/")", "\xff\xff\xff"},
      {R"("AQ\u003d\u003d")", "\x01"},
      {R"("AQ=\r\n=")", "\x01"},
      {R"("Zm\n9v\u0059mFy")", "foobar"},
  };
  for (const auto& [string, want] : cases) {
    Sample s;
    ASSERT_FALSE(Decode(R"({"bytes":)" + string + "}", s)) << string;
    EXPECT_EQ(s.Bytes, want) << string;
  }
}

TEST(DecodeTest, TablesAreNewNeverChangedInPlace) {
  Sample s = Filled();
  // This second holder must still see the old entry after the decode. The new table starts as a
  // copy, so old is overwritten with 8 and a is added.
  const auto shared = s.Score;
  ASSERT_FALSE(Decode(R"({"score":{"a":1,"old":8}})", s));
  EXPECT_EQ(*shared, (Table{{"old", 7}}));
  EXPECT_EQ(*s.Score, (Table{{"a", 1}, {"old", 8}}));

  std::shared_ptr<const Table> table;
  // A table can also be the top-level target. It starts as null here, a repeated key keeps its
  // last value, and a lone surrogate in a key is replaced as it is in a string.
  ASSERT_FALSE(Decode(R"({"a":1,"a":2,"\u00e9\ud800":3})", table));
  EXPECT_EQ(*table, (Table{{"a", 2}, {"\u00e9\uFFFD", 3}}));
  ASSERT_TRUE(Decode(R"({"a":1.5})", table));
  ASSERT_FALSE(Decode("null", table));
  EXPECT_EQ(table, nullptr);
}

// The arrays are the value of an unknown key, so they go through the skipping path, and task after
// them shows whether reading got past.
std::string Nested(std::size_t depth) {
  return R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"task":"v"})";
}

TEST(DecodeTest, NestingIsBoundedWithoutRecursion) {
  Sample s;
  EXPECT_FALSE(Decode(Nested(kMaxDepth), s));
  EXPECT_EQ(s.Task, "v");
  Sample t;
  EXPECT_TRUE(Decode(Nested(kMaxDepth + 1), t));
  EXPECT_EQ(t.Task, "");
  AnyValue any;
  // A million open brackets must come back as an error; using a call for each could exhaust the
  // stack first.
  EXPECT_TRUE(Decode(std::string(1'000'000, '['), any));
  EXPECT_TRUE(Decode(std::string(1'000'000, '{'), any));
}

}  // namespace
}  // namespace json
