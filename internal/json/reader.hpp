#pragma once

#include <string>
#include <string_view>

#include "internal/json/number.hpp"
#include "internal/json/string_scan.hpp"
#include "internal/support/error.hpp"

namespace json {

// A cursor over one JSON text with the syntax pieces the record decoder is built from.
// Functions that return bool return false on a syntax error, which is kept and ends the
// decode. Kind errors (a value of the wrong kind for its field) do not end it: the first one
// is kept and the decode goes on.
class Reader {
 public:
  explicit Reader(std::string_view input)
      : begin_(input.data()), p_(input.data()), end_(input.data() + input.size()) {}

  void SkipSpace() {
    while (p_ < end_ && IsSpace(*p_)) ++p_;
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

  // At the opening quote: the unescaped contents, valid until the next call. A string with
  // nothing to unescape or check is seen in the input itself, without a copy.
  bool ReadStringView(std::string_view& out) {
    const char* run = p_ + 1;
    p_ = scan::FindStringStopOrNonAscii(run, end_);
    if (p_ < end_ && *p_ == '"') {
      out = std::string_view(run, static_cast<std::size_t>(p_ - run));
      ++p_;
      return true;
    }
    return UnescapeRest(run, out);
  }

  // As ReadStringView, into a string of the caller's.
  bool ReadString(std::string& out) {
    std::string_view contents;
    if (!ReadStringView(contents)) return false;
    out.assign(contents);
    return true;
  }

  // At the opening quote of a string of base64 text: decodes it into `bytes` while reading it.
  // `valid` tells whether the contents were padded base64 (line breaks skipped); if not,
  // `bytes` holds nothing meaningful.
  bool ReadBase64String(std::string& bytes, bool& valid);

  // At "-" or a digit: the literal of a number of valid syntax. Here, so that the cursor
  // stays in a register through a record's numbers.
  bool ReadNumber(std::string_view& literal) {
    // A local cursor, kept in a register rather than stored back at every digit.
    const char* p = p_;
    const auto digits = [&] {
      while (p < end_ && IsDigit(*p)) ++p;
    };
    const auto fail_at = [&] {
      p_ = p;
      return FailHere();
    };
    if (*p == '-') ++p;
    if (p < end_ && *p == '0') {
      ++p;
    } else if (p < end_ && IsDigit(*p)) {
      digits();
    } else {
      return fail_at();
    }
    if (p < end_ && *p == '.') {
      ++p;
      if (p == end_ || !IsDigit(*p)) return fail_at();
      digits();
    }
    if (p < end_ && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p < end_ && (*p == '+' || *p == '-')) ++p;
      if (p == end_ || !IsDigit(*p)) return fail_at();
      digits();
    }
    literal = std::string_view(p_, static_cast<std::size_t>(p - p_));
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

  // Goes on with a string after its first plain run, from `run` to the stop at the cursor,
  // into buffer_.
  bool UnescapeRest(const char* run, std::string_view& out);
  bool AppendEscape(std::string& out);
  // A string's rest, from a byte after its opening quote.
  bool SkipStringRest();

  const char* const begin_;
  const char* p_;
  const char* const end_;
  std::string buffer_;  // unescaped strings, reused
  support::Error syntax_error_;
  support::Error first_error_;
};

}  // namespace json
