/*
 * Pins both text forms of a float in two ways: tables hold the exact text around the switch to
 * exponent notation, and two sweeps check many values against std::from_chars and std::to_chars.
 * Print and Json wrap the appending functions so that a case is a single comparison of strings.
 */
#include "internal/support/float_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

namespace support {
namespace {

std::string Print(float v) {
  std::string s;
  AppendFloat32Print(s, v);
  return s;
}

// For finite values only: a refusal fails the test, though the empty text is still returned.
std::string Json(float v) {
  std::string s;
  EXPECT_TRUE(AppendFloat32Json(s, v));
  return s;
}

TEST(FloatTextTest, PrintForms) {
  const std::pair<float, const char*> cases[] = {
      {-90, "-90"},
      {0, "0"},
      {-0.0f, "-0"},
      {12.5f, "12.5"},
      {123456, "123456"},
      {999999, "999999"},
      {0.0001f, "0.0001"},
      {1000000, "1e+06"},
      {1234567, "1.234567e+06"},
      {123456789, "1.2345679e+08"},
      {0.00001f, "1e-05"},
      {0.000015f, "1.5e-05"},
      {0.1f, "0.1"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::infinity(), "+Inf"},
      {-std::numeric_limits<float>::infinity(), "-Inf"},
  };
  for (auto [v, want] : cases) EXPECT_EQ(Print(v), want);
}

TEST(FloatTextTest, JsonForms) {
  // 123456789 is stored as the float 123456792. The digits 12345679 are enough to identify it, so
  // the plain form fills up with a zero and gives 123456790.
  const std::pair<float, const char*> cases[] = {
      {0, "0"},
      {-0.0f, "-0"},
      {100, "100"},
      {-2.5f, "-2.5"},
      {0.1f, "0.1"},
      {0.000001f, "0.000001"},
      {1e20f, "100000000000000000000"},
      {123456789, "123456790"},
      {1e-7f, "1e-7"},
      {1.5e-7f, "1.5e-7"},
      {1e-10f, "1e-10"},
      {1e21f, "1e+21"},
      {3.4e38f, "3.4e+38"},
  };
  for (auto [v, want] : cases) EXPECT_EQ(Json(v), want);
}

TEST(FloatTextTest, JsonRefusesNonFinite) {
  std::string s = "x";
  EXPECT_FALSE(AppendFloat32Json(s, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(AppendFloat32Json(s, -std::numeric_limits<float>::infinity()));
  EXPECT_EQ(s, "x");
}

TEST(FloatTextTest, BothFormsReadBackExactly) {
  // The fixed seed draws the same values in each run, so a failure can be repeated.
  std::mt19937 rng(42);
  for (int i = 0; i < 100000; ++i) {
    // Random bits, unlike random numbers in a range, also reach subnormals and extreme exponents.
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    if (!std::isfinite(v)) continue;
    for (const std::string& text : {Print(v), Json(v)}) {
      float back = 0;
      const auto res = std::from_chars(text.data(), text.data() + text.size(), back);
      ASSERT_EQ(res.ec, std::errc()) << text;
      // Compared as bits because == would accept 0 for -0.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(v)) << text;
    }
  }
}

TEST(FloatTextTest, WholeNumbersMatchTheShortestFixedForm) {
  // 999999 is 7 * 142857, so the steps meet zero and both ends. One more, 1000000, would print as
  // 1e+06.
  for (int i = -999999; i < 1000000; i += 7) {
    const float v = static_cast<float>(i);
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    const std::string want(buf, res.ptr);
    ASSERT_EQ(Print(v), want);
    ASSERT_EQ(Json(v), want);
  }
}

}  // namespace
}  // namespace support
