#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/json/depth.hpp"

namespace json {

// Finds where one JSON value ends in a byte stream that arrives in pieces. The syntax is
// checked as the bytes come, so garbage is recognised at its first wrong byte instead of
// being gathered until some limit.
class Scanner {
 public:
  enum class Status { kNeedMore, kComplete, kMalformed };
  struct Step {
    Status status;
    std::size_t used;  // bytes consumed: through the end of the value, or the wrong byte
  };

  Scanner() { Reset(); }

  // Forgets the value in progress; the next byte starts a new one.
  void Reset();

  // Consumes white space before the value, then the value, and stops right after the value's
  // last byte. A top-level number ends at the first byte that cannot continue it, which is
  // left unconsumed. After kComplete or kMalformed the scanner starts afresh.
  Step Scan(std::string_view bytes);

  // The stream has paused: a top-level number that reached the end of the bytes is complete
  // (kComplete, or kMalformed when it stopped half-way, as "-" or "1e" do); anything else
  // still needs more bytes.
  Status EndOfRead() const;

  // After kMalformed: the value was malformed by nesting deeper than kMaxDepth.
  bool TooDeep() const { return too_deep_; }

  // True once the value's first byte has been seen.
  bool InValue() const { return depth_ > 0 || state_ != State::kBeforeValue; }

 private:
  enum class State : std::uint8_t {
    kBeforeValue,     // white space, then a value
    kArrayStart,      // after "[": a value or "]"
    kObjectStart,     // after "{": a key or "}"
    kBeforeKey,       // after "," in an object
    kAfterKey,        // ":" expected
    kAfterValue,      // "," or the container's end
    kString,          // inside a string
    kStringEscape,    // after a backslash
    kStringHex,       // inside \uXXXX
    kLiteral,         // inside true, false or null
    kNumberMinus,     // after "-"
    kNumberZero,      // after a leading "0"
    kNumberInteger,   // integer digits
    kNumberDot,       // after "."
    kNumberFraction,  // fraction digits
    kNumberE,         // after "e"
    kNumberSign,      // after the exponent's sign
    kNumberExponent,  // exponent digits
  };

  State state_ = State::kBeforeValue;
  bool in_key_ = false;            // the string in progress is an object key
  std::uint8_t pending_ = 0;       // hex digits or literal letters still expected
  const char* literal_ = nullptr;  // the rest of the literal in progress
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  // One bit per open container: 1 for an object, 0 for an array. The first 64 are kept in
  // place; deeper ones, which only odd values reach, take memory as they come, so a scanner
  // waiting in each of many connections stays small.
  std::uint64_t shallow_ = 0;
  std::vector<std::uint64_t> deep_;
};

}  // namespace json
