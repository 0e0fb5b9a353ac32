#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "internal/json/number.hpp"
#include "internal/json/string_scan.hpp"
#include "internal/support/error.hpp"

namespace json {

// Up to 16 bytes of fixed text, held as two masked words, so that the input can be compared
// with it in two loads.
struct PackedText {
  static constexpr std::size_t kCapacity = 16;
  std::uint64_t words[2] = {0, 0};
  std::uint64_t masks[2] = {0, 0};
  std::size_t size = 0;  // 0 when the text is too long to pack

  constexpr explicit PackedText(std::initializer_list<std::string_view> parts) {
    std::size_t total = 0;
    for (const std::string_view part : parts) total += part.size();
    if (total > kCapacity) return;
    for (const std::string_view part : parts) {
      for (const char c : part) {
        const std::size_t shift =
            8 * (std::endian::native == std::endian::little ? size % 8 : 7 - size % 8);
        words[size / 8] |= std::uint64_t{static_cast<unsigned char>(c)} << shift;
        masks[size / 8] |= std::uint64_t{0xFF} << shift;
        ++size;
      }
    }
  }

  constexpr char At(std::size_t i) const {
    const std::size_t shift = 8 * (std::endian::native == std::endian::little ? i % 8 : 7 - i % 8);
    return static_cast<char>(words[i / 8] >> shift);
  }
};

// A cursor over one JSON text with the syntax pieces the record decoder is built from.
// Functions that return bool return false on a syntax error, which is kept and ends the
// decode. Kind errors (a value of the wrong kind for its field) do not end it: the first one
// is kept and the decode goes on.
class Reader {
 public:
  explicit Reader(std::string_view input)
      : begin_(input.data()), p_(input.data()), end_(input.data() + input.size()) {}

  void SkipSpace() {
    // All white space lies below "!", and no token starts there: one test in compact input.
    while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ' && IsSpace(*p_)) ++p_;
  }
  bool AtEnd() const { return p_ == end_; }
  // The next byte, or 0 at the end (which no valid value starts with either).
  char Peek() const { return p_ < end_ ? *p_ : '\0'; }
  void Advance() { ++p_; }

  bool Expect(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return FailHere();
  }

  // At the opening quote. Replaces `out` with the unescaped contents.
  bool ReadString(std::string& out) {
    const char* run = ++p_;
    const char* stop = scan::FindStringStopOrNonAscii(run, end_);
    out.assign(run, static_cast<std::size_t>(stop - run));
    p_ = stop;
    if (stop < end_ && *stop == '"') {
      ++p_;
      return true;
    }
    return ContinueString(out);
  }

  // As ReadString; the view stays valid until the next call. Needs no copy for a string
  // without escapes or non-ASCII bytes.
  bool ReadStringView(std::string_view& out) {
    const char* run = ++p_;
    const char* stop = scan::FindStringStopOrNonAscii(run, end_);
    if (stop < end_ && *stop == '"') {
      out = std::string_view(run, static_cast<std::size_t>(stop - run));
      p_ = stop + 1;
      return true;
    }
    buffer_.assign(run, static_cast<std::size_t>(stop - run));
    p_ = stop;
    if (!ContinueString(buffer_)) return false;
    out = buffer_;
    return true;
  }

  // At the opening quote: the bytes up to the next quote, which are the whole string when they
  // hold no backslash and no control byte. False when there is no further quote.
  bool UpToQuote(std::string_view& raw) const {
    const void* quote = p_ + 1 < end_ ? std::memchr(p_ + 1, '"', end_ - p_ - 1) : nullptr;
    if (quote == nullptr) return false;
    raw = std::string_view(p_ + 1, static_cast<const char*>(quote) - p_ - 1);
    return true;
  }
  // Passes over a string whose raw contents, `size` bytes, need no unescaping.
  void SkipPlainString(std::size_t size) { p_ += size + 2; }

  // At "-" or a digit: the literal of a number of valid syntax.
  bool ReadNumber(std::string_view& literal);

  // Passes over `text` if the input goes on with it.
  bool SkipText(const PackedText& text) {
    if (text.size == 0) return false;
    if (end_ - p_ >= static_cast<std::ptrdiff_t>(PackedText::kCapacity)) {
      std::uint64_t first, second;
      std::memcpy(&first, p_, 8);
      std::memcpy(&second, p_ + 8, 8);
      if ((((first & text.masks[0]) ^ text.words[0]) |
           ((second & text.masks[1]) ^ text.words[1])) != 0) {
        return false;
      }
    } else {
      if (end_ - p_ < static_cast<std::ptrdiff_t>(text.size)) return false;
      for (std::size_t i = 0; i < text.size; ++i) {
        if (p_[i] != text.At(i)) return false;
      }
    }
    p_ += text.size;
    return true;
  }

  // At "-" or a digit: a short decimal without exponent (ShortDecimalToFloat32) to the float
  // it rounds to, in one pass; most coordinates are of this kind. False, without moving, for
  // any other number or input.
  bool ReadShortFloat32(float& out) {
    const char* p = p_;
    const char* const end = end_;
    const bool negative = p != end && *p == '-';
    p += negative;
    const char* const int_start = p;
    std::uint64_t mantissa = 0;
    for (unsigned digit; p != end && (digit = static_cast<unsigned char>(*p) - '0') < 10; ++p) {
      mantissa = mantissa * 10 + digit;
    }
    const auto int_digits = static_cast<std::size_t>(p - int_start);
    // No leading zero but a zero alone.
    if (int_digits == 0 || (*int_start == '0' && int_digits != 1)) return false;
    std::size_t scale = 0;
    if (p != end && *p == '.') {
      const char* const fraction_start = ++p;
      for (unsigned digit; p != end && (digit = static_cast<unsigned char>(*p) - '0') < 10; ++p) {
        mantissa = mantissa * 10 + digit;
      }
      scale = static_cast<std::size_t>(p - fraction_start);
      if (scale == 0) return false;
    }
    if (p != end && (*p == 'e' || *p == 'E')) return false;
    if (!ShortDecimalToFloat32(mantissa, int_digits + scale, scale, negative, out)) return false;
    p_ = p;
    return true;
  }

  // At "-" or a digit: an integer literal of up to 18 digits, which int64 always holds, in
  // one pass. False, without moving, for any other number or input.
  bool ReadShortInt64(std::int64_t& out) {
    const char* p = p_;
    const char* const end = end_;
    const bool negative = p != end && *p == '-';
    p += negative;
    const char* const start = p;
    std::int64_t value = 0;
    for (unsigned digit; p != end && (digit = static_cast<unsigned char>(*p) - '0') < 10; ++p) {
      if (p - start == 18) return false;  // a 19th digit could overflow
      value = value * 10 + digit;
    }
    const std::ptrdiff_t digits = p - start;
    if (digits == 0 || (*start == '0' && digits != 1)) return false;
    if (p != end && (*p == '.' || *p == 'e' || *p == 'E')) return false;
    out = negative ? -value : value;
    p_ = p;
    return true;
  }

  // At the first letter of `word` (true, false or null).
  bool ReadLiteral(std::string_view word);

  // Checks and passes over one value of any kind, however deeply nested (up to kMaxDepth).
  bool SkipValue();

  // A syntax error at the cursor: an unexpected byte, or the end of the input.
  bool FailHere();
  bool Fail(std::string_view what);

  // What the value at the cursor is, in words, for kind errors.
  std::string_view KindHere() const;
  // Records a kind error for the value at the cursor (the first one is kept) and skips it.
  bool SkipWrongKind(std::string_view field, std::string_view wanted);
  void NoteError(std::string_view text);

  const support::Error& SyntaxError() const { return syntax_error_; }
  const support::Error& FirstError() const { return first_error_; }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

  // Goes on with a string after its first plain run, from the stop at the cursor.
  bool ContinueString(std::string& out);
  bool AppendEscape(std::string& out);
  bool SkipString();

  const char* const begin_;
  const char* p_;
  const char* const end_;
  std::string buffer_;  // unescaped keys, reused
  support::Error syntax_error_;
  support::Error first_error_;
};

}  // namespace json
