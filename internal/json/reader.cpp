#include "internal/json/reader.hpp"

#include <cstddef>
#include <string>

#include "internal/json/base64.hpp"
#include "internal/json/number.hpp"
#include "internal/json/scanner.hpp"
#include "internal/json/string_scan.hpp"
#include "internal/support/utf8.hpp"

namespace json {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of four hex digits at `p`, or -1; `bad` is set to the first byte that is no digit.
int Hex4(const char* p, const char* end, const char*& bad) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = p + i < end ? HexValue(p[i]) : -1;
    // Running out of input counts as a bad digit: `bad` then equals `end`, and FailHere reports an
    // unexpected end rather than a byte.
    if (digit < 0) {
      bad = p + i;
      return -1;
    }
    value = value << 4 | digit;
  }
  return value;
}

bool IsHighSurrogate(int r) {
  return r >= 0xD800 && r < 0xDC00;
}
bool IsLowSurrogate(int r) {
  return r >= 0xDC00 && r < 0xE000;
}

std::string ByteForMessage(unsigned char c) {
  if (c >= 0x20 && c < 0x7F) return std::string{'\'', static_cast<char>(c), '\''};
  constexpr char kHexDigits[] = "0123456789abcdef";
  return std::string{'\'', '\\', 'x', kHexDigits[c >> 4], kHexDigits[c & 15], '\''};
}

}  // namespace

bool Reader::UnescapeRest(const char* run, std::string_view& out) {
  buffer_.assign(run, static_cast<std::size_t>(p_ - run));
  while (true) {
    if (p_ == end_) return FailHere();
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      out = buffer_;
      return true;
    }
    if (c == '\\') {
      if (!AppendEscape(buffer_)) return false;
    } else if (c < 0x20) {
      return FailHere();
    } else {
      // Only a byte of 0x80 or above gets here, and a valid character of that kind takes at least
      // two bytes. Width 1 therefore marks malformed UTF-8: that single byte becomes U+FFFD and
      // reading resumes at the next one.
      const auto rune = support::utf8::Decode(std::string_view(p_, end_ - p_), 0);
      if (rune.width == 1) {
        buffer_ += kReplacement;
      } else {
        buffer_.append(p_, rune.width);
      }
      p_ += rune.width;
    }
    const char* plain = p_;
    p_ = scan::FindStringStopOrNonAscii(p_, end_);
    buffer_.append(plain, static_cast<std::size_t>(p_ - plain));
  }
}

bool Reader::AppendEscape(std::string& out) {
  ++p_;  // the backslash
  if (p_ == end_) return FailHere();
  if (const char plain = scan::Unescaped(*p_)) {
    out += plain;
    ++p_;
    return true;
  }
  switch (*p_) {
    case 'u': {
      const char* bad = nullptr;
      int r = Hex4(p_ + 1, end_, bad);
      if (r < 0) {
        p_ = bad;
        return FailHere();
      }
      p_ += 5;
      if (IsHighSurrogate(r) || IsLowSurrogate(r)) {
        // Only a high surrogate escape followed by a low one makes a character; anything else
        // is one replacement character, and what follows is read on its own.
        const char* ignored = nullptr;
        const int low =
            end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u' ? Hex4(p_ + 2, end_, ignored) : -1;
        if (IsHighSurrogate(r) && IsLowSurrogate(low)) {
          r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
          p_ += 6;
        } else {
          r = 0xFFFD;
        }
      }
      support::utf8::Append(out, static_cast<char32_t>(r));
      return true;
    }
    default:
      return FailHere();
  }
}

bool Reader::SkipStringRest() {
  while (true) {
    p_ = scan::FindStringStop(p_, end_);
    if (p_ == end_) return FailHere();
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c < 0x20) return FailHere();
    ++p_;  // the backslash
    if (p_ == end_) return FailHere();
    if (scan::Unescaped(*p_)) {
      ++p_;
    } else if (*p_ == 'u') {
      const char* bad = nullptr;
      if (Hex4(p_ + 1, end_, bad) < 0) {
        p_ = bad;
        return FailHere();
      }
      p_ += 5;
    } else {
      return FailHere();
    }
  }
}

bool Reader::ReadBase64String(std::string& bytes, bool& valid) {
  ++p_;  // the opening quote
  // The contents are no longer than the rest of the input, and decode to 3 bytes per 4.
  bytes.resize(static_cast<std::size_t>(end_ - p_) / 4 * 3);
  // The decoder writes through this raw pointer, so `bytes` keeps its size until End has been
  // read; escapes are unpacked into buffer_ instead.
  Base64Decoder decoder(bytes.data());
  valid = false;
  while (true) {
    p_ = decoder.Feed(p_, end_);
    if (p_ == end_) return FailHere();
    if (*p_ == '"') {
      ++p_;
      valid = decoder.Finish();
      bytes.resize(static_cast<std::size_t>(decoder.End() - bytes.data()));
      return true;
    }
    if (*p_ != '\\') break;
    // An escaped character is decoded as the character it stands for, a line break skipped.
    buffer_.clear();
    if (!AppendEscape(buffer_)) return false;
    if (!decoder.FeedText(buffer_)) break;
  }
  // No base64 from here on; the rest of the string must still be valid.
  return SkipStringRest();
}

// On a mismatch the cursor rests on the first wrong byte, so `trux` is reported at the x. What
// follows the word is left to the caller.
bool Reader::ReadLiteral(std::string_view word) {
  for (const char c : word) {
    if (p_ == end_ || *p_ != c) return FailHere();
    ++p_;
  }
  return true;
}

bool Reader::SkipValue() {
  // The scanner that frames the streams checks the value: one grammar, one container stack,
  // iterative, so hostile nesting cannot exhaust the stack.
  SkipSpace();
  Scanner scanner;
  const Scanner::Step step =
      scanner.Scan(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
  p_ += step.used;
  switch (step.status) {
    case Scanner::Status::kComplete:
      return true;
    case Scanner::Status::kMalformed:
      return scanner.TooDeep() ? Fail("exceeded max depth") : FailHere();
    case Scanner::Status::kNeedMore:
      // The input ends: only a number can end with it.
      return scanner.EndOfRead() == Scanner::Status::kComplete || FailHere();
  }
  return FailHere();
}

bool Reader::FailHere() {
  if (p_ >= end_) return Fail("unexpected end of JSON input");
  return Fail("invalid character " + ByteForMessage(static_cast<unsigned char>(*p_)) +
              " at offset " + std::to_string(p_ - begin_));
}

bool Reader::Fail(std::string_view what) {
  if (!syntax_error_) syntax_error_ = support::Error::New("json: " + std::string(what));
  return false;
}

// Judges by the first byte alone, so a byte that starts no value is also called a number;
// SkipWrongKind then gets the syntax error from SkipValue.
std::string_view Reader::KindHere() const {
  switch (Peek()) {
    case '"':
      return "string";
    case '{':
      return "object";
    case '[':
      return "array";
    case 't':
    case 'f':
      return "bool";
    case 'n':
      return "null";
    default:
      return "number";
  }
}

// The message is built before skipping, since KindHere looks at the cursor. With field `id` and
// wanted `a string`, an array gives: json: cannot unmarshal array into "id", which takes a string.
// The result is false only when SkipValue fails, not for the wrong kind itself.
bool Reader::SkipWrongKind(std::string_view field, std::string_view wanted) {
  if (!first_error_) {
    std::string text = "json: cannot unmarshal ";
    text += KindHere();
    text += " into ";
    if (!field.empty()) {
      text += '"';
      text += field;
      text += "\", which takes ";
    }
    text += wanted;
    first_error_ = support::Error::New(std::move(text));
  }
  return SkipValue();
}

void Reader::NoteError(std::string_view text) {
  if (!first_error_) first_error_ = support::Error::New("json: " + std::string(text));
}

}  // namespace json
