/*
 * Checks the JSON forms against exact text, the way decoding treats incomplete or faulty input,
 * and float conversion against std::from_chars. Encoded and Recoded carry the common path: they
 * report an error through a non-fatal expectation and return text, so that a test can compare
 * whole strings. The two float tests draw random input from fixed seeds, so a failure shows up
 * again on the next run.
 */
#include "internal/pong/pong.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace pong {
namespace {

// The value's type picks the Encode overload. After a failure the test goes on, and the caller
// then compares whatever bytes came back.
template <class T>
std::string Encoded(const T& value) {
  auto [bytes, error] = Encode(value);
  EXPECT_FALSE(error) << error.Text();
  return bytes;
}

TEST(EncodeTest, WorkedExampleMovementRecord) {
  const std::string vector = Encoded(Vector{0, 1});
  EXPECT_EQ(vector, R"({"X":0,"Y":1})");
  // Encoding happens twice: the vector's JSON text becomes the bytes of Value, which the record
  // then carries as base64.
  const std::string record = Encoded(StateUpdate{"Player1.Pos", vector});
  EXPECT_EQ(record, R"({"FieldPath":"Player1.Pos","Value":"eyJYIjowLCJZIjoxfQ=="})");
  // The keys, quotes and punctuation take 27 bytes, the path 11 and the base64 of the 13-byte
  // vector 20, which makes 58.
  EXPECT_EQ(record.size(), 58u);

  std::string out = "before";
  EXPECT_FALSE(AppendEncoded(out, StateUpdate{"Winner", "Player2"}));
  EXPECT_EQ(out, R"(before{"FieldPath":"Winner","Value":"UGxheWVyMg=="})");
}

TEST(EncodeTest, VectorForms) {
  // The cases sit on both sides of the switch to exponents: 0.000001 and 1e20 are written plain,
  // 1e-7 and 1e21 with an exponent. Digits stop as soon as they identify the float: 123456789.0f
  // is really 123456792, and 123456790 is enough to read it back. Negative zero keeps its sign.
  const std::pair<Vector, std::string> cases[] = {
      {{0.1f, -2.5f}, R"({"X":0.1,"Y":-2.5})"},
      {{1e-7f, 1e21f}, R"({"X":1e-7,"Y":1e+21})"},
      {{0.000001f, 1e20f}, R"({"X":0.000001,"Y":100000000000000000000})"},
      {{123456789.0f, 100}, R"({"X":123456790,"Y":100})"},
      {{-0.0f, 3.4e38f}, R"({"X":-0,"Y":3.4e+38})"},
      {{1.5e-7f, 1e-10f}, R"({"X":1.5e-7,"Y":1e-10})"},
  };
  for (const auto& [vector, want] : cases) EXPECT_EQ(Encoded(vector), want);
}

TEST(EncodeTest, RecordsAndTables) {
  // An absent value and an empty one must stay apart: the first is null, the second an empty
  // string.
  EXPECT_EQ(Encoded(StateUpdate{"Ball", std::nullopt}), R"({"FieldPath":"Ball","Value":null})");
  EXPECT_EQ(Encoded(StateUpdate{"Message", ""}), R"({"FieldPath":"Message","Value":""})");
  // ScoreTable is an ordered map, so "a" comes out first although "b" is listed first here.
  EXPECT_EQ(Encoded(ScoreTable{{"b", -2}, {"a", 1}}), R"({"a":1,"b":-2})");
  Player player;
  player.client = {"ann", 3};  // never written
  player.Pos = {1, 2};
  player.Size = {3, 4};
  EXPECT_EQ(Encoded(player), R"({"Pos":{"X":1,"Y":2},"Size":{"X":3,"Y":4}})");
  EXPECT_EQ(Encoded(Ball{{1, 2}, {-1, 0.5f}}), R"({"Pos":{"X":1,"Y":2},"Vel":{"X":-1,"Y":0.5}})");

  GameState state;
  // A default state still writes all its keys; the missing table shows as null instead of being
  // left out.
  EXPECT_EQ(Encoded(state), R"({"Message":"","Winner":"","Score":null,)"
                            R"("Player1":{"Pos":{"X":0,"Y":0},"Size":{"X":0,"Y":0}},)"
                            R"("Player2":{"Pos":{"X":0,"Y":0},"Size":{"X":0,"Y":0}},)"
                            R"("Ball":{"Pos":{"X":0,"Y":0},"Vel":{"X":0,"Y":0}}})");
  state.Message = "go";
  state.Score = std::make_shared<const ScoreTable>(ScoreTable{{"Player1", 3}});
  // The first 49 characters end just after the closing brace of the score table, which leaves the
  // players and the ball out of the comparison.
  EXPECT_EQ(Encoded(state).substr(0, 49), R"({"Message":"go","Winner":"","Score":{"Player1":3})");
}

TEST(EncodeTest, NonFiniteCoordinatesGiveNoBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  GameState state;
  state.Ball.Vel.Y = -inf;
  // JSON has no form for these numbers. They sit at different depths, and in the state the bad one
  // is Ball.Vel.Y, the last number written, so the text produced before it must not come back
  // either.
  const support::Result<std::string> results[] = {
      Encode(Vector{nan, 0}),           Encode(Vector{0, inf}), Encode(Ball{{0, 0}, {nan, 0}}),
      Encode(Player{{}, {}, {inf, 0}}), Encode(state),
  };
  for (const auto& [bytes, error] : results) {
    EXPECT_TRUE(error);
    EXPECT_EQ(bytes, "");
  }
}

TEST(DecodeTest, StateUpdates) {
  StateUpdate update;
  // "AQ==" is the base64 of one byte with the value 1.
  ASSERT_FALSE(Decode(R"({"FieldPath":"isPlayer1","Value":"AQ=="})", update));
  EXPECT_EQ(update.FieldPath, "isPlayer1");
  EXPECT_EQ(update.Value, "\x01");

  StateUpdate folded;
  // Keys match whatever their letter case.
  ASSERT_FALSE(Decode(R"({"fieldpath":"Winner","VALUE":"UGxheWVyMg=="})", folded));
  EXPECT_EQ(folded.FieldPath, "Winner");
  EXPECT_EQ(folded.Value, "Player2");

  StateUpdate absent;
  ASSERT_FALSE(Decode(R"({"FieldPath":"Ball","Value":null})", absent));
  EXPECT_EQ(absent.Value, std::nullopt);

  StateUpdate two;
  // The first object is valid by itself, but the second one after it fails the whole input, so
  // FieldPath must stay empty.
  EXPECT_TRUE(Decode(R"({"FieldPath":"Ball","Value":null}{"FieldPath":"All","Value":null})", two));
  EXPECT_EQ(two.FieldPath, "");

  StateUpdate bad_base64;
  // "AQ=" lacks one padding character. Value comes first here, to show that FieldPath is still
  // stored after the error.
  EXPECT_TRUE(Decode(R"({"Value":"AQ=","FieldPath":"Message"})", bad_base64));
  EXPECT_EQ(bad_base64.FieldPath, "Message");
  EXPECT_EQ(bad_base64.Value, std::nullopt);
}

TEST(DecodeTest, PlayersBallsAndVectors) {
  Player player;
  // Letter case is ignored in nested records too, and the missing Size leaves that member as it
  // was.
  ASSERT_FALSE(Decode(R"({"pos":{"x":1,"y":2}})", player));
  EXPECT_EQ(player.Pos.X, 1);
  EXPECT_EQ(player.Pos.Y, 2);
  EXPECT_EQ(player.Size.X, 0);
  EXPECT_EQ(player.Size.Y, 0);

  Player from_vector;
  // X and Y are not keys of a player, and unknown keys are passed over without an error.
  EXPECT_FALSE(Decode(R"({"X":5,"Y":6})", from_vector));
  EXPECT_EQ(from_vector.Pos.X, 0);
  EXPECT_EQ(from_vector.Pos.Y, 0);

  Ball ball;
  // A string where a record belongs is an error for Vel alone; Pos keeps what was read.
  EXPECT_TRUE(Decode(R"({"Pos":{"X":3,"Y":4},"Vel":"fast"})", ball));
  EXPECT_EQ(ball.Pos.X, 3);
  EXPECT_EQ(ball.Pos.Y, 4);
  EXPECT_EQ(ball.Vel.X, 0);

  Vector vector{9, 9};
  // 1e39 is above the largest float, about 3.4e38, so X keeps its 9 while Y is stored. Starting
  // from 9 tells "left alone" apart from "set to zero".
  EXPECT_TRUE(Decode(R"({"X":1e39,"Y":-7})", vector));
  EXPECT_EQ(vector.X, 9);
  EXPECT_EQ(vector.Y, -7);
}

TEST(DecodeTest, ScoreTables) {
  std::shared_ptr<const ScoreTable> score;
  ASSERT_FALSE(Decode(R"({"Player1":3,"Player2":-1})", score));
  ASSERT_TRUE(score);
  EXPECT_EQ(*score, (ScoreTable{{"Player1", 3}, {"Player2", -1}}));

  std::shared_ptr<const ScoreTable> fractional;
  EXPECT_TRUE(Decode(R"({"a":1.5})", fractional));
  std::shared_ptr<const ScoreTable> too_big;
  // One more than the largest 64-bit signed integer, 9223372036854775807.
  EXPECT_TRUE(Decode(R"({"a":9223372036854775808})", too_big));

  // The pointer still holds the table decoded above, so this shows that null clears it.
  ASSERT_FALSE(Decode("null", score));
  EXPECT_EQ(score, nullptr);
}

TEST(DecodeTest, WholeState) {
  const std::string json = R"({"Message":"rally","Winner":"","Score":{"Player1":2,"Player2":5},)"
                           R"("Player1":{"Pos":{"X":-90,"Y":3.5},"Size":{"X":2,"Y":10}},)"
                           R"("Player2":{"Pos":{"X":90,"Y":-4},"Size":{"X":2,"Y":10}},)"
                           R"("Ball":{"Pos":{"X":0.25,"Y":-1},"Vel":{"X":1.5,"Y":-0.75}}})";
  GameState state;
  ASSERT_FALSE(Decode(json, state));
  EXPECT_EQ(state.Message, "rally");
  ASSERT_TRUE(state.Score);
  EXPECT_EQ(*state.Score, (ScoreTable{{"Player1", 2}, {"Player2", 5}}));
  EXPECT_EQ(state.Player1.Pos.Y, 3.5f);
  EXPECT_EQ(state.Player2.Size.Y, 10);
  EXPECT_EQ(state.Ball.Vel.Y, -0.75f);
  // The input has its keys in output order and its numbers in their shortest form, so writing the
  // state again must give the same text.
  EXPECT_EQ(Encoded(state), json);

  GameState kept;
  kept.Message = "kept";
  // Only the last brace is missing, yet Message, at the very start, must not be stored: syntax is
  // checked to the end before the record is touched.
  EXPECT_TRUE(Decode(json.substr(0, json.size() - 1), kept));
  EXPECT_EQ(kept.Message, "kept");
  EXPECT_EQ(kept.Score, nullptr);
}

// The record decoded from `json`, written again.
template <class T>
std::string Recoded(std::string_view json) {
  T record;
  const support::Error error = Decode(json, record);
  EXPECT_FALSE(error) << error.Text();
  return Encoded(record);
}
template <>
std::string Recoded<ScoreTable>(std::string_view json) {
  std::shared_ptr<const ScoreTable> score;
  const support::Error error = Decode(json, score);
  EXPECT_FALSE(error) << error.Text();
  return score ? Encoded(*score) : "absent";
}

TEST(DecodeTest, WhiteSpaceAroundEveryToken) {
  struct Case {
    // Each Recoded<T> has this same signature, so one list of cases can cover different record
    // types.
    std::string (*recoded)(std::string_view);
    std::string spaced;
    std::string compact;
  };
  // Between them the inputs put spaces, tabs, line feeds and carriage returns around braces,
  // colons, commas and values. The expected text is compact, with keys in the writer's order: the
  // vector given as Y then X comes back as X then Y.
  const Case cases[] = {
      {Recoded<StateUpdate>, R"({"FieldPath": "Player1.Pos", "Value": "eyJYIjowLCJZIjoxfQ=="})",
       R"({"FieldPath":"Player1.Pos","Value":"eyJYIjowLCJZIjoxfQ=="})"},
      {Recoded<StateUpdate>, " \t{\n\"FieldPath\"\r:\t\"Ball\" ,\n\"Value\" :\r\nnull }\n",
       R"({"FieldPath":"Ball","Value":null})"},
      {Recoded<Vector>, " { \"X\" : 0.5 , \"Y\" : -2 } ", R"({"X":0.5,"Y":-2})"},
      {Recoded<Vector>, "{\n  \"Y\": 1,\n  \"X\": 3\n}\n", R"({"X":3,"Y":1})"},
      {Recoded<Ball>, R"( { "Pos" : { "X" : 1 , "Y" : 2 } , "Vel" : { "X" : -1 , "Y" : 0.5 } } )",
       R"({"Pos":{"X":1,"Y":2},"Vel":{"X":-1,"Y":0.5}})"},
      {Recoded<Player>,
       "{\t\"Pos\"\t:\t{\t\"X\"\t:\t1\t,\t\"Y\"\t:\t2\t}\t,\t\"Size\"\t:"
       "\t{\t\"X\"\t:\t3\t,\t\"Y\"\t:\t4\t}\t}",
       R"({"Pos":{"X":1,"Y":2},"Size":{"X":3,"Y":4}})"},
      {Recoded<ScoreTable>, " { \"Player1\" : 3 ,\r\n\"Player2\" : -1 } ",
       R"({"Player1":3,"Player2":-1})"},
      {Recoded<ScoreTable>, " null ", "absent"},
      {Recoded<GameState>,
       R"( { "Message" : "rally" , "Winner" : "" , "Score" : { "Player1" : 2 , "Player2" : 5 } ,)"
       "\n\"Player1\" : { \"Pos\" : { \"X\" : -90 , \"Y\" : 3.5 } , \"Size\" : { \"X\" : 2 ,"
       " \"Y\" : 10 } } ,\r\n\"Player2\" : { \"Pos\" : { \"X\" : 90 , \"Y\" : -4 } ,"
       " \"Size\" : { \"X\" : 2 , \"Y\" : 10 } } ,\t\"Ball\" : { \"Pos\" : { \"X\" : 0.25 ,"
       " \"Y\" : -1 } , \"Vel\" : { \"X\" : 1.5 , \"Y\" : -0.75 } } } ",
       R"({"Message":"rally","Winner":"","Score":{"Player1":2,"Player2":5},)"
       R"("Player1":{"Pos":{"X":-90,"Y":3.5},"Size":{"X":2,"Y":10}},)"
       R"("Player2":{"Pos":{"X":90,"Y":-4},"Size":{"X":2,"Y":10}},)"
       R"("Ball":{"Pos":{"X":0.25,"Y":-1},"Vel":{"X":1.5,"Y":-0.75}}})"},
      {Recoded<GameState>, R"({ "Score" : null , "Ball" : { "Vel" : { "Y" : 1 } } })",
       R"({"Message":"","Winner":"","Score":null,)"
       R"("Player1":{"Pos":{"X":0,"Y":0},"Size":{"X":0,"Y":0}},)"
       R"("Player2":{"Pos":{"X":0,"Y":0},"Size":{"X":0,"Y":0}},)"
       R"("Ball":{"Pos":{"X":0,"Y":0},"Vel":{"X":0,"Y":1}}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.recoded(c.spaced), c.compact) << c.spaced;
}

// Every finite float, written and read back, keeps its bits, and the text reads as the same
// float through std::from_chars.
TEST(Float32Test, RandomBitPatternsRoundTrip) {
  std::mt19937 random(20240601);
  int failures = 0;
  // Ten failures are enough to see a pattern; stopping there keeps a broken conversion from
  // flooding the log.
  for (int i = 0; i < 200000 && failures < 10; ++i) {
    // The generator gives 32 random bits, so any float can turn up, including the very small
    // subnormal ones. NaN and the infinities are skipped below because Encode refuses them.
    const float x = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (!std::isfinite(x)) continue;
    auto [json, error] = Encode(Vector{x, -x});
    ASSERT_FALSE(error);
    // Starts from 1 so that a coordinate that was never stored does not pass for a zero.
    Vector back{1, 1};
    ASSERT_FALSE(Decode(json, back)) << json;
    // The first colon follows the key X, so the number starts right after it; from_chars stops by
    // itself at the comma.
    const std::size_t start = json.find(':') + 1;
    float parsed = 0;
    std::from_chars(json.data() + start, json.data() + json.size(), parsed);
    // Compares bits, not values, because -0.0f == 0.0f would hide a lost sign.
    if (std::bit_cast<std::uint32_t>(back.X) != std::bit_cast<std::uint32_t>(x) ||
        std::bit_cast<std::uint32_t>(back.Y) != std::bit_cast<std::uint32_t>(-x) ||
        std::bit_cast<std::uint32_t>(parsed) != std::bit_cast<std::uint32_t>(x)) {
      ++failures;
      ADD_FAILURE() << json;
    }
  }
}

// Random decimal literals, short and long, plain and with exponents, read as std::from_chars
// reads them (those out of range aside).
TEST(Float32Test, RandomLiteralsReadAsFromChars) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> digit(0, 9), length(0, 12), exponent(-60, 60);
  const auto digits = [&](int count) {
    std::string text;
    for (int d = 0; d < count; ++d) text += static_cast<char>('0' + digit(random));
    return text;
  };
  int failures = 0;
  for (int i = 0; i < 100000 && failures < 10; ++i) {
    std::string literal = random() % 2 ? "-" : "";
    const int int_digits = length(random);
    // JSON allows no leading zero, so a longer number starts with 1 to 9: a drawn 0 gives '1', 8
    // gives '9', and 9 wraps round to '1' again. A length of zero becomes a single "0".
    literal += int_digits == 0 ? "0"
                               : std::string(1, static_cast<char>('1' + digit(random) % 9)) +
                                     digits(int_digits - 1);
    // The point is added only with digits after it, as JSON does not accept a bare "1.".
    if (const int fraction_digits = length(random); fraction_digits > 0) {
      literal += "." + digits(fraction_digits);
    }
    if (random() % 2) literal += "e" + std::to_string(exponent(random));
    float want = 0;
    const auto res = std::from_chars(literal.data(), literal.data() + literal.size(), want);
    Vector got;
    const support::Error error = Decode(R"({"X":)" + literal + "}", got);
    // Out of range with a negative exponent is too small: it reads as zero, without error.
    const bool out_of_range = res.ec == std::errc::result_out_of_range;
    // from_chars reports too large and too small with the same code, so the exponent's sign has to
    // tell them apart. That works because at most 12 whole digits with a negative exponent stay
    // below 1e12, far inside the range of a float.
    const bool tiny = out_of_range && literal.find("e-") != literal.npos;
    bool ok;
    if (out_of_range && !tiny) {
      ok = static_cast<bool>(error);
    } else {
      const float expected = tiny ? (literal[0] == '-' ? -0.0f : 0.0f) : want;
      ok = !error && std::bit_cast<std::uint32_t>(got.X) == std::bit_cast<std::uint32_t>(expected);
    }
    if (!ok) {
      ++failures;
      ADD_FAILURE() << literal;
    }
  }
}

}  // namespace
}  // namespace pong
