/*
 * Prints a float as the shortest decimal that reads back as the same value, in two styles that
 * differ in when they turn to exponent form and in how they treat NaN and infinities. Smaller
 * whole numbers go straight through integer formatting; other finite values are split into digits
 * and an exponent, then laid out plain or with the exponent.
 */
#include "internal/support/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace support {
namespace {

// The value is d.ddd times ten to `exponent`: 12.5 has digits 125, count 3 and exponent 1.
struct Decimal {
  bool negative;
  char digits[16];  // shortest significant digits, no leading zero (except for 0 itself)
  int count;
  int exponent;  // of the first digit
};

Decimal Shortest(float v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  Decimal d{};
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  ++p;  // 'e'
  // from_chars accepts a minus sign but no plus, so a plus is stepped over.
  std::from_chars(*p == '+' ? p + 1 : p, res.ptr, d.exponent);
  return d;
}

void AppendPlain(std::string& out, const Decimal& d) {
  if (d.negative) out += '-';
  if (d.exponent < 0) {
    out += "0.";
    // For 0.0125 the exponent is -2, so one zero goes between the point and 125.
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out.append(d.digits, static_cast<std::size_t>(d.count));
    return;
  }
  const int int_digits = d.exponent + 1;
  if (d.count <= int_digits) {
    out.append(d.digits, static_cast<std::size_t>(d.count));
    // Zeros fill the places beyond the known digits: 1.5e6 has digits 15 and 7 integer places, so
    // five zeros follow.
    out.append(static_cast<std::size_t>(int_digits - d.count), '0');
    return;
  }
  out.append(d.digits, static_cast<std::size_t>(int_digits));
  out += '.';
  out.append(d.digits + int_digits, static_cast<std::size_t>(d.count - int_digits));
}

void AppendExponent(std::string& out, const Decimal& d, int min_negative_digits) {
  if (d.negative) out += '-';
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
  out += 'e';
  out += d.exponent < 0 ? '-' : '+';
  const int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
  const int min_digits = d.exponent < 0 ? min_negative_digits : 2;
  // With two digits as the minimum, 1e-7 prints as 1e-07; with one it stays 1e-7. Positive
  // exponents use two in both styles.
  if (magnitude < 10 && min_digits == 2) out += '0';
  char buf[8];
  const auto res = std::to_chars(buf, buf + sizeof buf, magnitude);
  out.append(buf, res.ptr);
}

// Whole numbers below a million, the usual coordinates, skip the shortest-digit search: below
// 2^24 a float's integer digits are already its shortest form, and both forms print them plain.
bool AppendWholeNumber(std::string& out, float v) {
  // Written as a negation so that NaN is turned away too; the bound also keeps the cast below
  // within the range of int32.
  if (!(std::fabs(v) < 1e6f)) return false;
  const auto whole = static_cast<std::int32_t>(v);
  if (static_cast<float>(whole) != v) return false;
  // The integer zero has lost the sign, so negative zero is spelled out.
  if (whole == 0 && std::signbit(v)) {
    out += "-0";
    return true;
  }
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, whole);
  out.append(buf, res.ptr);
  return true;
}

}  // namespace

void AppendFloat32Print(std::string& out, float v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "+Inf" : "-Inf";
    return;
  }
  if (AppendWholeNumber(out, v)) return;
  const Decimal d = Shortest(v);
  // Plain form ends below a million here: 1500000 prints as 1.5e+06, while the JSON style keeps
  // its digits.
  if (v == 0 || (d.exponent >= -4 && d.exponent <= 5)) {
    AppendPlain(out, d);
  } else {
    AppendExponent(out, d, 2);
  }
}

bool AppendFloat32Json(std::string& out, float v) {
  // JSON has no number for NaN or infinity; `out` is left untouched then.
  if (!std::isfinite(v)) return false;
  if (AppendWholeNumber(out, v)) return true;
  const float magnitude = std::fabs(v);
  const Decimal d = Shortest(v);
  if (v == 0 || (magnitude >= 1e-6f && magnitude < 1e21f)) {
    AppendPlain(out, d);
  } else {
    AppendExponent(out, d, 1);
  }
  return true;
}

}  // namespace support
