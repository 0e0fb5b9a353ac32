#include "internal/json/decode.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "internal/json/base64.hpp"

namespace json {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Whether a number literal that does not fit a float is too small rather than too large: its
// first significant digit stands to the right of the decimal point.
bool IsTiny(std::string_view literal) {
  std::size_t i = literal.front() == '-' ? 1 : 0;
  long magnitude = 0;  // decimal exponent of the first significant digit, before the exponent
  bool seen_digit = false;
  long int_digits = 0;
  for (; i < literal.size() && IsDigit(literal[i]); ++i) {
    if (literal[i] != '0' || seen_digit) {
      seen_digit = true;
      ++int_digits;
    }
  }
  if (seen_digit) {
    magnitude = int_digits - 1;
  } else {
    magnitude = -1;
    if (i < literal.size() && literal[i] == '.') {
      for (++i; i < literal.size() && literal[i] == '0'; ++i) --magnitude;
    }
  }
  while (i < literal.size() && literal[i] != 'e' && literal[i] != 'E') ++i;
  long exponent = 0;
  if (i < literal.size()) {
    ++i;
    const bool negative = literal[i] == '-';
    if (literal[i] == '-' || literal[i] == '+') ++i;
    constexpr long kFar = 1'000'000;  // far past any float either way
    for (; i < literal.size(); ++i) {
      if (exponent < kFar) exponent = exponent * 10 + (literal[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent < 0;
}

bool IsIntegerLiteral(std::string_view literal) {
  return literal.find_first_of(".eE") == std::string_view::npos;
}

}  // namespace

bool DecodeValue(Reader& r, std::string& out, std::string_view field) {
  switch (r.Peek()) {
    case '"':
      return r.ReadString(out);
    case 'n':
      return r.ReadLiteral("null");
    default:
      return r.SkipWrongKind(field, "a string");
  }
}

bool DecodeValue(Reader& r, float& out, std::string_view field) {
  const char c = r.Peek();
  if (c == 'n') return r.ReadLiteral("null");
  if (c != '-' && !IsDigit(c)) return r.SkipWrongKind(field, "a number");
  std::string_view literal;
  if (!r.ReadNumber(literal)) return false;
  float value;
  const auto res = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (res.ec == std::errc()) {
    out = value;
  } else if (IsTiny(literal)) {
    // Too small for a float: it rounds to zero, as IEEE arithmetic would.
    out = literal.front() == '-' ? -0.0f : 0.0f;
  } else {
    r.NoteError("number " + std::string(literal) + " out of float32 range for \"" +
                std::string(field) + "\"");
  }
  return true;
}

bool DecodeValue(Reader& r, std::int64_t& out, std::string_view field) {
  const char c = r.Peek();
  if (c == 'n') return r.ReadLiteral("null");
  if (c != '-' && !IsDigit(c)) return r.SkipWrongKind(field, "an integer");
  std::string_view literal;
  if (!r.ReadNumber(literal)) return false;
  std::int64_t value;
  const auto res = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (IsIntegerLiteral(literal) && res.ec == std::errc()) {
    out = value;
  } else {
    r.NoteError("number " + std::string(literal) + " is no int64 for \"" + std::string(field) +
                "\"");
  }
  return true;
}

bool DecodeValue(Reader& r, std::optional<std::string>& out, std::string_view field) {
  switch (r.Peek()) {
    case '"': {
      std::string_view text;
      if (!r.ReadStringView(text)) return false;
      std::string bytes;
      if (DecodeBase64(text, bytes)) {
        out = std::move(bytes);
      } else {
        r.NoteError("invalid base64 for \"" + std::string(field) + "\"");
      }
      return true;
    }
    case 'n':
      out.reset();
      return r.ReadLiteral("null");
    default:
      return r.SkipWrongKind(field, "a base64 string");
  }
}

bool DecodeValue(Reader& r, std::vector<std::string>& out, std::string_view field) {
  switch (r.Peek()) {
    case '[':
      break;
    case 'n':
      out.clear();
      return r.ReadLiteral("null");
    default:
      return r.SkipWrongKind(field, "an array");
  }
  r.Advance();
  r.SkipSpace();
  std::size_t count = 0;
  if (r.Peek() == ']') {
    r.Advance();
  } else {
    while (true) {
      // Elements already there are decoded into, so null keeps one; new ones start empty.
      if (count == out.size()) out.emplace_back();
      if (!DecodeValue(r, out[count], field)) return false;
      ++count;
      r.SkipSpace();
      const char c = r.Peek();
      if (c != ',' && c != ']') return r.FailHere();
      r.Advance();
      if (c == ']') break;
      r.SkipSpace();
    }
  }
  out.resize(count);
  return true;
}

bool DecodeValue(Reader& r, AnyValue&, std::string_view) {
  return r.SkipValue();
}

}  // namespace json
